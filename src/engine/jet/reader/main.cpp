// tabwright-jet-reader: reads a Jet file with libmdb and writes its read-only snapshot, a data file
// in the engine's own layout. It runs as a child process of the program, under limits on time and
// memory, because libmdb loops or crashes on some damaged files.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "engine/constraints.h"
#include "engine/engine.h"
#include "engine/jet/reader/jet_file.h"
#include "engine/jet/reader/queries.h"
#include "engine/jet/reader_protocol.h"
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

class SnapshotWriter {
public:
    SnapshotWriter(JetFile& jet, const std::string& out) : jet_(jet), out_(out) {}

    void run() {
        db_ = DBEngine::instance().Workspaces(0).CreateDatabase(out_, dbLangGeneral, dbVersion30);
        raw_ = Connection(out_, false, false);
        raw_.exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF");
        for (auto& e : jet_.tables()) copyTable(e);
        raw_.exec("BEGIN");
        writeQueries();
        writeLinks();
        for (auto& n : systemTables_) {
            Statement st(raw_.get(), "INSERT OR REPLACE INTO main.\"MSysObjects\" (Name, Type) VALUES (?1, ?2)");
            st.bind(1, n).bindInt(2, kSystemTableRow);
            st.run();
        }
        Statement v(raw_.get(), "UPDATE main.\"MSysDb\" SET Value=?1 WHERE Property='Version'");
        v.bind(1, std::string_view(jet_.version() == 0 ? "3.0" : jet_.version() == 1 ? "4.0" : "12.0"));
        v.run();
        raw_.exec("COMMIT");
        raw_.close();
        db_.Close();
    }

private:
    void copyTable(const JetFile::Entry& e) {
        auto t = jet_.open(e.name);
        const std::string name = storedName(e.name);
        TableDef td = db_.CreateTableDef(name);
        for (auto& c : t->columns()) {
            Field f = td.CreateField(c.name, c.type, c.size);
            f.SetAttributes(detail::defaultAttributes(c.type) | (c.autoNumber ? dbAutoIncrField : 0));
            f.SetRequired(c.required);
            f.SetAllowZeroLength(c.allowZeroLength);
            td.GetFields().Append(f);
        }
        db_.GetTableDefs().Append(td);
        if (e.system) systemTables_.push_back(name);

        // The rows go in through SQLite directly, in one transaction; the indexes follow, so that
        // each is built once over all rows.
        std::string cols, marks;
        for (size_t i = 0; i < t->columns().size(); ++i) {
            cols += (i ? ", " : "") + quoteId(t->columns()[i].name);
            marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        Kept* keep = nullptr;
        if (e.system && (detail::sameName(e.name, "MSysObjects") || detail::sameName(e.name, "MSysQueries"))) {
            keep = &kept_[detail::foldName(e.name)];
            for (auto& c : t->columns()) keep->columns.push_back(c.name);
        }
        raw_.exec("BEGIN");
        Statement ins(raw_.get(), "INSERT INTO main." + quoteId(name) + " (" + cols + ") VALUES (" + marks + ")", "table '" + e.name + "'");
        Row row;
        while (t->next(row)) {
            for (size_t i = 0; i < row.size(); ++i) bindCell(ins, static_cast<int>(i + 1), row[i]);
            ins.step();
            ins.reset();
            if (keep) keep->rows.push_back(row);
        }
        ins.finalize();
        raw_.exec("COMMIT");

        for (auto& x : t->indexes()) {
            Index idx = td.CreateIndex(x.name);
            idx.SetPrimary(x.primary);
            idx.SetUnique(x.unique);
            idx.SetIgnoreNulls(x.ignoreNulls);
            idx.SetRequired(x.required);
            for (auto& k : x.fields) {
                Field f = idx.CreateField(k.name);
                if (k.descending) f.SetAttributes(dbDescending);
                idx.GetFields().Append(f);
            }
            td.GetIndexes().Append(idx);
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
        Statement st(raw_.get(), "INSERT OR REPLACE INTO main.\"MSysQueries\" (Name, SQL) VALUES (?1, ?2)");
        for (auto& r : o.rows) {
            const auto type = intOf(r, oType);
            const auto id = intOf(r, oId);
            if (!type || !id || (*type & 0xffff) != kJetQuery) continue;
            auto it = byId.find(*id);
            if (it == byId.end()) continue;
            st.bind(1, textOf(r, oName)).bind(2, rebuildQuerySql(it->second));
            st.run();
            st.reset();
        }
    }

    // Linked tables: Jet keeps the other file in Database and the source table in ForeignName.
    void writeLinks() {
        auto objects = kept_.find("msysobjects");
        if (objects == kept_.end()) return;
        const Kept& o = objects->second;
        const int oName = o.column("Name"), oType = o.column("Type"), oDb = o.column("Database"), oForeign = o.column("ForeignName"),
                  oConnect = o.column("Connect");
        Statement st(raw_.get(), "INSERT OR REPLACE INTO main.\"MSysObjects\" (Name, Type, Connect, SourceTableName) VALUES (?1, 6, ?2, ?3)");
        for (auto& r : o.rows) {
            const auto type = intOf(r, oType);
            if (!type || (*type != kJetLink && *type != kJetOdbcLink)) continue;
            std::string connect = textOf(r, oConnect);
            const std::string database = textOf(r, oDb);
            if (*type == kJetLink && !database.empty()) connect = connect.empty() || connect == ";" ? ";DATABASE=" + database + ";" : connect + ";DATABASE=" + database + ";";
            st.bind(1, textOf(r, oName)).bind(2, connect).bind(3, textOf(r, oForeign));
            st.run();
            st.reset();
        }
    }

    JetFile& jet_;
    std::string out_;
    Database db_;
    Connection raw_;
    std::vector<std::string> systemTables_;
    std::map<std::string, Kept> kept_;
};

// The snapshot is scratch until the program renames it into place: syncing each of its many small
// commits buys nothing. SQLite's own VFS is used with its sync step made a no-op, and the finished
// file is synced once.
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

void syncFile(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) throw Failure(kReaderWriteFailed, "the snapshot cannot be reopened");
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) throw Failure(kReaderWriteFailed, "the snapshot cannot be written to disk");
}

