// The engine as the dialect layer sees it: names resolved to this file's tables and the linked
// files' (attached as needed), the rows a translation asks for, and translating a statement.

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
    std::optional<std::string> findQuery(std::string_view n) override {
        const QueryMeta* q = d_.findQuery(std::string(n));
        if (!q) return std::nullopt;
        return q->sql;
    }
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sqliteSql) override {
        return textRows(host_.conn.get(), sqliteSql, host_.name);
    }
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sqliteSql,
                                                               const std::vector<sql::ParameterSpec>& params) override {
        if (!given_) return Catalog::rows(sqliteSql, params);
        return textRows(host_.conn.get(), sqliteSql, host_.name, parameterValues(params, *given_));
    }

private:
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
    DbCatalog cat(d, host, given);
    return sql::translate(text, cat, failOnError, parameters);
}

}  // namespace engine::detail
