#include "engine/sql/translate.h"

#include "engine/error.h"
#include "engine/sql/lexer.h"
#include "engine/sql/parser.h"
#include "engine/sql/translate_internal.h"

namespace engine::sql {

namespace translate_detail {

// SQL quoting: the quote character doubled inside.
std::string quoted(std::string_view s, char q) {
    std::string r(1, q);
    for (char c : s) {
        r += c;
        // With q as ', the text O'Brien becomes 'O''Brien': the quote is copied once as a
        // character and once more as its escape.
        if (c == q) r += q;
    }
    return r + q;
}

std::string physical(const TableInfo& t) {
    // An empty schema and "main" in any letter case both give a bare main, so the result is
    // qualified in every case.
    const std::string schema = t.schema.empty() || iequals(t.schema, "main") ? "main" : quoteIdent(t.schema);
    return schema + "." + quoteIdent(t.physicalName.empty() ? t.name : t.physicalName);
}

Ty typeOfField(int jetType) {
    if (jetType == kScaledCurrency) return Ty::Number;
    if (jetType == kJetTypeText || jetType == kJetTypeMemo) return Ty::Text;
    if (jetType == kJetTypeDate) return Ty::Date;
    if (jetType >= kJetTypeBoolean && jetType <= kJetTypeDouble) return Ty::Number;
    return Ty::Unknown;
}

Translation Translator::run(std::string_view jet, bool failOnError) {
    Statement st = parse(jet);
    Translation tr;
    // Declared parameters are parameters whether or not the statement uses them.
    for (const Parameter& p : st.parameters) addParam(p.name, p.type);
    switch (st.kind) {
    case Statement::Kind::Select:
    case Statement::Kind::Transform: {
        tr.kind = Kind::Select;
        if (st.select->into) {
            tr.kind = Kind::MakeTable;
            tr.target = *st.select->into;
            tr.file = st.select->intoFile;
        }
        Scope top;
        SelectOut out = select(*st.select, top, nullptr, st.transform.get());
        tr.sql = std::move(out.sql);
        for (Ty t : out.types) tr.columnTypes.push_back(t == Ty::Number ? kJetTypeDouble : t == Ty::Text ? kJetTypeText : t == Ty::Date ? kJetTypeDate : 0);
        break;
    }
    case Statement::Kind::Ddl:
        tr.kind = st.ddl->kind;
        tr.target = st.ddl->table;
        tr.name = st.ddl->name;
        tr.fields = std::move(st.ddl->fields);
        tr.indexes = std::move(st.ddl->indexes);
        break;
    case Statement::Kind::Insert:
        tr.kind = Kind::Insert;
        // Rows appended to another file's table are not carried out yet: refused rather than
        // stored in a table of this file by the same name.
        if (!st.insert->file.empty())
            throw Error(err::NotSupported, "INSERT INTO '" + st.insert->table + "' IN '" + st.insert->file +
                                               "' is not supported: append the rows from a statement run on that file.");
        tr.sql = insert(*st.insert, failOnError, tr.target);
        break;
    case Statement::Kind::Update:
        tr.kind = Kind::Update;
        tr.sql = update(*st.update, failOnError, tr.target);
        break;
    case Statement::Kind::Delete:
        tr.kind = Kind::Delete;
        tr.sql = del(*st.del, tr.target);
        break;
    case Statement::Kind::DropTable: {
        auto t = catalog_.findTable(st.drop->table);
        if (!t) throw Error(err::TableDoesNotExist, "Table '" + st.drop->table + "' does not exist.");
        tr.kind = Kind::DropTable;
        tr.target = t->name;
        break;
    }
    }
    if (!params_.empty() && mode_ == Parameters::Refuse)
        throw Error(err::TooFewParameters, "Too few parameters. Expected " + std::to_string(params_.size()) + ".");
    tr.parameters = std::move(params_);
    return tr;
}

TableInfo Translator::table(const std::string& name) {
    auto t = catalog_.findTable(name);
    if (!t) throw Error(err::InputTableNotFound, "Could not find the input table or query '" + name + "'.");
    return *t;
}

std::string Translator::from(const Source& s, Scope& scope) {
    switch (s.kind) {
    case Source::Kind::Join: {
        std::string left = from(*s.left, scope);
        std::string right = from(*s.right, scope);
        Out on = emit(*s.on, scope);
        return "(" + left + " " + s.join + " JOIN " + right + " ON " + cond(on) + ")";
    }
    case Source::Kind::Derived: {
        Scope inner;
        SelectOut sub = select(*s.sub, inner, nullptr);
        addSource(scope, s.alias, sub.names, typesOf(sub));
        return "(" + sub.sql + ") AS " + quoteIdent(s.alias);
    }
    case Source::Kind::Table:
        break;
    }
    if (auto t = catalog_.findTable(s.name)) {
        const std::string alias = s.alias.empty() ? t->name : s.alias;
        addSource(scope, alias, t->fields, t->types);
        scope.sources.back().foldedKeys = t->foldedKeys;
        scope.lastTable = t;
        return physical(*t) + " AS " + quoteIdent(alias);
    }
    if (auto q = catalog_.findQuery(s.name); q && depth_ < 16) {
        Statement st = parse(*q);
        if ((st.kind != Statement::Kind::Select && st.kind != Statement::Kind::Transform) || st.select->into)
            throw Error(err::InputTableNotFound, "'" + s.name + "' is not a select query.");
        // Its parameters are the statement's, by name: one value serves every query that uses it.
        for (const Parameter& p : st.parameters) addParam(p.name, p.type);
        ++depth_;
        Scope inner;
        // A crosstab's columns are its row headings and one column per value of its pivot: unless
        // IN (...) fixes them, they depend on the rows, so the values are read first (one query,
        // in pivotColumns) and the source is built with a column for each.
        SelectOut sub = select(*st.select, inner, nullptr, st.transform.get());
        --depth_;
        const std::string alias = s.alias.empty() ? s.name : s.alias;
        addSource(scope, alias, sub.names, typesOf(sub));
        return "(" + sub.sql + ") AS " + quoteIdent(alias);
    }
    throw Error(err::InputTableNotFound, "Could not find the input table or query '" + s.name + "'.");
}

// A derived table's columns: of the type their expressions have where that is known (a number, a
// text, a date), Currency columns handed out in ten-thousandths.
std::vector<int> Translator::typesOf(const SelectOut& sub) {
    std::vector<int> types(sub.names.size(), 0);
    for (size_t i = 0; i < types.size(); ++i) {
        const Ty t = i < sub.types.size() ? sub.types[i] : Ty::Unknown;
        types[i] = t == Ty::Number ? kJetTypeDouble : t == Ty::Text ? kJetTypeText : t == Ty::Date ? kJetTypeDate : 0;
        if (i < sub.scaled.size() && sub.scaled[i]) types[i] = kScaledCurrency;
    }
    return types;
}

void Translator::addSource(Scope& scope, const std::string& alias, const std::vector<std::string>& fields,
                          const std::vector<int>& types) {
    Src src;
    src.alias = alias;
    src.prefix = quoteIdent(alias) + ".";
    src.outerPrefix = src.prefix;
    src.fields = fields;
    src.types = types;
    // column() reads types at the field's index, so a short list is padded: three fields with
    // types {5} get {5, 0, 0}.
    src.types.resize(fields.size(), 0);
    scope.sources.push_back(std::move(src));
}

}  // namespace translate_detail

std::vector<std::vector<std::optional<std::string>>> Catalog::rows(const std::string&) {
    throw Error(err::NotSupported, "This catalog cannot read rows, so a crosstab needs its columns listed (PIVOT ... IN (...)).");
}

std::vector<std::vector<std::optional<std::string>>> Catalog::rows(const std::string&, const std::vector<ParameterSpec>& params) {
    throw Error(err::TooFewParameters, "Too few parameters. Expected " + std::to_string(params.size()) + ".");
}

Translation translate(std::string_view jet, Catalog& catalog, bool failOnError, Parameters parameters) {
    return translate_detail::Translator(catalog, parameters).run(jet, failOnError);
}

std::string parameterName(std::string_view typed) {
    // Read as the dialect reads a name: [Forms]!Orders![OrderID] and Forms!Orders!OrderID are one.
    try {
        const std::vector<Token> toks = tokenize(typed);
        std::string path;
        size_t parts = 0, i = 0;
        for (; i + 1 < toks.size(); ++i) {
            const Token& t = toks[i];
            const bool name = t.type == Token::Type::Name || t.type == Token::Type::Word;
            if (i % 2 == 0 ? !name : !(t.isSymbol(".") || t.isSymbol("!"))) break;
            if (name) ++parts;
            path += name ? "[" + t.text + "]" : t.text;
        }
        if (i + 1 == toks.size() && i % 2 == 1) return parts == 1 ? toks[0].text : path;
    } catch (const Error&) {
    }
    // Anything else (a name with blanks typed without brackets) is the name as typed.
    return std::string(typed);
}

}  // namespace engine::sql