void report(int fd, const std::string& line) {
    const std::string s = line + "\n";
    [[maybe_unused]] auto n = ::write(fd, s.data(), s.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tabwright-jet-reader <jet file> <snapshot to write>\n");
        return kReaderUsage;
    }
    // libmdb reports trouble only by printing to stderr; what it prints is caught here, and any of
    // it means that the file did not read cleanly.
    const int reportFd = ::dup(2);
    FILE* chatter = std::tmpfile();
    if (reportFd < 0 || !chatter || ::dup2(fileno(chatter), 2) < 0 || ::dup2(fileno(chatter), 1) < 0) return kReaderWriteFailed;

    int code = kReaderOk;
    try {
        NoSyncVfs::install();
        JetFile jet(argv[1]);
        SnapshotWriter(jet, argv[2]).run();
        syncFile(argv[2]);
        std::fflush(stdout);
        std::fflush(stderr);
        if (::lseek(fileno(chatter), 0, SEEK_END) > 0) {
            code = kReaderDamaged;
            report(reportFd, "libmdb reported trouble while reading it");
        }
    } catch (const Failure& f) {
        code = f.code;
        report(reportFd, f.what());
    } catch (const Error& e) {
        // The snapshot refused a value or a definition: the file holds what Jet would not store.
        code = e.number() == err::DatabaseExists || e.number() == err::NotOpenable ? kReaderWriteFailed : kReaderDamaged;
        report(reportFd, e.what());
    } catch (const std::exception& e) {
        code = kReaderDamaged;
        report(reportFd, e.what());
    }
    return code;
}
