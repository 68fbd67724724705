// The engine as the dialect layer sees it: names resolved to this file's tables and the linked
// files' (attached as needed), the rows a translation asks for, and translating a statement.

#include <algorithm>
#include <filesystem>

#include "engine/internal.h"
#include "engine/sql/translate.h"

namespace engine::detail {

namespace {

// Name resolution for the dialect layer: local tables in main, linked ones through an attachment.
// With a host, the names are those of `d` but the statement runs on the host's connection: `d`'s
// own tables are then reached through an attachment of its file there, as links are.
class DbCatalog : public sql::Catalog {
public:
    DbCatalog(DatabaseImpl& d, DatabaseImpl* host, const ParameterValues* given) : d_(d), host_(host ? *host : d), given_(given) {}
    std::optional<sql::TableInfo> findTable(std::string_view n) override {
        std::optional<sql::TableInfo> info = table(n);
        tables.emplace_back(std::string(n), info);
        return info;
    }
    std::optional<std::string> findQuery(std::string_view n) override {
        const QueryMeta* q = d_.findQuery(std::string(n));
        std::optional<std::string> sql = q ? std::optional<std::string>(q->sql) : std::nullopt;
        queries.emplace_back(std::string(n), sql);
        return sql;
    }
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sqliteSql) override {
        readRows = true;
        return textRows(host_.conn.get(), sqliteSql, host_.name);
    }
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sqliteSql,
                                                               const std::vector<sql::ParameterSpec>& params) override {
        readRows = true;
        if (!given_) return Catalog::rows(sqliteSql, params);
        return textRows(host_.conn.get(), sqliteSql, host_.name, parameterValues(params, *given_));
    }

    // What the translation asked and was told, in order; whether it read rows of the file.
    std::vector<std::pair<std::string, std::optional<sql::TableInfo>>> tables;
    std::vector<std::pair<std::string, std::optional<std::string>>> queries;
    bool readRows = false;

private:
    std::optional<sql::TableInfo> table(std::string_view n) {
        TableMeta* t = d_.findTable(std::string(n));
        if (!t) return std::nullopt;
        if (t->kind == TableMeta::Kind::Empty) return std::nullopt;
        sql::TableInfo info;
        info.name = t->name;
        if (t->kind == TableMeta::Kind::Link) {
            const std::string path = connectFile(t->connect);
            info.schema = schemaOf(path);
            std::optional<std::string> stored = statementTableName(host_.conn.get(), info.schema, t->source, path);
            if (!stored)
                throw Error(err::ObjectNotFound, "The engine cannot find the table '" + t->source + "' in '" + path + "' (linked as '" + t->name + "').");
            info.physicalName = std::move(*stored);
        } else {
            info.schema = &host_ == &d_ ? "main" : schemaOf(d_.name);
            info.physicalName = t->name;
        }
        for (auto& f : t->fields) {
            info.fields.push_back(f.name);
            info.types.push_back(f.type == dbCurrency && !f.realCurrency ? sql::kScaledCurrency : f.type);
        }
        for (auto& i : t->indexes)
            if (!i.fields.empty() && i.fields[0].folded) info.foldedKeys.push_back(i.fields[0].name);
        return info;
    }
    // The schema of the host's connection in which the file at `path` is read.
    std::string schemaOf(const std::string& path) {
        std::error_code ec;
        if (&host_ != &d_ && std::filesystem::equivalent(path, host_.name, ec)) return "main";
        return host_.attach(path);
    }
    DatabaseImpl& d_;
    DatabaseImpl& host_;
    const ParameterValues* given_;
};

}  // namespace

std::vector<std::vector<std::optional<std::string>>> textRows(sqlite3* db, const std::string& sqliteSql, const std::string& context,
                                                              const std::vector<Value>& parameters) {
    std::vector<std::vector<std::optional<std::string>>> out;
    Statement st(db, sqliteSql, context);
    bindParameters(st, parameters);
    while (st.step()) {
        auto& row = out.emplace_back();
        for (int i = 0; i < st.columns(); ++i) row.push_back(st.isNull(i) ? std::nullopt : std::optional<std::string>(st.text(i)));
    }
    return out;
}

sql::Translation translateFor(DatabaseImpl& d, const std::string& text, bool failOnError, DatabaseImpl* host, sql::Parameters parameters,
                              const ParameterValues* given) {
    // A translation follows from the text, the two options and what the catalog answers: the same
    // text, asked the same of the file now and told the same, translates the same. A statement
    // that a program runs again and again (for each of many sites, its values as parameters) is
    // then translated once, each later run asking its questions again and no more. One that read
    // rows of the file (a crosstab's headings) is not kept: those rows may change.
    std::string key = text;
    key += '\0';
    key += failOnError ? '1' : '0';
    key += static_cast<char>('0' + static_cast<int>(parameters));
    auto& kept = d.keptTranslations;
    const auto same = std::find_if(kept.begin(), kept.end(), [&](const DatabaseImpl::KeptTranslation& k) { return k.key == key; });
    if (same != kept.end()) {
        DbCatalog check(d, host, given);
        bool answers = true;
        for (const auto& [name, info] : same->tables) answers = answers && check.findTable(name) == info;
        for (const auto& [name, sql] : same->queries) answers = answers && check.findQuery(name) == sql;
        if (answers) return same->translation;
        kept.erase(same);
    }
    DbCatalog cat(d, host, given);
    sql::Translation t = sql::translate(text, cat, failOnError, parameters);
    if (!cat.readRows) {
        // A few dozen: the statements of one task that come round again; the oldest goes first.
        if (kept.size() >= 32) kept.erase(kept.begin());
        kept.push_back({std::move(key), t, std::move(cat.tables), std::move(cat.queries)});
    }
    return t;
}

}  // namespace engine::detail
