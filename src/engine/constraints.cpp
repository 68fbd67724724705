#include "engine/constraints.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/engine.h"
#include "engine/sql/text_order.h"
#include "engine/sql/translate.h"
#include "engine/sqlite.h"

namespace engine::detail {

long defaultSize(int type) {
    switch (type) {
    case dbBoolean: case dbByte: return 1;
    case dbInteger: return 2;
    case dbLong: case dbSingle: return 4;
    case dbCurrency: case dbDouble: case dbDate: return 8;
    case dbBinary: case dbText: return 255;
    case dbGUID: return 16;
    default: return 0;
    }
}

bool validType(int type) {
    // The range test counts each code from dbBoolean to dbMemo as a type, so a code added between
    // them is accepted at once.
    return (type >= dbBoolean && type <= dbMemo) || type == dbGUID;
}

std::string typeName(int type) {
    switch (type) {
    case dbBoolean: return "Boolean";
    case dbByte: return "Byte";
    case dbInteger: return "Integer";
    case dbLong: return "Long Integer";
    case dbCurrency: return "Currency";
    case dbSingle: return "Single";
    case dbDouble: return "Double";
    case dbDate: return "Date";
    case dbBinary: return "Binary";
    case dbText: return "Text";
    case dbLongBinary: return "LongBinary";
    case dbMemo: return "Memo";
    case dbGUID: return "GUID";
    default: return "type " + std::to_string(type);
    }
}

long defaultAttributes(int type) {
    return type == dbText || type == dbMemo || type == dbBinary || type == dbLongBinary ? dbVariableField : dbFixedField;
}

std::string declaredType(const FieldDef& f) {
    // Each name is chosen for its SQLite affinity (INT -> integer, CHAR/TEXT -> text, FLOA/DOUB ->
    // real, BLOB -> none) and is distinct, so that typeFromDeclared reads the Jet type back.
    switch (f.type) {
    case dbBoolean: return "BOOLEAN";
    case dbByte: return "TINYINT";
    case dbInteger: return "SMALLINT";
    // SQLite makes a primary key an alias of the rowid only when the type is spelled exactly
    // INTEGER, so automatic numbering depends on this word.
    case dbLong: return "INTEGER";
    // The two names record how amounts are stored, and fieldFromColumn sets realCurrency from
    // them. Swapping them would make a stored 12500 read as 12500 instead of 1.25, or the reverse.
    case dbCurrency: return f.realCurrency ? "CURRENCY" : "CURRENCY_SCALED";
    case dbSingle: return "FLOAT";
    case dbDouble: return "DOUBLE";
    case dbDate: return "DATETIME";
    case dbBinary: return "BINARY(" + std::to_string(f.size) + ")";
    case dbText: return "VARCHAR(" + std::to_string(f.size) + ")";
    case dbLongBinary: return "BLOB";
    case dbMemo: return "TEXT";
    case dbGUID: return "GUID";
    default: return "";
    }
}

std::string columnSql(const FieldDef& f) {
    const std::string q = quoteId(f.name);
    std::string s = q + " " + declaredType(f);
    const bool autoNumber = f.type == dbLong && (f.attributes & dbAutoIncrField);
    if (autoNumber) s += " PRIMARY KEY";  // SQLite numbers new rows of a rowid alias itself
    if (f.type == dbText || f.type == dbMemo || f.type == dbGUID) s += " COLLATE NOCASE";
    if (f.required && !autoNumber) s += " NOT NULL";
    if (!f.defaultValue.empty()) {
        const std::string d = defaultSql(f);
        if (d != "NULL") s += " DEFAULT " + d;
    }
    // SQLite names an unnamed CHECK after its text, and reads a text that begins with a quote as
    // a quoted name: so every rule begins with a function or a parenthesis. The failing text,
    // quoted in SQLite's message, then tells constraintError which field broke which rule:
    // length(...)<=n is a size, length(...)<>0 a zero-length string, anything else the type and
    // range.
    auto check = [&](const std::string& cond) { s += " CHECK(" + cond + ")"; };
    // Null passes every rule here (Required is NOT NULL's business): a CHECK that comes out Null
    // passes, and each rule below is Null for a Null value. A connection that may write keeps
    // every rule of every table parsed, some hundred bytes a part, so the rules are written with
    // as few parts as say the same thing: numbers sort before every text and blob, so a range
    // refuses both; the column's affinity has already made a whole number stored in a number
    // column an integer, and a CAST tells a fraction. Plain comparisons only: an IN list would
    // make SQLite build a temporary table every time a one-row INSERT runs.
    const std::string v = "ifnull(" + q + ",0)";
    auto whole = [&](const char* low, const char* high) { check("(" + q + " BETWEEN " + low + " AND " + high + " AND " + q + "=CAST(" + q + " AS INT))"); };
    switch (f.type) {
    case dbBoolean: check("(" + q + "=-1 OR " + q + "=0)"); break;
    case dbByte: whole("0", "255"); break;
    case dbInteger: whole("-32768", "32767"); break;
    case dbLong: whole("-2147483648", "2147483647"); break;
    case dbCurrency:
        if (f.realCurrency) {
            check("(" + q + " BETWEEN -922337203685477.5808 AND 922337203685477.5807)");
        } else {
            // Ten-thousandths in a 64-bit integer: every integer is a legal amount. The range is
            // spelled out so that a refusal names the type, and the type is tested by name, as
            // a CAST cannot tell the real -2^63 from the integer.
            check("typeof(" + v + ")='integer' AND " + v + " BETWEEN -9223372036854775808 AND 9223372036854775807");
        }
        break;
    case dbSingle: check("(" + q + " BETWEEN -3.402823466e38 AND 3.402823466e38)"); break;
    case dbDouble: check("(" + q + "<'')"); break;
    case dbDate: check("datetime(" + q + ") IS " + q); break;
    case dbBinary: case dbText: check("length(" + q + ")<=" + std::to_string(f.size)); break;
    default: break;
    }
    if ((f.type == dbText || f.type == dbMemo) && !f.allowZeroLength) check("length(" + q + ")<>0");
    if (!f.validationRule.empty()) s += " CONSTRAINT " + quoteId(ruleConstraintName(f)) + " CHECK(" + ruleSql(f) + ")";
    return s;
}

namespace {

constexpr const char* kRuleMark = "] validation rule: ";

int dialectType(const FieldDef& f) { return f.type == dbCurrency && !f.realCurrency ? sql::kScaledCurrency : f.type; }

}  // namespace

std::string defaultSql(const FieldDef& f) {
    try {
        return sql::fieldDefaultSql(f.defaultValue, dialectType(f));
    } catch (const Error& e) {
        throw Error(e.number(), "The default value '" + f.defaultValue + "' of the field '" + f.name + "' cannot be kept: " + e.description() + ".");
    }
}

std::string ruleSql(const FieldDef& f) {
    try {
        return sql::fieldRuleSql(f.validationRule, f.name, dialectType(f));
    } catch (const Error& e) {
        throw Error(e.number(), "The validation rule '" + f.validationRule + "' of the field '" + f.name + "' cannot be kept: " + e.description() + ".");
    }
}

std::string ruleConstraintName(const FieldDef& f) { return "[" + f.name + kRuleMark + f.validationRule; }

// The result must stay the same for a given field name, because indexKeyFields looks for it
// literally in the CREATE statements of existing indexes.
std::string indexKeySql(const FieldDef& f) {
    if (f.type == dbText || f.type == dbMemo) return sql::foldCaseSql(quoteId(f.name));
    return quoteId(f.name);
}

std::vector<std::string> indexKeyFields(const std::string& indexSql, const std::vector<FieldDef>& fields) {
    // The folded key of a field is one expression of our own making, so it is found as written.
    std::vector<std::pair<size_t, std::string>> found;
    // Searching from the parenthesis skips the words before the key list. Without one, the loop
    // below finds nothing and the result is empty.
    const size_t open = indexSql.find('(');
    for (const FieldDef& f : fields) {
        // SQLite names plain column keys itself; Text and Memo keys are the expressions that need
        // this search.
        if (f.type != dbText && f.type != dbMemo) continue;
        const std::string key = indexKeySql(f);
        for (size_t at = indexSql.find(key, open); open != std::string::npos && at != std::string::npos; at = indexSql.find(key, at + 1))
            found.emplace_back(at, f.name);
    }
    // Pairs sort by position first, which turns field order into key order: with A found at 60 and
    // B at 40, the result is B, A.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [at, name] : found) out.push_back(name);
    return out;
}

// Exact type names are tried first, then SQLite's own affinity rules by substring. The order
// matters: TINYINT and SMALLINT both contain INT and would become Long if that test came earlier.
// VARCHAR(50) has no exact match, contains CHAR and has size 50, so it becomes Text of size 50;
// VARCHAR(300) exceeds 255 and becomes Memo.
FieldDef fieldFromColumn(const std::string& name, const std::string& declared, bool notNull, bool rowidAlias) {
    FieldDef f;
    f.name = name;
    f.required = notNull;
    std::string d;
    // toupper is undefined for negative values, which a plain char can have for bytes above 127,
    // hence the cast.
    for (char c : declared) d += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    long size = 0;
    const auto paren = d.find('(');
    const std::string base = d.substr(0, paren);
    // strtol stops at the first non-digit, so (10,2) gives 10 and empty parentheses give 0, which
    // counts below as no size.
    if (paren != std::string::npos) size = std::strtol(d.c_str() + paren + 1, nullptr, 10);
    auto has = [&](const char* k) { return d.find(k) != std::string::npos; };
    if (base == "BOOLEAN" || base == "BOOL" || base == "BIT" || base == "YESNO") f.type = dbBoolean;
    else if (base == "TINYINT" || base == "BYTE") f.type = dbByte;
    else if (base == "SMALLINT" || base == "SHORT") f.type = dbInteger;
    else if (base == "CURRENCY_SCALED") f.type = dbCurrency;
    else if (base == "CURRENCY" || base == "MONEY") f.type = dbCurrency, f.realCurrency = true;
    else if (base == "FLOAT" || base == "SINGLE" || base == "REAL") f.type = base == "REAL" ? dbDouble : dbSingle;
    else if (base == "DATETIME" || base == "DATE" || base == "TIMESTAMP" || base == "TIME") f.type = dbDate;
    else if (base == "BINARY" || base == "VARBINARY") f.type = dbBinary;
    else if (base == "GUID") f.type = dbGUID;
    else if (base == "TEXT" || base == "MEMO" || base == "CLOB") f.type = dbMemo;
    else if (has("INT")) f.type = dbLong;
    else if (has("CHAR") || has("CLOB") || has("TEXT")) f.type = size > 0 && size <= 255 ? dbText : dbMemo;
    else if (has("BLOB") || d.empty()) f.type = dbLongBinary;
    else if (has("REAL") || has("FLOA") || has("DOUB")) f.type = dbDouble;
    else f.type = dbDouble;  // NUMERIC affinity
    // A declared size counts for Text and Binary alone and is capped: BINARY(400) gives 255, and
    // so does BINARY without a length.
    f.size = (f.type == dbText || f.type == dbBinary) && size > 0 ? std::min(size, 255L) : defaultSize(f.type);
    f.attributes = defaultAttributes(f.type);
    // loadTableDetails passes false here and sets the flag itself, once it has counted the primary
    // key columns.
    if (rowidAlias && f.type == dbLong) f.attributes |= dbAutoIncrField;
    // Files made by other tools have no rule against "", so report what they allow.
    f.allowZeroLength = f.type == dbText || f.type == dbMemo;
    return f;
}

namespace {

// The first double-quoted identifier in an SQLite expression, unescaped.
std::string firstQuoted(const std::string& expr) {
    const auto b = expr.find('"');
    if (b == std::string::npos) return "";
    std::string out;
    for (size_t i = b + 1; i < expr.size(); ++i) {
        if (expr[i] == '"') {
            // A doubled quote stands for one quote inside the name, so "a""b" yields a"b; a single
            // one ends it.
            if (i + 1 < expr.size() && expr[i + 1] == '"') {
                out += '"';
                ++i;
            } else {
                break;
            }
        } else {
            out += expr[i];
        }
    }
    return out;
}

// `expr` with every "quoted" name left out, doubled quotes inside a name included.
std::string withoutQuotedNames(const std::string& expr) {
    std::string out;
    for (size_t i = 0; i < expr.size(); ++i) {
        if (expr[i] != '"') {
            out += expr[i];
            continue;
        }
        for (++i; i < expr.size(); ++i) {
            if (expr[i] != '"') continue;
            if (i + 1 < expr.size() && expr[i + 1] == '"') ++i;
            else break;
        }
    }
    return out;
}

std::string tableOf(const std::string& context) {
    return context.empty() ? "" : " of " + context;
}

// A refusal by a field's rule, named "[field] validation rule: rule". The field's record in the
// metadata (of the file or of an attached one) gives its table and its ValidationText.
Error ruleError(const std::string& name, const std::string& context, sqlite3* db) {
    const size_t mark = name.find(kRuleMark);
    const std::string field = name.substr(1, mark - 1);
    const std::string rule = name.substr(mark + std::strlen(kRuleMark));
    std::string table, text;
    if (db) {
        try {
            std::vector<std::string> schemas;
            Statement list(db, "SELECT name FROM pragma_database_list");
            while (list.step()) schemas.push_back(list.text(0));
            for (const std::string& schema : schemas) {
                Statement has(db, "SELECT 1 FROM pragma_table_info('MSysFields', ?1) WHERE name='ValidationRule'");
                has.bind(1, schema);
                if (!has.step()) continue;
                Statement m(db, "SELECT TableName, ValidationText FROM " + quoteId(schema) + ".\"MSysFields\" WHERE FieldName=?1 AND ValidationRule=?2");
                m.bind(1, field).bind(2, rule);
                if (m.step()) {
                    table = m.text(0);
                    text = m.text(1);
                    break;
                }
            }
        } catch (const Error&) {
            // The message below does without them.
        }
    }
    if (!text.empty()) return Error(err::ValidationRule, text);
    const std::string where = !table.empty() ? " of table '" + table + "'" : tableOf(context);
    return Error(err::ValidationRule, "The value is prohibited by the validation rule '" + rule + "' set for the field '" + field + "'" + where +
                                          ". Enter a value that the rule accepts.");
}

}  // namespace

Error constraintError(const std::string& msg, const std::string& context, sqlite3* db) {
    auto after = [&](const char* prefix) -> std::string {
        const auto p = msg.find(prefix);
        return p == std::string::npos ? std::string() : msg.substr(p + std::strlen(prefix));
    };
    if (msg.find("NOT NULL constraint failed: ") != std::string::npos) {
        const std::string col = after("NOT NULL constraint failed: ");
        return Error(err::RequiredNull, "The field '" + col + "' cannot contain a Null value because its Required property is set to True. Enter a value in this field.");
    }
    if (msg.find("UNIQUE constraint failed: ") != std::string::npos ||
        msg.find("PRIMARY KEY constraint failed") != std::string::npos) {
        const std::string cols = after("constraint failed: ");
        return Error(err::DuplicateKey, "The changes were not successful because they would create duplicate values in the index or primary key" +
                                            (cols.empty() ? std::string() : " over " + cols) + tableOf(context) + ".");
    }
    if (msg.find("CHECK constraint failed: ") != std::string::npos) {
        const std::string expr = after("CHECK constraint failed: ");
        if (expr.rfind("[", 0) == 0 && expr.find(kRuleMark) != std::string::npos) return ruleError(expr, context, db);
        const std::string field = firstQuoted(expr);
        if (expr.rfind("length(", 0) == 0 && expr.size() >= 3 && expr.compare(expr.size() - 3, 3, "<>0") == 0)
            return Error(err::ZeroLength, "The field '" + field + "'" + tableOf(context) +
                                              " cannot be a zero-length string because its AllowZeroLength property is set to False.");
        if (expr.rfind("length(", 0) == 0) {
            const auto le = expr.rfind("<=");
            const std::string n = le == std::string::npos ? "" : expr.substr(le + 2);
            return Error(err::ValueTooLong, "The value is too long for the field '" + field + "'" + tableOf(context) +
                                                (n.empty() ? "" : "; it holds at most " + n) + ".");
        }
        // Read the rule's own parts only: a field's name may hold any of the texts looked for.
        const std::string rule = withoutQuotedNames(expr);
        std::string kind = "value of its type";
        if (rule.find("=-1 OR") != std::string::npos) kind = "Boolean value (True or False)";
        else if (rule.find("BETWEEN 0 AND 255") != std::string::npos) kind = "Byte (a whole number from 0 to 255)";
        else if (rule.find("BETWEEN -32768 AND 32767") != std::string::npos) kind = "Integer (a whole number from -32768 to 32767)";
        else if (rule.find("BETWEEN -2147483648") != std::string::npos) kind = "Long Integer (a whole number from -2147483648 to 2147483647)";
        else if (rule.find("922337203685477") != std::string::npos || rule.find("9223372036854775807") != std::string::npos)
            kind = "Currency amount";
        else if (rule.find("3.402823466e38") != std::string::npos) kind = "Single (a number)";
        else if (rule.find("datetime(") != std::string::npos) kind = "Date";
        else if (rule.find("='real'") != std::string::npos || rule.find("<'')") != std::string::npos) kind = "Double (a number)";
        return Error(err::ConversionError, "Data type conversion error: the value for the field '" + field + "'" + tableOf(context) +
                                               " is not a valid " + kind + ".");
    }
    return Error(3000, msg + (context.empty() ? "" : " (" + context + ")"));
}

void checkName(std::string_view name, const std::string& what) {
    // Each call throws, so a later test can rely on the earlier ones: front() below is reached
    // only with a name that is not empty.
    auto bad = [&](const std::string& why) {
        throw Error(err::InvalidName, "'" + std::string(name) + "' is not a valid " + what + " name: " + why + ".");
    };
    if (name.empty()) bad("the name is empty");
    if (name.size() > 64) bad("it is longer than 64 characters");
    if (name.front() == ' ') bad("it begins with a blank");
    // With a signed char, the bytes of non-ASCII letters would be negative and be refused as
    // control characters.
    for (unsigned char c : name) {
        if (c < 32 || c == 127) bad("it holds a control character");
        if (c == '.' || c == '!' || c == '`' || c == '[' || c == ']') bad(std::string("it holds the character \"") + static_cast<char>(c) + "\"");
    }
    // Folding first refuses SQLite_x as well. SQLite keeps this prefix for itself, and refresh
    // leaves tables named so out of its list.
    if (foldName(name).rfind("sqlite_", 0) == 0) bad("names beginning with sqlite_ are reserved by the storage engine");
}

// This must agree with foldName on which names are equal: findTable looks tables up by folded key,
// while checkFreeName compares with sameName.
bool sameName(std::string_view a, std::string_view b) { return sql::sameText(a, b); }

std::string foldName(std::string_view s) { return sql::lowerText(s); }

}  // namespace engine::detail
