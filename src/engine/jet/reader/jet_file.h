#pragma once

// A Jet file read through libmdb, read-only: its tables, their columns and indexes, and their rows
// decoded from the stored bytes. Only the reader process uses this; libmdb never runs inside the
// program itself.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine::jet {

/// Why reading stopped: an exit status of the reader (reader_protocol.h) and a line for the operator.
struct Failure : std::runtime_error {
    Failure(int code, const std::string& what) : std::runtime_error(what), code(code) {}
    int code;
};

/// A column as Jet describes it, with the engine's type code and size (Text: characters).
struct JetColumn {
    std::string name;
    int type = 0;  ///< engine type code (dbText, ...)
    long size = 0;
    bool autoNumber = false;
    bool required = false;
    bool allowZeroLength = false;
    /// What Jet keeps beside the field ("" when none): the engine keeps the validation text, not
    /// default values or validation rules.
    std::string defaultValue, validationRule, validationText;
};

struct JetIndexField {
    std::string name;
    bool descending = false;
};

struct JetIndex {
    std::string name;
    bool primary = false, unique = false, ignoreNulls = false, required = false;
    std::vector<JetIndexField> fields;
};

/// One stored value, already in the form the engine stores it.
struct Cell {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;  ///< Text (UTF-8) or Blob
};

class JetTable;

/// How Text and Memo values of Jet 4 and later files are decoded: by our own decoder (every
/// character, surrogate pairs included), or by libmdb's conversion, which reads them as UCS-2 and
/// gives "?" for characters outside the Basic Multilingual Plane (kept for comparison in tests).
enum class TextDecoding { Own, Library };

/// An open Jet file.
class JetFile {
public:
    /// Opens the file read-only; Failure when it is not a readable Jet file or is encrypted.
    explicit JetFile(const std::string& path, TextDecoding decoding = TextDecoding::Own);
    ~JetFile();
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;

    /// Jet's version byte: 0 Jet 3, 1 Jet 4, 2 and later the .accdb formats.
    int version() const;

    struct Entry {
        std::string name;
        bool system = false;
    };
    /// The local tables, user and system, in catalog order.
    std::vector<Entry> tables() const;
    /// Opens a table of `tables()` for reading.
    std::unique_ptr<JetTable> open(const std::string& name);

private:
    friend class JetTable;
    struct Impl;
    std::unique_ptr<Impl> p_;
};

/// A table of a JetFile: its definition and a forward scan over its rows.
class JetTable {
public:
    ~JetTable();
    const std::vector<JetColumn>& columns() const;
    /// The indexes with key columns (relationship entries left out).
    const std::vector<JetIndex>& indexes() const;
    /// Reads the next row into `row` (one Cell per column); false after the last.
    bool next(std::vector<Cell>& row);

private:
    friend class JetFile;
    struct Impl;
    explicit JetTable(std::unique_ptr<Impl> p);
    std::unique_ptr<Impl> p_;
};

}  // namespace engine::jet
