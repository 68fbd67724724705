// tabwright-jet-reader: reads a Jet file with libmdb and writes its read-only snapshot, a data file
// in the engine's own layout; or, with --import, a new data file of the Jet file's user tables,
// queries and links, telling the program how far it got and what it brought over. It runs as a
// child process of the program, under limits on time and memory, because libmdb loops or crashes
// on some damaged files.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "engine/constraints.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/internal.h"
#include "engine/jet/reader/jet_file.h"
#include "engine/jet/reader/queries.h"
#include "engine/jet/reader_protocol.h"
#include "engine/sql/translate.h"
#include "engine/sqlite.h"

using namespace engine;
using namespace engine::jet;
using engine::detail::Connection;
using engine::detail::Statement;
using engine::detail::quoteId;

namespace {

// Type of our MSysObjects rows that mark a table as a system table of the Jet file.
constexpr int kSystemTableRow = 2;
// Jet's MSysObjects.Type of stored queries, links to Jet tables and links through ODBC.
constexpr long kJetQuery = 5, kJetLink = 6, kJetOdbcLink = 4;

// Our metadata tables share names with some of Jet's system tables; Jet's are kept beside ours
// under "<name> (Jet)".
std::string storedName(const std::string& jetName) {
    for (const char* m : {"MSysDb", "MSysObjects", "MSysFields", "MSysIndexes", "MSysQueries"})
        if (detail::sameName(jetName, m)) return jetName + " (Jet)";
    return jetName;
}

using Row = std::vector<Cell>;

// Rows written by one INSERT, and SQLite's least limit on the parameters of a statement.
constexpr size_t kRowsPerInsert = 64, kMaxBound = 32766;
// An import tells the program the rows of a table so far after every so many.
constexpr long long kRowsPerLine = 4096;

// "(?, ?, ...)" for one row: plain marks, numbered by SQLite in order. Numbered ones ("?7") make
// SQLite search its list of parameter names once for each, which for a statement of many rows
// costs more than parsing it.
std::string rowMarks(size_t width) {
    std::string out = "(?";
    for (size_t i = 1; i < width; ++i) out += ", ?";
    return out + ")";
}

struct Kept {
    std::vector<std::string> columns;
    std::vector<Row> rows;
    int column(const char* name) const {
        for (size_t i = 0; i < columns.size(); ++i)
            if (detail::sameName(columns[i], name)) return static_cast<int>(i);
        return -1;
    }
};

std::string textOf(const Row& r, int i) {
    if (i < 0 || r[static_cast<size_t>(i)].kind == Cell::Kind::Null) return "";
    const Cell& c = r[static_cast<size_t>(i)];
    return c.kind == Cell::Kind::Text || c.kind == Cell::Kind::Blob ? c.bytes : std::to_string(c.integer);
}

std::optional<long> intOf(const Row& r, int i) {
    if (i < 0 || r[static_cast<size_t>(i)].kind != Cell::Kind::Integer) return std::nullopt;
    return static_cast<long>(r[static_cast<size_t>(i)].integer);
}

void bindCell(Statement& st, int i, const Cell& c) {
    switch (c.kind) {
    case Cell::Kind::Null: st.bindNull(i); break;
    case Cell::Kind::Integer: st.bind(i, c.integer); break;
    case Cell::Kind::Real: st.bind(i, c.real); break;
    case Cell::Kind::Text: st.bind(i, std::string_view(c.bytes)); break;
    case Cell::Kind::Blob:
        if (sqlite3_bind_blob64(st.get(), i, c.bytes.data(), c.bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
            throw Failure(kReaderWriteFailed, "a value cannot be stored");
        break;
    }
}

// The lines an import tells the program (reader_protocol.h), on its own descriptor. What it
// brought over or left behind waits for the next line about progress (or the end), so that the
// program wakes once for a table rather than once for each of its fields' rules.
class ImportLines {
public:
    explicit ImportLines(int fd) : fd_(fd) {}
    bool on() const { return fd_ >= 0; }
    void line(std::initializer_list<std::string_view> fields) {
        if (fd_ < 0) return;
        bool first = true;
        for (auto f : fields) {
            if (!first) pending_ += '\t';
            first = false;
            // A field never holds the separators: names cannot, messages might.
            for (char c : f) pending_ += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
        }
        pending_ += '\n';
        const std::string_view kind = fields.size() ? *fields.begin() : std::string_view();
        if (kind == "table" || kind == "rows" || pending_.size() >= 4096) flush();
    }
    void flush() {
        for (size_t done = 0; done < pending_.size();) {
            const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the program stopped listening: it kills this process next
            done += static_cast<size_t>(n);
        }
        pending_.clear();
    }

private:
    int fd_;
    std::string pending_;
};

class SnapshotWriter {
public:
    /// With `lines` on, writes an imported data file instead of a snapshot.
    SnapshotWriter(JetFile& jet, const std::string& out, ImportLines lines = ImportLines(-1)) : jet_(jet), out_(out), lines_(lines) {}

    // The empty file's layout (metadata tables, file properties) is the engine's own. Everything
    // goes in through one connection in one transaction: the engine's objects would commit and
    // re-read the schema after each table, field and index (and for the empty file alone), which
    // costs more than reading the Jet file does.
    void run() {
        importing_ = lines_.on();
        if (::access(out_.c_str(), F_OK) == 0) throw Error(err::DatabaseExists, "Database '" + out_ + "' already exists.");
        own_ = Connection(out_, false, true);
        conn_ = &own_;
        raw_ = own_.get();
        Connection& c = own_;
        // The file is new and nobody else's until the program renames it: one lock for the whole
        // run spares SQLite its lock and journal checks around each transaction.
        c.exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF; PRAGMA locking_mode=EXCLUSIVE");
        c.exec("BEGIN");
        detail::writeNewFileLayout(c, importing_ ? dbVersion20 : dbVersion30, dbLangGeneral, out_);
        {
            Statement names(raw_, "SELECT name FROM main.sqlite_master");
            while (names.step()) usedNames_.insert(detail::foldName(names.text(0)));
        }
        const auto tables = jet_.tables();
        userTables_ = std::count_if(tables.begin(), tables.end(), [](const JetFile::Entry& e) { return !e.system; });
        for (auto& e : tables) copyTable(e);
        writeMeta();
        writeLinks();
        writeQueries();
        if (importing_) {
            c.exec("COMMIT");
            c.close();
            startWriteBack();
            lines_.line({"written"});
            lines_.flush();
            return;
        }
        for (auto& n : systemTables_) {
            Statement st(raw_, "INSERT OR REPLACE INTO main.\"MSysObjects\" (Name, Type) VALUES (?1, ?2)");
            st.bind(1, n).bindInt(2, kSystemTableRow);
            st.run();
        }
        Statement v(raw_, "UPDATE main.\"MSysDb\" SET Value=?1 WHERE Property='Version'");
        v.bind(1, std::string_view(jet_.version() == 0 ? "3.0" : jet_.version() == 1 ? "4.0" : "12.0"));
        v.run();
        v.finalize();
        c.exec("COMMIT");
        c.close();
    }

private:
    // The program syncs the imported file before it renames it into place: the disk starts on it
    // now, while this process ends and the program learns of it.
    void startWriteBack() {
        const int fd = ::open(out_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    }

    // A table's fields with the engine's rules for a new table: the same checks and defaults as
    // when a table is made through the engine's objects.
    std::vector<detail::FieldDef> fieldsOf(const std::string& table, const std::vector<JetColumn>& columns) {
        std::vector<detail::FieldDef> fields;
        bool autoNumber = false;
        for (auto& c : columns) {
            detail::FieldDef f;
            f.name = c.name;
            f.type = c.type;
            f.size = c.size;
            f.attributes = detail::defaultAttributes(c.type) | (c.autoNumber && c.type == dbLong ? dbAutoIncrField : 0);
            f.required = c.required;
            f.allowZeroLength = c.allowZeroLength;
            f.validationText = c.validationText;
            f.defaultValue = c.defaultValue;
            f.validationRule = c.validationRule;
            if (importing_) {
                // What the dialect cannot keep stays behind, listed with why; the field comes without it.
                try {
                    if (!f.defaultValue.empty()) detail::defaultSql(f);
                } catch (const Error& why) {
                    lines_.line({"lost", "default", table + "." + c.name, why.description()});
                    f.defaultValue.clear();
                }
                try {
                    if (!f.validationRule.empty()) detail::ruleSql(f);
                } catch (const Error& why) {
                    lines_.line({"lost", "rule", table + "." + c.name, why.description()});
                    f.validationRule.clear();
                }
            }
            detail::checkName(f.name, "field");
            if (!detail::validType(f.type))
                throw Error(err::BadFieldType, "The field '" + f.name + "' of table '" + table + "' has no valid data type (type " + std::to_string(f.type) + ").");
            if ((f.type == dbText || f.type == dbBinary) && (f.size < 1 || f.size > 255))
                throw Error(err::BadFieldType, "The size of the field '" + f.name + "' of table '" + table + "' must be from 1 to 255 (it is " + std::to_string(f.size) + ").");
            if (f.size == 0 || (f.type != dbText && f.type != dbBinary)) f.size = detail::defaultSize(f.type);
            for (auto& g : fields)
                if (detail::sameName(g.name, f.name)) throw Error(3191, "The field '" + f.name + "' is defined more than once in table '" + table + "'.");
            if (f.attributes & dbAutoIncrField) {
                if (autoNumber) throw Error(err::InvalidOperation, "Table '" + table + "' can have only one AutoNumber field.");
                autoNumber = true;
            }
            fields.push_back(std::move(f));
        }
        return fields;
    }

    // A file-wide SQLite name for an index, as the engine names them: "table.index", with a counter
    // for the rare clash.
    std::string physicalName(const std::string& table, const std::string& index) {
        for (int n = 1;; ++n) {
            std::string candidate = table + "." + index + (n > 1 ? "." + std::to_string(n) : "");
            if (usedNames_.insert(detail::foldName(candidate)).second) return candidate;
        }
    }

    void writeIndex(const std::string& table, const std::vector<detail::FieldDef>& fields, const JetIndex& x, bool& hasPrimary) {
        detail::checkName(x.name, "index");
        if (!indexNames_.insert(detail::foldName(x.name)).second)
            throw Error(err::IndexExists, "The index '" + x.name + "' already exists on table '" + table + "'.");
        if (x.primary && hasPrimary) throw Error(err::PrimaryKeyExists, "Table '" + table + "' has more than one primary key.");
        hasPrimary = hasPrimary || x.primary;
        if (x.fields.size() > 10) throw Error(err::TooManyIndexFields, "The index '" + x.name + "' has too many fields (at most 10).");
        std::string cols;
        for (auto& k : x.fields) {
            const detail::FieldDef* fd = nullptr;
            for (auto& f : fields)
                if (detail::sameName(f.name, k.name)) fd = &f;
            if (!fd) throw Error(err::ItemNotFound, "The index '" + x.name + "' names the field '" + k.name + "', which table '" + table + "' does not have.");
            // Keyed as the engine keys its own indexes, so that a copy into a data file moves rows undecoded.
            cols += (cols.empty() ? "" : ", ") + detail::indexKeySql(*fd) + (k.descending ? " DESC" : "");
        }
        const bool unique = x.unique || x.primary;
        std::string physical;
        if (!cols.empty()) {
            physical = physicalName(table, x.name);
            conn_->exec(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX main." + quoteId(physical) + " ON " + quoteId(table) + " (" + cols + ")",
                 "index '" + x.name + "' of table '" + table + "'");
        }
        detail::IndexDef d;
        d.name = x.name;
        d.physical = std::move(physical);
        d.primary = x.primary;
        d.unique = unique;
        d.ignoreNulls = x.ignoreNulls;
        d.required = x.required;
        indexes_.emplace_back(table, std::move(d));
    }

    // Makes the table and stores the Jet table's rows in it; returns how many.
    long long fillTable(const JetFile::Entry& e, JetTable& t, const std::string& name, const std::vector<detail::FieldDef>& fields, Kept* keep) {
        std::string defs, cols;
        for (size_t i = 0; i < fields.size(); ++i) {
            // A snapshot is only read: its columns need no default or rule, which are in its
            // metadata for the objects to show (and a rule that old rows break must not stop it).
            detail::FieldDef column = fields[i];
            if (!importing_) column.defaultValue.clear(), column.validationRule.clear();
            defs += (i ? ", " : "") + detail::columnSql(column);
            cols += (i ? ", " : "") + quoteId(fields[i].name);
        }
        conn_->exec("CREATE TABLE main." + quoteId(name) + " (" + defs + ")", "table '" + e.name + "'");
        // The indexes follow the rows, so that each is built once over all of them. Rows go in
        // many to a statement: SQLite sets up the columns' rules once for each run of a statement,
        // which costs more than storing a row. A table of few rows takes a one-row statement, which
        // is quicker to prepare.
        const size_t width = fields.size();
        const size_t perStatement = std::max<size_t>(1, std::min<size_t>(kRowsPerInsert, kMaxBound / width));
        auto statementFor = [&](size_t rows) {
            std::string sql = "INSERT INTO main." + quoteId(name) + " (" + cols + ") VALUES ";
            const std::string row = rowMarks(width);
            for (size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + row;
            return Statement(raw_, sql, "table '" + e.name + "'");
        };
        std::vector<Row> batch(perStatement);
        Statement many, one;
        size_t filled = 0;
        auto flush = [&](Statement& st, size_t from, size_t rows) {
            for (size_t r = 0; r < rows; ++r)
                for (size_t i = 0; i < width; ++i) bindCell(st, static_cast<int>(r * width + i + 1), batch[from + r][i]);
            st.run();
            st.reset();
        };
        long long rows = 0;
        while (t.next(batch[filled])) {
            if (keep) keep->rows.push_back(batch[filled]);
            if (importing_ && ++rows % kRowsPerLine == 0) lines_.line({"rows", std::to_string(rows)});
            if (++filled == perStatement) {
                if (!many.get()) many = statementFor(perStatement);
                flush(many, 0, filled);
                filled = 0;
            }
        }
        if (filled > 0) one = statementFor(1);
        for (size_t r = 0; r < filled; ++r) flush(one, r, 1);
        return rows;
    }

    // Rows of the Jet file that break a field's rule (one set after they were stored, say): the
    // table comes over with the rules its rows meet, each rule left out listed with why.
    long long keepRulesRowsMeet(const JetFile::Entry& e, const std::string& name, std::vector<detail::FieldDef>& fields) {
        conn_->exec("DROP TABLE main." + quoteId(name), "table '" + e.name + "'");
        std::vector<detail::FieldDef> plain = fields;
        for (auto& f : plain) f.validationRule.clear();
        auto again = jet_.open(e.name);
        const long long rows = fillTable(e, *again, name, plain, nullptr);
        for (auto& f : fields) {
            if (f.validationRule.empty()) continue;
            Statement broken(raw_, "SELECT 1 FROM main." + quoteId(name) + " WHERE NOT (" + detail::ruleSql(f) + ") LIMIT 1", "table '" + e.name + "'");
            if (!broken.step()) continue;
            lines_.line({"lost", "rule", name + "." + f.name, "The validation rule '" + f.validationRule + "' was left out: some rows of the table break it."});
            f.validationRule.clear();
        }
        const std::string tmp = name + ".rules";
        std::string defs;
        for (auto& f : fields) defs += (defs.empty() ? "" : ", ") + detail::columnSql(f);
        conn_->exec("CREATE TABLE main." + quoteId(tmp) + " (" + defs + ")", "table '" + e.name + "'");
        conn_->exec("INSERT INTO main." + quoteId(tmp) + " SELECT * FROM main." + quoteId(name), "table '" + e.name + "'");
        conn_->exec("DROP TABLE main." + quoteId(name), "table '" + e.name + "'");
        conn_->exec("ALTER TABLE main." + quoteId(tmp) + " RENAME TO " + quoteId(name), "table '" + e.name + "'");
        return rows;
    }

    void copyTable(const JetFile::Entry& e) {
        const bool needed = detail::sameName(e.name, "MSysObjects") || detail::sameName(e.name, "MSysQueries");
        if (importing_ && e.system) {
            // An imported file holds the user's tables alone; Jet's catalog is read for the
            // queries and links it describes.
            if (needed) keepRows(e);
            return;
        }
        auto t = jet_.open(e.name);
        const std::string name = storedName(e.name);
        if (importing_) lines_.line({"table", std::to_string(++tableNo_), std::to_string(userTables_), e.name});
        detail::checkName(name, "table");
        if (!usedNames_.insert(detail::foldName(name)).second) throw Error(err::TableExists, "Table '" + name + "' is in the file more than once.");
        std::vector<detail::FieldDef> fields = fieldsOf(name, t->columns());
        if (e.system) systemTables_.push_back(name);
        if (fields.empty()) {
            // A table without fields is kept as the engine keeps one: a row of its own, no SQLite table.
            Statement st(raw_, "INSERT INTO main.\"MSysObjects\" (Name, Type) VALUES (?1, 1)");
            st.bind(1, name);
            st.run();
            return;
        }
        Kept* keep = nullptr;
        if (e.system && (detail::sameName(e.name, "MSysObjects") || detail::sameName(e.name, "MSysQueries"))) {
            keep = &kept_[detail::foldName(e.name)];
            for (auto& c : t->columns()) keep->columns.push_back(c.name);
        }
        long long rows = 0;
        try {
            rows = fillTable(e, *t, name, fields, keep);
        } catch (const Error& failed) {
            if (!importing_ || failed.number() != err::ValidationRule) throw;
            rows = keepRulesRowsMeet(e, name, fields);
        }
        for (auto& f : fields) fields_.emplace_back(name, f);
        indexNames_.clear();
        bool hasPrimary = false;
        for (auto& x : t->indexes()) writeIndex(name, fields, x, hasPrimary);
        if (importing_) {
            lines_.line({"rows", std::to_string(rows)});
            lines_.line({"kept", "table", name,
                         std::to_string(rows) + (rows == 1 ? " row, " : " rows, ") + std::to_string(fields.size()) + (fields.size() == 1 ? " field, " : " fields, ") +
                             std::to_string(t->indexes().size()) + (t->indexes().size() == 1 ? " index" : " indexes")});
        }
    }

    // The rows of one of Jet's system tables, kept in memory only.
    void keepRows(const JetFile::Entry& e) {
        auto t = jet_.open(e.name);
        Kept& keep = kept_[detail::foldName(e.name)];
        for (auto& c : t->columns()) keep.columns.push_back(c.name);
        Row r;
        while (t->next(r)) keep.rows.push_back(r);
    }

    void writeMeta() {
        Statement f(raw_, "INSERT INTO main.\"MSysFields\" (TableName, FieldName, Type, Size, Attributes, AllowZeroLength, ValidationText, DefaultValue, ValidationRule) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        for (auto& [table, d] : fields_) {
            f.bind(1, table).bind(2, d.name).bindInt(3, d.type).bindInt(4, d.size).bindInt(5, d.attributes).bindInt(6, d.allowZeroLength ? 1 : 0);
            f.bind(7, d.validationText).bind(8, d.defaultValue).bind(9, d.validationRule);
            f.run();
            f.reset();
        }
        Statement i(raw_, "INSERT INTO main.\"MSysIndexes\" (TableName, IndexName, PhysicalName, \"Primary\", \"Unique\", Clustered, IgnoreNulls, Required) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        for (auto& [table, d] : indexes_) {
            i.bind(1, table).bind(2, d.name).bind(3, d.physical).bindInt(4, d.primary).bindInt(5, d.unique).bindInt(6, d.clustered);
            i.bindInt(7, d.ignoreNulls).bindInt(8, d.required);
            i.run();
            i.reset();
        }
    }

    // Jet's MSysObjects names each query (Type 5) by the Id its MSysQueries rows carry.
    void writeQueries() {
        auto objects = kept_.find("msysobjects");
        auto queries = kept_.find("msysqueries");
        if (objects == kept_.end() || queries == kept_.end()) return;
        const Kept& o = objects->second;
        const Kept& q = queries->second;
        const int oId = o.column("Id"), oName = o.column("Name"), oType = o.column("Type");
        const int qId = q.column("ObjectId"), qAttr = q.column("Attribute"), qName1 = q.column("Name1"), qName2 = q.column("Name2"),
                  qExpr = q.column("Expression"), qFlag = q.column("Flag");
        std::map<long, std::vector<QueryRow>> byId;
        for (auto& r : q.rows) {
            const auto id = intOf(r, qId);
            const auto attr = intOf(r, qAttr);
            if (!id || !attr) continue;
            byId[*id].push_back({static_cast<int>(*attr), textOf(r, qName1), textOf(r, qName2), textOf(r, qExpr), intOf(r, qFlag)});
        }
        Statement st(raw_, "INSERT OR REPLACE INTO main.\"MSysQueries\" (Name, SQL) VALUES (?1, ?2)");
        std::vector<std::pair<std::string, std::string>> imported;
        for (auto& r : o.rows) {
            const auto type = intOf(r, oType);
            const auto id = intOf(r, oId);
            if (!type || !id || (*type & 0xffff) != kJetQuery) continue;
            auto it = byId.find(*id);
            if (it == byId.end()) continue;
            const std::string name = textOf(r, oName), sql = rebuildQuerySql(it->second);
            if (importing_) {
                if (const std::string why = nameRefusal(name); !why.empty()) {
                    lines_.line({"lost", "query", name, why});
                    continue;
                }
                imported.emplace_back(name, sql);
            }
            st.bind(1, name).bind(2, sql);
            st.run();
            st.reset();
        }
        st.finalize();
        // A query may read another: each is checked with all of them in place, and when some are
        // refused, the others are checked again without them.
        if (imported.empty()) return;
        // A crosstab reads its column headings with Jet's functions.
        sql::registerFunctions(raw_);
        ImportCatalog catalog(raw_, fields_, linkNames_);
        Statement drop(raw_, "DELETE FROM main.\"MSysQueries\" WHERE Name=?1");
        for (;;) {
            catalog.queries.clear();
            for (auto& [name, sql] : imported) catalog.queries.emplace(detail::foldName(name), sql);
            std::vector<std::pair<std::string, std::string>> passed;
            bool refused = false;
            for (auto& [name, sql] : imported) {
                if (const std::string why = sqlRefusal(catalog, sql); !why.empty()) {
                    lines_.line({"lost", "query", name, why});
                    drop.bind(1, name);
                    drop.run();
                    drop.reset();
                    refused = true;
                } else {
                    passed.emplace_back(name, sql);
                }
            }
            imported = std::move(passed);
            if (!refused || imported.empty()) break;
        }
        for (auto& [name, sql] : imported) lines_.line({"kept", "query", name, sql});
    }

    // A query that reads a linked table is kept unchecked: the other file is reached when the
    // query runs, not while this one is written.
    struct ReadsLink {};

    // What the dialect needs to know of the file being written, to check its queries: the tables
    // and queries written so far, from what this writer keeps in memory, and the rows a crosstab
    // asks for.
    class ImportCatalog : public sql::Catalog {
    public:
        ImportCatalog(sqlite3* db, const std::vector<std::pair<std::string, detail::FieldDef>>& fields, const std::set<std::string>& links)
            : db_(db), links_(links) {
            for (auto& [table, f] : fields) {
                sql::TableInfo& t = tables_[detail::foldName(table)];
                t.name = t.physicalName = table;
                t.schema = "main";
                t.fields.push_back(f.name);
                t.types.push_back(f.type);
            }
        }
        std::optional<sql::TableInfo> findTable(std::string_view name) override {
            const std::string folded = detail::foldName(name);
            if (auto it = tables_.find(folded); it != tables_.end()) return it->second;
            if (links_.count(folded)) throw ReadsLink{};
            return std::nullopt;
        }
        std::optional<std::string> findQuery(std::string_view name) override {
            if (auto it = queries.find(detail::foldName(name)); it != queries.end()) return it->second;
            return std::nullopt;
        }
        std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sqliteSql) override {
            return detail::textRows(db_, sqliteSql, "a crosstab query");
        }
        std::map<std::string, std::string> queries;  ///< folded name -> SQL

    private:
        sqlite3* db_;
        const std::set<std::string>& links_;
        std::map<std::string, sql::TableInfo> tables_;
    };

    // Why an imported file cannot keep a stored query of that name ("" when it can).
    std::string nameRefusal(const std::string& name) {
        try {
            detail::checkName(name, "query");
        } catch (const Error& e) {
            return e.description();
        }
        if (usedNames_.count(detail::foldName(name)) || !queryNames_.insert(detail::foldName(name)).second)
            return "its name is taken by a table or another query";
        return "";
    }

    // Why the SQL of a stored query cannot be kept ("" when it can): it must be one statement
    // that the dialect translates over what was brought over. A query that asks for parameters is
    // kept: it asks for them when it is run.
    static std::string sqlRefusal(sql::Catalog& catalog, const std::string& sql) {
        try {
            (void)sql::translate(sql, catalog, true);
        } catch (const ReadsLink&) {
            return "";
        } catch (const Error& e) {
            return e.number() == err::TooFewParameters ? "" : e.description();
        }
        return "";
    }

    // Linked tables: Jet keeps the other file in Database and the source table in ForeignName.
    void writeLinks() {
        auto objects = kept_.find("msysobjects");
        if (objects == kept_.end()) return;
        const Kept& o = objects->second;
        const int oName = o.column("Name"), oType = o.column("Type"), oDb = o.column("Database"), oForeign = o.column("ForeignName"),
                  oConnect = o.column("Connect");
        Statement st(raw_, "INSERT OR REPLACE INTO main.\"MSysObjects\" (Name, Type, Connect, SourceTableName) VALUES (?1, 6, ?2, ?3)");
        for (auto& r : o.rows) {
            const auto type = intOf(r, oType);
            if (!type || (*type != kJetLink && *type != kJetOdbcLink)) continue;
            std::string connect = textOf(r, oConnect);
            const std::string database = textOf(r, oDb);
            if (*type == kJetLink && !database.empty()) connect = connect.empty() || connect == ";" ? ";DATABASE=" + database + ";" : connect + ";DATABASE=" + database + ";";
            const std::string name = textOf(r, oName);
            if (importing_) {
                try {
                    detail::checkName(name, "table");
                } catch (const Error& e) {
                    lines_.line({"lost", "link", name, e.description()});
                    continue;
                }
                if (!usedNames_.insert(detail::foldName(name)).second) {
                    lines_.line({"lost", "link", name, "its name is taken by a table"});
                    continue;
                }
                lines_.line({"kept", "link", name, textOf(r, oForeign) + " in " + (database.empty() ? connect : database)});
                linkNames_.insert(detail::foldName(name));
            }
            st.bind(1, name).bind(2, connect).bind(3, textOf(r, oForeign));
            st.run();
            st.reset();
        }
    }

    JetFile& jet_;
    std::string out_;
    ImportLines lines_;
    bool importing_ = false;
    long userTables_ = 0, tableNo_ = 0;
    std::set<std::string> queryNames_;
    std::set<std::string> linkNames_;  // folded names of the links brought over
    Connection own_;
    Connection* conn_ = nullptr;  // the connection to the file being written
    sqlite3* raw_ = nullptr;
    // The metadata rows, written after the last CREATE: each CREATE would make SQLite prepare
    // their statements again.
    std::vector<std::pair<std::string, detail::FieldDef>> fields_;
    std::vector<std::pair<std::string, detail::IndexDef>> indexes_;
    std::set<std::string> usedNames_;    // folded names of SQLite tables and indexes
    std::set<std::string> indexNames_;   // folded index names of the table being written
    std::vector<std::string> systemTables_;
    std::map<std::string, Kept> kept_;
};

// The snapshot is scratch until the program renames it into place, and the program checks a
// cached snapshot's bytes against the hash in its name before it uses it again: a snapshot that a
// crash left incomplete is made anew, so syncing it to disk buys nothing. SQLite's own VFS is used
// with its sync step made a no-op.
int noSync(sqlite3_file*, int) { return SQLITE_OK; }

struct NoSyncVfs {
    static constexpr int kTables = 4;
    static inline sqlite3_vfs vfs{};
    static inline sqlite3_vfs* base = nullptr;
    static inline sqlite3_io_methods patched[kTables]{};
    static inline const sqlite3_io_methods* original[kTables]{};

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
        const int rc = base->xOpen(base, name, f, flags, outFlags);
        if (rc != SQLITE_OK || !f->pMethods) return rc;
        for (int i = 0; i < kTables; ++i) {
            if (!original[i]) {
                original[i] = f->pMethods;
                patched[i] = *f->pMethods;
                patched[i].xSync = noSync;
            }
            if (original[i] == f->pMethods) {
                f->pMethods = &patched[i];
                return rc;
            }
        }
        return rc;
    }

    static void install() {
        base = sqlite3_vfs_find(nullptr);
        if (!base) return;
        vfs = *base;
        vfs.zName = "tabwright-nosync";
        vfs.xOpen = open;
        sqlite3_vfs_register(&vfs, 1);
    }
};

void report(int fd, const std::string& line) {
    const std::string s = line + "\n";
    [[maybe_unused]] auto n = ::write(fd, s.data(), s.size());
}

}  // namespace

int main(int argc, char** argv) {
    const bool importing = argc == 4 && std::strcmp(argv[1], "--import") == 0;
    if (argc != 3 && !importing) {
        std::fprintf(stderr, "usage: tabwright-jet-reader [--import] <jet file> <data file to write>\n");
        return kReaderUsage;
    }
    const char* jetPath = argv[importing ? 2 : 1];
    const char* outPath = argv[importing ? 3 : 2];
    // libmdb reports trouble only by printing to stderr; what it prints is caught here, and any of
    // it means that the file did not read cleanly. An import's lines go to what stdout was.
    const int reportFd = ::dup(2);
    const int linesFd = importing ? ::dup(1) : -1;
    if (importing && linesFd < 0) return kReaderWriteFailed;
    // In memory: a temporary file on disk costs more to make than reading a small Jet file.
    const int chatter = ::memfd_create("libmdb-chatter", MFD_CLOEXEC);
    if (reportFd < 0 || chatter < 0 || ::dup2(chatter, 2) < 0 || ::dup2(chatter, 1) < 0) return kReaderWriteFailed;

    int code = kReaderOk;
    try {
        // One thread and no one asking how much memory SQLite uses: its mutexes and memory
        // counters would only cost time on every allocation.
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        NoSyncVfs::install();
        detail::syncToDisk = false;
        JetFile jet(jetPath);
        SnapshotWriter(jet, outPath, ImportLines(linesFd)).run();
        std::fflush(stdout);
        std::fflush(stderr);
        if (::lseek(chatter, 0, SEEK_END) > 0) {
            code = kReaderDamaged;
            report(reportFd, "libmdb reported trouble while reading it");
        }
        // The snapshot is complete and closed: taking libmdb's catalog and the engine apart again
        // would only keep the program waiting.
        ::_exit(code);
    } catch (const Failure& f) {
        code = f.code;
        report(reportFd, f.what());
    } catch (const Error& e) {
        // The snapshot refused a value or a definition: the file holds what Jet would not store.
        code = e.number() == err::DatabaseExists || e.number() == err::NotOpenable || e.number() == err::FileLocked ? kReaderWriteFailed : kReaderDamaged;
        report(reportFd, e.what());
    } catch (const std::exception& e) {
        code = kReaderDamaged;
        report(reportFd, e.what());
    }
    return code;
}
