#pragma once

// How Jet's field definitions become SQLite columns, and how SQLite's constraint failures become
// Jet's errors. Internal to the engine.

#include <string>
#include <string_view>
#include <vector>

#include "engine/error.h"

struct sqlite3;

namespace engine::detail {

/// A field's definition as the engine keeps it.
struct FieldDef {
    std::string name;
    int type = 0;
    long size = 0;
    long attributes = 0;
    bool required = false;
    bool allowZeroLength = false;
    std::string validationText;
    /// As Jet writes them ("" for none); the column's DEFAULT and a CHECK carry them out.
    std::string defaultValue, validationRule;
    /// A Currency column of an earlier version or another tool (declared CURRENCY or MONEY): its
    /// amounts are stored as numbers. Columns made now hold whole ten-thousandths (CURRENCY_SCALED).
    bool realCurrency = false;
};

/// One field of an index.
struct IndexFieldDef {
    std::string name;
    bool descending = false;
    bool folded = false;  ///< keyed by its case-folded form (indexKeySql), not by the column itself
};

/// An index's definition. `physical` is the SQLite index name, empty while the index has no fields.
struct IndexDef {
    std::string name;
    std::string physical;
    bool primary = false, unique = false, clustered = false, ignoreNulls = false, required = false;
    std::vector<IndexFieldDef> fields;
};

/// The default Size of a type (Text: 255).
long defaultSize(int type);
/// True for the type codes a field may have.
bool validType(int type);
/// Human-readable name of a type code ("Long Integer", "Text", ...).
std::string typeName(int type);
/// Default Attributes of a new field of a type (1 fixed, 2 variable).
long defaultAttributes(int type);

/// The declared SQLite type of a field (chosen for the right affinity and read back by typeFromDeclared).
std::string declaredType(const FieldDef& f);
/// The column definition of a field: name, declared type, collation, NOT NULL and CHECK rules.
/// The same definition always gives the same text, so that copies keep SQLite's fast row transfer.
std::string columnSql(const FieldDef& f);
/// The key of a field in an index: the column itself, or for Text and Memo its case-folded form,
/// so that a unique index refuses texts that differ only in letter case (built from SQLite's own
/// functions: other SQLite tools still read and write the file).
std::string indexKeySql(const FieldDef& f);
/// The fields an index's keys name, in key order, read from the index's CREATE statement: for
/// keys that are expressions, which SQLite does not name ("" where a key is no field's key).
std::vector<std::string> indexKeyFields(const std::string& indexSql, const std::vector<FieldDef>& fields);
/// The SQL of a field's DEFAULT and of its rule's CHECK condition (see sql::fieldDefaultSql and
/// sql::fieldRuleSql). Raise an error naming the field and the text when it cannot be kept.
std::string defaultSql(const FieldDef& f);
std::string ruleSql(const FieldDef& f);
/// The name of the CHECK that carries a field's rule: SQLite's message on a refusal quotes it,
/// and constraintError reads the field and the rule back from it.
std::string ruleConstraintName(const FieldDef& f);

/// A field definition inferred from an SQLite column (for files made by other tools).
FieldDef fieldFromColumn(const std::string& name, const std::string& declared, bool notNull, bool rowidAlias);

/// The engine error for an SQLite constraint failure message. A refusal by a field's rule (3317)
/// says which table it was and gives the field's ValidationText, read through `db` when given.
Error constraintError(const std::string& sqliteMessage, const std::string& context, sqlite3* db = nullptr);

/// Refuses (3125) a name Jet would refuse: empty, longer than 64, leading blank, control
/// characters, or any of . ! ` [ ]. `what` says what is named ("table", "field", ...).
void checkName(std::string_view name, const std::string& what);

/// Equality without regard to letter case (Jet's rule for object names).
bool sameName(std::string_view a, std::string_view b);
/// Lower-cased copy, for ordering and looking up names without regard to case.
std::string foldName(std::string_view s);

}  // namespace engine::detail
