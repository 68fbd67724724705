#pragma once

// What the pieces of the SQL translator share: the Translator class, the emitted-expression and
// scope types it passes between them, and its quoting helpers. The class's work is spread by what
// it writes: the statement dispatch and the FROM list with its table and stored-query look-ups in
// translate.cpp, SELECT and the changes (INSERT, UPDATE, DELETE) in translate_statements.cpp,
// expressions in translate_expressions.cpp. Internal to those files; translate.h is the way in.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/ast.h"
#include "engine/sql/text_order.h"
#include "engine/sql/translate.h"

namespace engine::sql::translate_detail {

using namespace ast;

constexpr int kAmbiguousField = 3079;    // a bare name found in more than one FROM table
constexpr int kValueCountMismatch = 3346;  // VALUES / SELECT count differs from the destination fields
constexpr int kSyntaxInOrderBy = 3138;     // an ORDER BY position past the output columns
constexpr int kCriteriaMismatch = 3464;    // a Text field compared with a number
constexpr int kAggregateInWhere = 3096;    // Sum, Count ... in a WHERE clause
constexpr int kJetTypeBoolean = 1, kJetTypeCurrency = 5, kJetTypeDouble = 7, kJetTypeDate = 8,
              kJetTypeText = 10, kJetTypeMemo = 12;

// SQL quoting: the quote character doubled inside.
std::string quoted(std::string_view s, char q);
inline std::string quoteIdent(std::string_view s) { return quoted(s, '"'); }
inline std::string quoteText(std::string_view s) { return quoted(s, '\''); }

/// A Jet Like pattern as SQLite's GLOB pattern over the upper-cased text (upper() on both sides
/// gives Like's indifference to letter case).
std::string globPattern(std::string_view like);

/// The name SQLite must see for a table: always with its schema, so that a name missing from
/// the data file can never resolve into an attached file.
std::string physical(const TableInfo& t);

enum class Ty { Unknown, Text, Number, Date };

Ty typeOfField(int jetType);

// Text, or a value whose type is not known here (it may be text).
inline bool textual(Ty t) { return t == Ty::Text || t == Ty::Unknown; }

// What a text comparison or sort carries in SQL: Jet's rule, whatever collation a column was
// declared with (files made by other tools have none).
inline const std::string kCollate = std::string(" COLLATE ") + kTextCollation;

/// An emitted expression. A logical one (comparison, Like, ...) is an SQLite truth value 1/0/NULL
/// and must be turned into Jet's -1/0 when used as a value.
struct Out {
    std::string sql;
    Ty ty = Ty::Unknown;
    bool logical = false;
    bool column = false;   ///< a bare column reference
    bool foldedKey = false;  ///< a column that leads an index keyed by its folded form
    bool literal = false;  ///< a constant
    bool scaled = false;   ///< whole ten-thousandths of a Currency column (see kScaledCurrency)
    int param = -1;        ///< a parameter: its index in the translation's list
    std::string number;    ///< a number literal's text with its sign, as written
};

struct Src {
    std::string alias;                ///< Jet name the statement uses for it
    std::string prefix;               ///< what goes before "field" here: "\"alias\"." or ""
    std::string outerPrefix;          ///< prefix when referenced from a subquery
    std::vector<std::string> fields;
    std::vector<int> types;
    std::vector<std::string> foldedKeys;  ///< see TableInfo
};

struct Scope {
    std::vector<Src> sources;
    const Scope* parent = nullptr;
    const std::vector<std::string>* outputAliases = nullptr;  ///< for ORDER BY on an alias
    std::optional<TableInfo> lastTable;  ///< the table FROM named last, asked of the catalog once
};

struct SelectOut {
    std::string sql;
    std::vector<std::string> names;  ///< output column names in order
    std::vector<bool> scaled;        ///< per output column: a Currency column's ten-thousandths
    std::vector<Ty> types;           ///< per output column
    bool fastCopyOf = false;         ///< a plain SELECT * over one table (see fastSource)
    std::optional<TableInfo> fastSource;
};

class Translator {
public:
    Translator(Catalog& catalog, Parameters mode) : catalog_(catalog), mode_(mode) {}

    Translation run(std::string_view jet, bool failOnError);
    /// A field's rule (its own field named in it, nothing else) as SQLite's own SQL: no function or
    /// collation of the dialect where SQLite has its own, so that the file's other users can
    /// check it too (see fieldRuleSql).
    std::string fieldRule(const Expr& e, const std::string& field, int type);

private:
    Catalog& catalog_;
    Parameters mode_;
    std::vector<ParameterSpec> params_;  ///< in order of first appearance, distinct by name (case aside)
    int depth_ = 0;                    ///< stored-query nesting, against a query that names itself
    int amountsOut_ = 0;               ///< inside a UNION's later members or an In (SELECT ...)
    const std::string* pivotFilter_ = nullptr;  ///< inside a crosstab cell: the rows an aggregate takes
    bool portable_ = false;            ///< writing a field's rule (fieldRule)
    bool inWhere_ = false;  ///< in the WHERE clause of the SELECT being translated (not of a subquery)

