// The parser's schema statements: CREATE TABLE / INDEX and ALTER TABLE, their fields, types and
// constraints.

#include "engine/sql/parser_internal.h"

namespace engine::sql::parser_detail {

namespace {

// Jet's SQL type names and their synonyms.
struct TypeName {
    const char* name;
    int type;
    // Copied into FieldSpec::autoIncrement. COUNTER and LONG share one type code, so only this
    // flag tells them apart.
    bool counter;
};
constexpr int kBit = 1, kByte = 2, kShort = 3, kLong = 4, kCurrency = 5, kSingle = 6, kDouble = 7, kDateTime = 8,
              kBinary = 9, kText = 10, kLongBinary = 11, kMemo = 12, kGuid = 15;
// Each name appears once. fieldType scans the whole table and keeps the last match, so with a
// repeated name the later row would win.
constexpr TypeName kTypeNames[] = {
    {"TEXT", kText, false},          {"ALPHANUMERIC", kText, false}, {"CHAR", kText, false},
    {"CHARACTER", kText, false},     {"STRING", kText, false},       {"VARCHAR", kText, false},
    {"LONGTEXT", kMemo, false},      {"MEMO", kMemo, false},         {"NOTE", kMemo, false},
    {"LONGCHAR", kMemo, false},      {"BYTE", kByte, false},         {"INTEGER1", kByte, false},
    {"SHORT", kShort, false},        {"SMALLINT", kShort, false},    {"INTEGER2", kShort, false},
    {"LONG", kLong, false},          {"INT", kLong, false},          {"INTEGER", kLong, false},
    {"INTEGER4", kLong, false},      {"SINGLE", kSingle, false},     {"REAL", kSingle, false},
    {"FLOAT4", kSingle, false},      {"IEEESINGLE", kSingle, false}, {"DOUBLE", kDouble, false},
    {"FLOAT", kDouble, false},       {"FLOAT8", kDouble, false},     {"IEEEDOUBLE", kDouble, false},
    {"NUMBER", kDouble, false},      {"NUMERIC", kDouble, false},    {"CURRENCY", kCurrency, false},
    {"MONEY", kCurrency, false},     {"DATETIME", kDateTime, false}, {"DATE", kDateTime, false},
    {"TIME", kDateTime, false},      {"TIMESTAMP", kDateTime, false}, {"BIT", kBit, false},
    {"YESNO", kBit, false},          {"BOOLEAN", kBit, false},       {"LOGICAL", kBit, false},
    {"LOGICAL1", kBit, false},       {"COUNTER", kLong, true},       {"AUTOINCREMENT", kLong, true},
    {"LONGBINARY", kLongBinary, false}, {"GENERAL", kLongBinary, false}, {"OLEOBJECT", kLongBinary, false},
    {"BINARY", kBinary, false},      {"VARBINARY", kBinary, false},  {"GUID", kGuid, false},
};

}  // namespace

// A type name with its optional (size); false when the word is no Jet type.
bool Parser::fieldType(FieldSpec& f) {
    // A bracketed word is a name and no type: f [TEXT] is refused.
    if (peek().type != T::Word) return false;
    const TypeName* hit = nullptr;
    for (const TypeName& t : kTypeNames)
        if (peek().isWord(t.name)) hit = &t;
    if (!hit) return false;
    // From here on a false result leaves tokens consumed, so a caller can't go back and try
    // another reading. columnDef raises an error at once.
    next();
    f.type = hit->type;
    f.autoIncrement = hit->counter;
    if (acceptSymbol("(")) {
        // The lexer's numbers may hold a fraction or an exponent, so TEXT(5.0) and TEXT(1e2) are
        // turned down here, before wholeNumber sees them.
        if (peek().type != T::Number || peek().text.find_first_not_of("0123456789") != std::string::npos) return false;
        const auto n = wholeNumber(next().text);
        // The bound is the largest signed 32-bit value, which keeps the cast to long below from
        // losing digits even where long has 32 bits.
        if (!n || *n > 0x7fffffff || !acceptSymbol(")")) return false;
        // For the other types a size is checked and then dropped: LONG(4) parses the same as LONG.
        if (f.type == kText || f.type == kBinary) f.size = static_cast<long>(*n);
    }
    return true;
}

// Reads a parenthesised list of one or more field names. `number` and `what` only shape the error,
// so each statement reports its own. With `directions` false, (a DESC) fails, because after the
// name only ',' or ')' may follow.
std::vector<IndexFieldSpec> Parser::fieldList(int number, const char* what, bool directions) {
    std::vector<IndexFieldSpec> out;
    if (!acceptSymbol("(")) fail(number, what);
    do {
        IndexFieldSpec f;
        f.name = name(number, what);
        if (directions) {
            // ASC is accepted and leaves no trace, since ascending is what a field without DESC
            // means.
            if (acceptWord("DESC")) f.descending = true;
            else acceptWord("ASC");
        }
        out.push_back(std::move(f));
    } while (acceptSymbol(","));
    if (!acceptSymbol(")")) fail(number, what);
    return out;
}

// Reads REFERENCES t [(f, ...)] into an index whose own fields the caller fills in. Without a list
// refFields stays empty, which tells that the statement named no fields of the other table.
void Parser::references(IndexSpec& idx, int number, const char* what) {
    if (!acceptWord("REFERENCES")) fail(number, what);
    idx.foreign = true;
    idx.refTable = name(number, what);
    if (peek().isSymbol("("))
        for (auto& f : fieldList(number, what, false)) idx.refFields.push_back(f.name);
}

// A column definition and its own constraints: f type[(n)] [NOT NULL] [[CONSTRAINT c] {PRIMARY
// KEY | UNIQUE | NOT NULL | REFERENCES t [(f)]}]. An unnamed constraint gets the name Jet gives it.
void Parser::columnDef(Ddl& d) {
    // d.table must be set before this runs, because the name of an unnamed REFERENCES constraint
    // is built from it.
    FieldSpec f;
    f.name = name(kSyntaxInFieldDefinition, "field definition");
    if (!fieldType(f)) fail(kSyntaxInFieldDefinition, "field definition");
    // The token that ends the column is left for the caller: ',' leads to the next column and ')'
    // closes CREATE TABLE, while ';' or End finishes an ALTER TABLE.
    while (!(peek().type == T::End || peek().isSymbol(",") || peek().isSymbol(")") || peek().isSymbol(";"))) {
        if (peek().isWord("NOT")) {
            next();
            if (!acceptWord("NULL")) fail(kSyntaxInFieldDefinition, "field definition");
            f.notNull = true;
            continue;
        }
        // A new spec for each round, so one column can carry several constraints: ID LONG PRIMARY
        // KEY UNIQUE adds two indexes, PrimaryKey and ID.
        IndexSpec idx;
        if (acceptWord("CONSTRAINT")) idx.name = name(kSyntaxInConstraint, "CONSTRAINT clause");
        if (peek().isWord("NOT")) {
            next();
            if (!acceptWord("NULL")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
            // CONSTRAINT c NOT NULL sets the flag on the field and makes no index, so the name c
            // is dropped along with idx.
            f.notNull = true;
            continue;
        }
        // f.name is copied here; f itself is moved away only after the loop, as later constraints
        // need the name again.
        idx.fields.push_back({f.name, false});
        if (acceptWord("PRIMARY")) {
            if (!acceptWord("KEY")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
            idx.primary = idx.unique = idx.required = true;
            if (idx.name.empty()) idx.name = "PrimaryKey";
        } else if (acceptWord("UNIQUE")) {
            idx.unique = true;
            if (idx.name.empty()) idx.name = f.name;
        } else if (peek().isWord("REFERENCES")) {
            references(idx, kSyntaxInConstraint, "CONSTRAINT clause");
            // Referenced table first, then this one: a column of Orders that references Customers
            // gets the name CustomersOrders.
            if (idx.name.empty()) idx.name = idx.refTable + d.table;
        } else {
            // Once a constraint has been named, the fault belongs to the CONSTRAINT clause; before
            // that, to the field definition.
            fail(idx.name.empty() ? kSyntaxInFieldDefinition : kSyntaxInConstraint,
                 idx.name.empty() ? "field definition" : "CONSTRAINT clause");
        }
        d.indexes.push_back(std::move(idx));
    }
    d.fields.push_back(std::move(f));
}

// CONSTRAINT c {PRIMARY KEY (..) | UNIQUE (..) | NOT NULL (..) | FOREIGN KEY (..) REFERENCES t [(..)]}
void Parser::tableConstraint(Ddl& d, bool notNullAllowed) {
    // The caller has already seen the word CONSTRAINT, so it is skipped unchecked. The name after
    // it is required, unlike in columnDef, and no default names are made up here.
    next();  // CONSTRAINT
    IndexSpec idx;
    idx.name = name(kSyntaxInConstraint, "CONSTRAINT clause");
    if (acceptWord("PRIMARY")) {
        if (!acceptWord("KEY")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
        // A primary key is also unique and required; the three flags are set together here, in
        // columnDef and in CREATE INDEX ... WITH PRIMARY.
        idx.primary = idx.unique = idx.required = true;
        idx.fields = fieldList(kSyntaxInConstraint, "CONSTRAINT clause", false);
    } else if (acceptWord("UNIQUE")) {
        idx.unique = true;
        idx.fields = fieldList(kSyntaxInConstraint, "CONSTRAINT clause", false);
    } else if (acceptWord("FOREIGN")) {
        if (!acceptWord("KEY")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
        idx.fields = fieldList(kSyntaxInConstraint, "CONSTRAINT clause", false);
        references(idx, kSyntaxInConstraint, "CONSTRAINT clause");
    } else if (notNullAllowed && peek().isWord("NOT")) {
        next();
        if (!acceptWord("NULL")) fail(kSyntaxInConstraint, "CONSTRAINT clause");
        // Only columns read so far are in d.fields, so the constraint has to come after the
        // columns it names. ALTER TABLE passes notNullAllowed as false, having no column list to
        // mark.
        for (auto& named : fieldList(kSyntaxInConstraint, "CONSTRAINT clause", false)) {
            bool found = false;
            for (auto& f : d.fields)
                if (iequals(f.name, named.name)) found = f.notNull = true;
            if (!found)
                throw Error(err::ItemNotFound, "The constraint '" + idx.name + "' names the field '" + named.name +
                                                   "', which the table '" + d.table + "' does not define.");
        }
        // Leaves before the push below: NOT NULL lives on the fields and is no index.
        return;
    } else {
        fail(kSyntaxInConstraint, "CONSTRAINT clause");
    }
    d.indexes.push_back(std::move(idx));
}

std::unique_ptr<Ddl> Parser::create() {
    next();  // CREATE
    auto d = std::make_unique<Ddl>();
    // UNIQUE comes before INDEX in the statement, so it is read first and kept until the word
    // after it shows what is being created.
    const bool unique = acceptWord("UNIQUE");
    if (acceptWord("INDEX")) {
        d->kind = Kind::CreateIndex;
        IndexSpec idx;
        idx.unique = unique;
        idx.name = name(kSyntaxInCreateIndex, "CREATE INDEX statement");
        if (!acceptWord("ON")) fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
        d->table = name(kSyntaxInCreateIndex, "CREATE INDEX statement");
        idx.fields = fieldList(kSyntaxInCreateIndex, "CREATE INDEX statement", true);
        if (acceptWord("WITH")) {
            // WITH needs at least one option. Further ones follow without commas, as in WITH
            // PRIMARY DISALLOW NULL, and the loop goes on as long as a bare word comes next.
            do {
                if (acceptWord("PRIMARY")) {
                    idx.primary = idx.unique = idx.required = true;
                } else if (acceptWord("DISALLOW")) {
                    if (!acceptWord("NULL")) fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
                    idx.required = true;
                } else if (acceptWord("IGNORE")) {
                    if (!acceptWord("NULL")) fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
                    idx.ignoreNulls = true;
                } else {
                    fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
                }
            } while (peek().type == T::Word);
        }
        d->indexes.push_back(std::move(idx));
        return d;
    }
    // UNIQUE goes with INDEX alone, so CREATE UNIQUE TABLE is reported as a faulty CREATE INDEX.
    if (unique) fail(kSyntaxInCreateIndex, "CREATE INDEX statement");
    // Jet 3.x knows no other CREATE (no VIEW, no PROCEDURE).
    if (!acceptWord("TABLE")) unknownStatement();
    d->kind = Kind::CreateTable;
    d->table = name(kSyntaxInCreateTable, "CREATE TABLE statement");
    if (!acceptSymbol("(")) fail(kSyntaxInCreateTable, "CREATE TABLE statement");
    do {
        // Columns and table constraints may be mixed in the list; the leading word CONSTRAINT
        // decides which it is.
        if (peek().isWord("CONSTRAINT")) tableConstraint(*d, true);
        else columnDef(*d);
    } while (acceptSymbol(","));
    if (!acceptSymbol(")")) fail(kSyntaxInCreateTable, "CREATE TABLE statement");
    return d;
}

// Takes one ADD or one DROP per statement. What follows the action is left unread, and
// Parser::statement refuses it unless it is a closing ';'.
std::unique_ptr<Ddl> Parser::alter() {
    next();  // ALTER
    if (!acceptWord("TABLE")) fail(kSyntaxInAlterTable, "ALTER TABLE statement");
    auto d = std::make_unique<Ddl>();
    d->table = name(kSyntaxInAlterTable, "ALTER TABLE statement");
    if (acceptWord("ADD")) {
        if (peek().isWord("CONSTRAINT")) {
            // An added constraint travels as an index creation: the Ddl then holds the table and
            // one IndexSpec, and no fields.
            d->kind = Kind::CreateIndex;
            tableConstraint(*d, false);
            return d;
        }
        // COLUMN is the keyword unless it is the field's own name (ADD COLUMN TEXT(5) is not Jet).
        if (peek().isWord("COLUMN") && peek(1).type != T::Symbol) next();
        d->kind = Kind::AddColumn;
        columnDef(*d);
        return d;
    }
    if (acceptWord("DROP")) {
        if (acceptWord("CONSTRAINT")) {
            d->kind = Kind::DropIndex;
            d->name = name(kSyntaxInAlterTable, "ALTER TABLE statement");
            return d;
        }
        // COLUMN is skipped only when something follows it: DROP COLUMN Age drops Age, while DROP
        // COLUMN alone drops a field called COLUMN.
        if (peek().isWord("COLUMN") && peek(1).type != T::End && !peek(1).isSymbol(";")) next();
        d->kind = Kind::DropColumn;
        d->name = name(kSyntaxInAlterTable, "ALTER TABLE statement");
        return d;
    }
    fail(kSyntaxInAlterTable, "ALTER TABLE statement");
}

}  // namespace engine::sql::parser_detail
