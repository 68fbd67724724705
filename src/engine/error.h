#pragma once

#include <stdexcept>
#include <string>

namespace engine {

/// The one exception type of the engine: a Jet-style error number and a description that names
/// the file, table, field or value concerned.
class Error : public std::runtime_error {
public:
    Error(int number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}

    /// Jet error number (see the constants in `engine::err`).
    int number() const noexcept { return number_; }
    /// Human-readable description, as shown to the operator.
    const std::string& description() const noexcept { return description_; }

private:
    int number_;
    std::string description_;
};

/// Jet error numbers used by the engine.
namespace err {
inline constexpr int TableExists = 3010;
inline constexpr int ObjectNotFound = 3011;
inline constexpr int ObjectExists = 3012;
inline constexpr int DuplicateKey = 3022;
inline constexpr int FileNotFound = 3024;
inline constexpr int NotOpenable = 3044;
inline constexpr int FileInUse = 3045;
inline constexpr int CorruptFile = 3049;
inline constexpr int FileLocked = 3051;
inline constexpr int NullInIndex = 3058;
inline constexpr int Cancelled = 3059;
inline constexpr int TooFewParameters = 3061;
inline constexpr int NotActionQuery = 3065;
inline constexpr int SyntaxInExpression = 3075;
inline constexpr int InputTableNotFound = 3078;
inline constexpr int UndefinedFunction = 3085;
inline constexpr int NoCurrentRecord = 3021;
inline constexpr int ReadOnly = 3027;
inline constexpr int InvalidName = 3125;
inline constexpr int UnknownInsertField = 3127;
inline constexpr int SyntaxInStatement = 3129;
inline constexpr int SyntaxInFrom = 3131;
inline constexpr int SyntaxInInsert = 3134;
inline constexpr int ValueTooLong = 3163;
inline constexpr int DataChanged = 3197;
inline constexpr int DatabaseExists = 3204;
inline constexpr int TableLocked = 3211;
inline constexpr int InvalidOperation = 3219;
inline constexpr int NotSupported = 3251;
inline constexpr int BadFieldType = 3259;
inline constexpr int NoFields = 3264;
inline constexpr int ItemNotFound = 3265;
inline constexpr int FieldInCollection = 3266;
inline constexpr int RecordsetFieldOnly = 3267;
inline constexpr int ReadOnlyProperty = 3268;
inline constexpr int TooManyIndexFields = 3277;
inline constexpr int FieldInIndex = 3280;
inline constexpr int PrimaryKeyExists = 3283;
inline constexpr int IndexExists = 3284;
inline constexpr int RequiredNull = 3314;
inline constexpr int ZeroLength = 3315;
inline constexpr int ValidationRule = 3317;
inline constexpr int RuleOnLinkedField = 3312;
inline constexpr int UnrecognizedFormat = 3343;
inline constexpr int NameInUse = 3367;
inline constexpr int TableDoesNotExist = 3376;
inline constexpr int FieldExists = 3380;
inline constexpr int ObjectInvalid = 3420;
inline constexpr int ConversionError = 3421;
inline constexpr int BadLocale = 3424;
inline constexpr int QueryTooComplex = 3360;

// Errors of the expression service (Jet's functions and operators), with Jet's own numbers.
inline constexpr int InvalidProcedureCall = 5;
inline constexpr int Overflow = 6;
inline constexpr int OutOfMemory = 7;
inline constexpr int DivisionByZero = 11;
inline constexpr int TypeMismatch = 13;
inline constexpr int InvalidUseOfNull = 94;
}  // namespace err

/// True for the errors of a damaged file: SQLite's "malformed", or an I/O error on a short or
/// unreadable page. Anything else (a lock, a full disk) is no damage.
inline bool isDamage(const Error& e) { return e.number() == err::CorruptFile || e.number() == 3043; }

}  // namespace engine