    TableInfo table(const std::string& name);

    // ---- FROM (translate.cpp) ----

    std::string from(const Source& s, Scope& scope);
    static std::vector<int> typesOf(const SelectOut& sub);
    static void addSource(Scope& scope, const std::string& alias, const std::vector<std::string>& fields,
                          const std::vector<int>& types);

    // ---- SELECT (translate_statements.cpp) ----

    /// One output column: its SQL, its name, and the name "table.field" Jet gives it when two
    /// columns of a join share a name ("" for expressions).
    struct OutCol {
        std::string sql, name, qualified;
        Ty ty = Ty::Unknown;
        bool scaled = false;  ///< a bare Currency column, handed out in ten-thousandths
    };

    std::vector<OutCol> columns(const Select& s, const Scope& scope);
    static std::string qualifierOf(const Expr& col, const Scope& scope);
    SelectOut select(const Select& s, Scope& scope, const Scope* parent, const Transform* crosstab = nullptr);
    template <class Keys>
    static std::string topSelect(const Select& s, const std::string& head, const std::string& list, const std::string& body,
                                 const Keys& keys, const std::vector<std::string>& names);

    std::vector<OutCol> pivotColumns(const Transform& t, const Scope& scope, const std::string& fromSql, const std::string& where);
    std::string fieldName(const Expr& col, const Scope& scope);

    // ---- INSERT / UPDATE / DELETE (translate_statements.cpp) ----

    std::string insert(const Insert& ins, bool failOnError, std::string& target);
    static bool isYesNo(const TableInfo& t, const std::string& field);
    /// The Jet type code of a field of `t` (Currency as 5, however stored); 0 when it has none such.
    static int fieldTypeOf(const TableInfo& t, const std::string& field);
    static std::string yesNoValue(const std::string& sql, bool yesNo) { return yesNo ? "jet_yesno(" + sql + ")" : sql; }

    Scope targetScope(const TableInfo& t, const std::string& alias);
    std::string update(const Update& up, bool failOnError, std::string& target);
    std::string del(const Delete& d, std::string& target);

    // ---- expressions (translate_expressions.cpp) ----

    /// The index of the parameter `name`, listed now when it is new; a declared `type` is kept.
    size_t addParam(const std::string& name, int type = 0);
    /// An undeclared parameter compared with a value of a known type takes that type.
    void noteContext(const Out& a, const Out& b);
    /// An undeclared parameter stored in a field is read as the field's type (`jetType`).
    void noteFieldType(const Out& v, int jetType);
    Out parameter(const std::string& name);
    static std::string value(const Out& o);
    static std::string stored(const Out& v, bool scaledTarget);
    static Out scaledOut(std::string sql);
    static bool whole(const Out& o);
    static std::string cond(const Out& o) { return o.sql; }
    // 1/0 truth of either kind, for Xor/Eqv/Imp
    static std::string truth(const Out& o) { return o.logical ? o.sql : "((" + o.sql + ") <> 0)"; }

    static Out make(std::string sql, Ty ty, bool logical = false);
    Out column(const Expr& e, const Scope& scope);

    static bool numeric(Ty t) { return t == Ty::Number; }

    Out emit(const Expr& e, const Scope& scope);
    static bool asText(const Out& a, const Out& b);
    static std::string collated(const Out& o);
    static bool numberLiteral(const Expr& e);
    static void refuseMismatch(const Out& a, const Expr& ea, const Out& b, const Expr& eb);
    Out binary(const Expr& e, const Scope& scope);

    // Runs of operators that SQLite is given flat. Or and And regroup freely; + - and * stay in
    // their order (floating-point sums depend on it); & becomes one call with many arguments.
    static constexpr int kMaxNestedSteps = 100;
    static constexpr const char* kOrChain = "OR";
    static constexpr const char* kAndChain = "AND";
    static constexpr const char* kSumChain = "+-";
    static constexpr const char* kProductChain = "*";
    static constexpr const char* kConcatChain = "&";
    struct Chain {
        const char* kind = nullptr;
        std::vector<std::string> terms;
        std::vector<std::string> ops;  ///< ops[i] stands between terms[i] and terms[i + 1]
    };
    static const char* chainKind(const std::string& op, const Out& a, const Out& b);
    static std::string chainTerm(const char* kind, const Out& o);
    static void flush(Chain& run, Out& acc);
    // terms[from, to) joined by `op`, at most kGroup to a group, groups of groups beyond that: a
    // 1,000,000-term Or is four levels deep.
    static constexpr size_t kGroup = 64;
    static std::string grouped(const std::vector<std::string>& terms, size_t from, size_t to, const std::string& op);
    static size_t groupSize(size_t n);
    static std::string concatenated(const std::vector<std::string>& terms, size_t from, size_t to);
    Out combine(const Expr& e, const Out& a, const Out& b);
    Out between(const Expr& e, const Scope& scope);
    Out call(const Expr& e, const Scope& scope);
};

}  // namespace engine::sql::translate_detail
