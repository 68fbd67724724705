#include "engine/repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <set>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/internal.h"
#include "engine/jet/jet_reader.h"
#include "engine/sqlite.h"

namespace engine {

using namespace detail;
namespace fs = std::filesystem;

namespace {

using RowId = std::int64_t;
constexpr RowId kFirstRowId = std::numeric_limits<RowId>::min();
constexpr RowId kLastRowId = std::numeric_limits<RowId>::max();

// The index named by an integrity_check line that only says an index disagrees with its table;
// nullopt for any other line (a damaged page, a broken field rule).
std::optional<std::string> wrongIndex(const std::string& line) {
    static const std::regex re(R"(^(?:row \d+ missing from index|wrong # of entries in index|non-unique entry in index) (.+)$)");
    std::smatch m;
    if (std::regex_match(line, m, re)) return m[1].str();
    return std::nullopt;
}

std::string withThousands(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

struct SchemaEntry {
    std::string type, name, table, sql;
};

// Lets a long statement on `c` (the file's check, an index rebuilt in place) end as soon as the
// repair is cancelled; SQLite then undoes what the statement did.
void stopWhenCancelled(Connection& c, const std::atomic<bool>* cancel) {
    if (!cancel) return;
    sqlite3_progress_handler(
        c.get(), 10000, [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
        const_cast<void*>(static_cast<const void*>(cancel)));
}

std::string repairPrefix(const std::string& path) { return "." + fs::path(path).filename().string() + ".repair-"; }

// The scratch file beside the damaged one, so that the rename into its place stays in one folder;
// made here, empty, with the data file's permissions.
std::string freshPathFor(const std::string& path) {
    const fs::path p(path);
    for (int n = 0;; ++n) {
        fs::path candidate = p.parent_path() / (repairPrefix(path) + std::to_string(::getpid()) + (n ? "-" + std::to_string(n) : ""));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(candidate, ec))) continue;
        createScratch(candidate.string(), path, false);
        return candidate.string();
    }
}

// Removes the scratch copies and journals that earlier repairs of `path` left when they were
// stopped: only ours are named so, and while the file is held no repair of it runs elsewhere.
void removeRepairLeftovers(const std::string& path, RepairReport& report) {
    const fs::path folder = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
    static const std::regex tail(R"(^\d+(-\d+)?(-journal)?$)");
    const std::string prefix = repairPrefix(path);
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 && std::regex_match(name.substr(prefix.size()), tail) &&
            it->is_regular_file(ec))
            found.push_back(it->path());
    }
    for (const fs::path& f : found) {
        const auto size = fs::file_size(f, ec);
        if (fs::remove(f, ec)) {
            ++report.leftoversRemoved;
            report.leftoverBytes += ec ? 0 : static_cast<long long>(size);
        }
    }
}

/// Writes what can be read of one damaged file into a fresh one.
class Salvage {
public:
    Salvage(Connection& damaged, const std::string& path, RepairReport& report, const RepairProgress& progress, const std::atomic<bool>* cancel)
        : old_(damaged), path_(path), report_(report), progress_(progress), cancel_(cancel) {
        // Seeks for the far side of damaged runs, for the whole file: each run costs at most two
        // strides of 64 seeks, and no file holds more damaged runs than it has pages.
        std::error_code ec;
        const auto bytes = fs::file_size(path, ec);
        budget_ = 256 * (static_cast<long long>(ec ? 0 : bytes / 512) + 64);
    }

    /// Builds the fresh file and returns its path; the caller puts it in place.
    std::string run() {
        // A file cut short claims more pages than it has; SQLite reads such a file only with this
        // set. Nothing is ever written to the damaged file.
        old_.exec("PRAGMA writable_schema = ON", path_);
        readSchema();
        fresh_ = freshPathFor(path_);
        try {
            build();
        } catch (...) {
            discard();
            throw;
        }
        return fresh_;
    }

    void discard() {
        out_.close();
        std::error_code ec;
        fs::remove(fresh_, ec);
        fs::remove(fresh_ + "-journal", ec);
    }

private:
    void readSchema() {
        // Row by row, so that a damaged page of the schema itself costs only what it holds.
        try {
            Statement st(old_.get(), "SELECT type, name, tbl_name, sql FROM main.sqlite_master", path_);
            while (st.step()) schema_.push_back({st.text(0), st.text(1), st.text(2), st.isNull(3) ? "" : st.text(3)});
        } catch (const Error& e) {
            if (!isDamage(e)) throw;
            if (schema_.empty())
                throw Error(err::CorruptFile, "The file '" + path_ + "' could not be repaired: the list of its tables cannot be read (" + e.description() + ").");
            report_.lost.push_back("part of the list of tables could not be read; the tables it named are not in the repaired file");
        }
    }

    std::string pragma(const char* name, const std::string& fallback) {
        try {
            Statement st(old_.get(), std::string("PRAGMA main.") + name, path_);
            if (st.step()) return st.text(0);
        } catch (const Error& e) {
            if (!isDamage(e)) throw;
        }
        return fallback;
    }

    void build() {
        out_ = Connection(fresh_, false, true);
        stopWhenCancelled(out_, cancel_);
        // What is read from the damaged file makes objects in this one file and nothing else.
        sqlite3_limit(out_.get(), SQLITE_LIMIT_ATTACHED, 0);
        sqlite3_db_config(out_.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        // The encoding and page size must be chosen before the first table exists.
        out_.exec("PRAGMA encoding = " + quoteText(pragma("encoding", "UTF-8")));
        out_.exec("PRAGMA page_size = " + std::to_string(std::stoll(pragma("page_size", "4096"))));
        out_.exec("PRAGMA user_version = " + std::to_string(std::stoll(pragma("user_version", "0"))));
        out_.exec("PRAGMA application_id = " + std::to_string(std::stoll(pragma("application_id", "0"))));
        // The file is flushed once, whole, before it replaces the damaged one.
        out_.exec("PRAGMA synchronous = OFF");
        out_.exec("BEGIN");

        std::vector<std::string> tables;
        bool hasSequence = false;
        for (const SchemaEntry& e : schema_) {
            if (e.type != "table") continue;
            if (e.name == "sqlite_sequence") {
                hasSequence = true;
                continue;
            }
            if (e.name.rfind("sqlite_", 0) == 0) continue;  // statistics: rebuilt by ANALYZE when wanted
            if (create(e)) tables.push_back(e.name);
        }
        // Indexes before rows, so that their rules (unique keys) are kept row by row.
        for (const SchemaEntry& e : schema_)
            if (e.type == "index" && !e.sql.empty()) create(e);
        for (const std::string& t : tables) copyRows(t);
        if (hasSequence) copySequence();
        // Triggers last, so that copying rows does not fire them.
        for (const char* kind : {"view", "trigger"})
            for (const SchemaEntry& e : schema_)
                if (e.type == kind && !e.sql.empty()) create(e);
        out_.exec("COMMIT");

        std::vector<std::string> left = integrityProblems(out_);
        if (!left.empty())
            throw Error(err::CorruptFile, "The file '" + path_ + "' could not be repaired: the rebuilt copy fails its own check (" + left.front() + ").");
        out_.close();
    }

    // What a schema entry may do when it is made again: the one CREATE of its own kind and name,
    // and the writes to SQLite's own tables that come with it. Anything else hidden in the text
    // (a second statement, an ATTACH, a write to a table) is refused before it runs.
    struct CreateRule {
        int action = 0;
        std::string name, table;
        int made = 0;         ///< CREATEs of the entry's own object in the statement
        std::string refused;  ///< what the text tried besides
    };

    static bool named(const char* a, const std::string& b) { return a && sqlite3_stricmp(a, b.c_str()) == 0; }

    static int authorizeCreate(void* rule, int action, const char* a1, const char* a2, const char* schema, const char*) {
        auto& r = *static_cast<CreateRule*>(rule);
        const bool inMain = !schema || std::strcmp(schema, "main") == 0;
        switch (action) {
        case SQLITE_READ:
        case SQLITE_SELECT:
        case SQLITE_FUNCTION:
            return SQLITE_OK;
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            if (inMain && (named(a1, "sqlite_master") || named(a1, "sqlite_schema") || named(a1, "sqlite_sequence"))) return SQLITE_OK;
            break;
        case SQLITE_CREATE_TABLE:
            // A table with an AutoNumber field makes SQLite's table of counters along with it.
            if (inMain && named(a1, "sqlite_sequence")) return SQLITE_OK;
            [[fallthrough]];
        case SQLITE_CREATE_INDEX:
            // A table's PRIMARY KEY and UNIQUE constraints bring SQLite's own indexes with them.
            if (action == SQLITE_CREATE_INDEX && r.action == SQLITE_CREATE_TABLE && inMain && a1 && named(a2, r.name) &&
                sqlite3_strnicmp(a1, "sqlite_autoindex_", 17) == 0)
                return SQLITE_OK;
            [[fallthrough]];
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_TRIGGER: {
            const bool onTable = action == SQLITE_CREATE_INDEX || action == SQLITE_CREATE_TRIGGER;
            if (action == r.action && inMain && named(a1, r.name) && (!onTable || named(a2, r.table))) {
                ++r.made;
                return SQLITE_OK;
            }
            if (r.refused.empty()) r.refused = std::string("it makes another object, '") + (a1 ? a1 : "") + "'";
            return SQLITE_DENY;
        }
        case SQLITE_REINDEX:
            // Making an index fills it from the table's rows.
            if (r.action == SQLITE_CREATE_INDEX && inMain && named(a1, r.name)) return SQLITE_OK;
            break;
        case SQLITE_ATTACH:
            if (r.refused.empty()) r.refused = std::string("it attaches the file '") + (a1 ? a1 : "") + "'";
            return SQLITE_DENY;
        default:
            break;
        }
        if (r.refused.empty()) r.refused = std::string("it does more than make its object") + (a1 ? std::string(": it acts on '") + a1 + "'" : "");
        return SQLITE_DENY;
    }

    static int createAction(const std::string& type) {
        if (type == "table") return SQLITE_CREATE_TABLE;
        if (type == "index") return SQLITE_CREATE_INDEX;
        if (type == "view") return SQLITE_CREATE_VIEW;
        if (type == "trigger") return SQLITE_CREATE_TRIGGER;
        return 0;
    }

    // The reason a schema entry's text is not the one CREATE of its own object, or "" when it is.
    std::string prepareCreate(const SchemaEntry& e, Statement& made) {
        CreateRule rule{createAction(e.type), e.name, e.table, 0, {}};
        if (!rule.action) return "it is of an unknown kind '" + e.type + "'";
        sqlite3_set_authorizer(out_.get(), authorizeCreate, &rule);
        struct Off {
            sqlite3* db;
            ~Off() { sqlite3_set_authorizer(db, nullptr, nullptr); }
        } off{out_.get()};
        const char* tail = nullptr;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(out_.get(), e.sql.c_str(), static_cast<int>(e.sql.size()), &st, &tail);
        made = Statement();
        if (rc != SQLITE_OK) return rule.refused.empty() ? std::string(sqlite3_errmsg(out_.get())) : rule.refused;
        made.adopt(out_.get(), st, fresh_);
        if (rule.made != 1) return rule.refused.empty() ? "it does not make the " + e.type + " '" + e.name + "'" : rule.refused;
        // Only blanks, semicolons and comments may follow: the rest is never run, only looked at.
        const char* end = e.sql.c_str() + e.sql.size();
        while (tail && tail < end) {
            sqlite3_stmt* more = nullptr;
            const char* next = nullptr;
            rc = sqlite3_prepare_v2(out_.get(), tail, static_cast<int>(end - tail), &more, &next);
            sqlite3_finalize(more);
            if (rc != SQLITE_OK || more) return "it holds more than one statement";
            if (next == tail) break;
            tail = next;
        }
        return {};
    }

    bool create(const SchemaEntry& e) {
        Statement made;
        const std::string wrong = prepareCreate(e, made);
        if (!wrong.empty()) {
            made = Statement();
            report_.lost.push_back(e.type + " " + e.name + ": left out, its definition in the file is not one CREATE of that " + e.type + " (" + wrong + ")");
            return false;
        }
        try {
            made.run();
            return true;
        } catch (const Error& err) {
            report_.lost.push_back(e.type + " " + e.name + ": could not be made again (" + err.description() + ")");
            return false;
        }
    }

    std::vector<std::string> columnsOf(const std::string& table) {
        std::vector<std::string> cols;
        Statement st(out_.get(), "SELECT name FROM pragma_table_info(?1, 'main')", fresh_);
        st.bind(1, table);
        while (st.step()) cols.push_back(st.text(0));
        return cols;
    }

    // Whether a seek to `from` gets through the table's pages, and the first row id it finds there
    // (none when no row follows). Every seek counts against the salvage's budget.
    struct Probe {
        bool readable;
        std::optional<RowId> found;
    };
    Probe probe(Statement& seek, RowId from) {
        checkCancelled();
        if (--budget_ < 0) return {false, std::nullopt};
        seek.reset();
        seek.bind(1, from);
        try {
            // A row id below the one asked for comes from a damaged page: no way on from there.
            if (seek.step()) return seek.integer(0) >= from ? Probe{true, seek.integer(0)} : Probe{false, std::nullopt};
            return {true, std::nullopt};
        } catch (const Error& e) {
            if (!isDamage(e)) throw;
            return {false, std::nullopt};
        }
    }

    // A scan that broke at `from` resumes strictly after it, at the first row id a seek reaches
    // again: leaf pages hold runs of consecutive row ids, so stepping out in doubling strides finds
    // the far side of the damaged run, and halving back finds its edge. The row the seek finds
    // there is where the scan goes on, so that no row id in between is tried one by one. Nothing
    // when no seek gets through, or the salvage has spent what it may.
    // The row a seek from `at` finds, when the table's pages agree on it: a seek from that row
    // itself must find it again. A damaged leaf may name a row id far beyond its own, which a
    // seek from there (led by the sound pages above it) does not find.
    // The row before it, found from its own leaf, must lie before `at` too: a damaged leaf that
    // names a row of a sound one further on would leap over the rows in between.
    std::optional<RowId> rowFrom(Statement& seek, RowId at) {
        const Probe p = probe(seek, at);
        if (!p.readable || !p.found) return std::nullopt;
        if (*p.found == at) return p.found;
        const Probe again = probe(seek, *p.found);
        if (!again.readable || again.found != p.found) return std::nullopt;
        if (before_ && --budget_ >= 0) {
            before_->reset();
            before_->bind(1, *p.found);
            try {
                if (before_->step() && before_->integer(0) >= at) return std::nullopt;
            } catch (const Error& e) {
                if (!isDamage(e)) throw;  // the leaf before is the damaged one: nothing to go by
            }
        }
        return p.found;
    }

    // Whether a row the scan read is the row a lookup of its id finds, value for value: a damaged
    // leaf can hold what looks like a row, with the id of a row kept whole elsewhere or of none.
    static bool sameRow(Statement& scan, Statement& lookup, RowId id) {
        lookup.reset();
        lookup.bind(1, id);
        try {
            if (!lookup.step()) return false;
        } catch (const Error& e) {
            if (!isDamage(e)) throw;
            return false;
        }
        for (int i = 0; i < scan.columns(); ++i) {
            sqlite3_value* a = sqlite3_column_value(scan.get(), i);
            sqlite3_value* b = sqlite3_column_value(lookup.get(), i);
            const int type = sqlite3_value_type(a);
            if (type != sqlite3_value_type(b)) return false;
            switch (type) {
            case SQLITE_INTEGER:
                if (sqlite3_value_int64(a) != sqlite3_value_int64(b)) return false;
                break;
            case SQLITE_FLOAT: {
                const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
                if (std::memcmp(&x, &y, sizeof x) != 0) return false;
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const int n = sqlite3_value_bytes(a);
                if (n != sqlite3_value_bytes(b)) return false;
                if (n > 0 && std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b), static_cast<size_t>(n)) != 0) return false;
                break;
            }
            default:
                break;
            }
        }
        return true;
    }

    std::optional<RowId> resumePoint(Statement& seek, RowId from) {
        // Row ids are mostly small and positive: strides from far below zero would leap over them,
        // so the ids below zero are searched on their own first.
        if (from < -1) {
            if (const std::optional<RowId> below = resumeWithin(seek, from, -1)) return below;
            from = -1;
        }
        return resumeWithin(seek, from, kLastRowId);
    }

    std::optional<RowId> resumeWithin(Statement& seek, RowId from, RowId limit) {
        if (from >= limit) return std::nullopt;
        RowId bad = from, good = 0;
        std::optional<RowId> found;
        // A damaged page may also claim that no row follows; a row found further out says
        // otherwise, so the strides go on to the end of the row ids before the table is done.
        for (__int128 stride = 1; budget_ > 0; stride *= 2) {
            const __int128 wide = static_cast<__int128>(from) + stride;
            const RowId at = wide > limit ? limit : static_cast<RowId>(wide);
            if (const std::optional<RowId> row = rowFrom(seek, at)) {
                good = at;
                found = row;
                break;
            }
            bad = at;
            if (at == limit) break;
        }
        if (!found) return std::nullopt;
        while (good - bad > 1 && budget_ > 0) {
            const RowId mid = bad + (good - bad) / 2;
            const std::optional<RowId> row = rowFrom(seek, mid);
            // In a sound table a seek from further back finds the same row or an earlier one; any
            // other answer comes from a damaged page.
            if (row && *row <= *found) {
                good = mid;
                found = row;
            } else {
                bad = mid;
            }
        }
        return *found;
    }

    void checkCancelled() const {
        if (cancel_ && cancel_->load())
            throw Error(err::Cancelled, "The repair of '" + path_ + "' was cancelled; the file is as it was.");
    }

    void copyRows(const std::string& table) {
        const std::vector<std::string> cols = columnsOf(table);
        std::string list = "rowid", params = "?1";
        for (size_t i = 0; i < cols.size(); ++i) {
            list += ", " + quoteId(cols[i]);
            params += ", ?" + std::to_string(i + 2);
        }
        const std::string src = "main." + quoteId(table) + " NOT INDEXED";
        // NOT INDEXED: rows come from the table's own pages, never from an index that may be wrong.
        Statement scan(old_.get(), "SELECT " + list + " FROM " + src + " WHERE rowid >= ?1 ORDER BY rowid", path_ + ", table " + table);
        Statement seek(old_.get(), "SELECT rowid FROM " + src + " WHERE rowid >= ?1 ORDER BY rowid LIMIT 1", path_ + ", table " + table);
        Statement before(old_.get(), "SELECT rowid FROM " + src + " WHERE rowid < ?1 ORDER BY rowid DESC LIMIT 1", path_ + ", table " + table);
        Statement lookup(old_.get(), "SELECT " + list + " FROM " + src + " WHERE rowid = ?1", path_ + ", table " + table);
        before_ = &before;
        struct Forget {
            Statement*& s;
            ~Forget() { s = nullptr; }
        } forget{before_};
        Statement insert(out_.get(), "INSERT INTO main." + quoteId(table) + " (" + list + ") VALUES (" + params + ")", fresh_ + ", table " + table);

        long long saved = 0, refused = 0;
        std::optional<RowId> lastRead;
        // A damaged run of rows is reported once, from the last row read before it to the first
        // row read after it, however many seeks it took to get past.
        bool inRun = false;
        std::optional<RowId> runAfter;
        auto closeRun = [&](std::optional<RowId> nextRead) {
            if (!inRun) return;
            inRun = false;
            const std::string after = runAfter ? "after id " + std::to_string(*runAfter) : "before the first readable one";
            if (nextRead)
                report_.lost.push_back("table " + table + ": the rows " + after + " up to id " + std::to_string(*nextRead - 1) + " could not be read");
            else
                report_.lost.push_back("table " + table + ": " + (runAfter ? "the rows " + after + " could not be read" : "no row could be read"));
        };
        RowId next = kFirstRowId;
        for (;;) {
            scan.reset();
            scan.bind(1, next);
            bool broke = false;
            int writeFailure = SQLITE_OK;
            try {
                while (scan.step()) {
                    const RowId id = scan.integer(0);
                    // Row ids only grow along a table; one that does not comes from a damaged page.
                    if (id < next || !sameRow(scan, lookup, id)) {
                        broke = true;
                        break;
                    }
                    for (int i = 0; i < scan.columns(); ++i) sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(scan.get(), i));
                    const int rc = sqlite3_step(insert.get());
                    sqlite3_reset(insert.get());
                    if (rc == SQLITE_DONE) ++saved;
                    else if ((rc & 0xff) == SQLITE_CONSTRAINT) ++refused;
                    else {
                        writeFailure = rc;
                        break;
                    }
                    closeRun(id);
                    lastRead = id;
                    if ((saved + refused) % 2000 == 0) {
                        checkCancelled();
                        if (progress_) progress_(table, saved);
                    }
                    if (id == kLastRowId) break;
                    next = id + 1;
                }
            } catch (const Error& e) {
                if (!isDamage(e)) throw;
                broke = true;
            }
            // A failure to write the fresh file is no damage of the old one: it ends the repair.
            if (writeFailure != SQLITE_OK) raiseSqlite(out_.get(), writeFailure, fresh_ + ", table " + table);
            if (!broke) break;
            if (!inRun) {
                inRun = true;
                runAfter = lastRead;
            }
            if (progress_) progress_(table, saved);
            // Strictly after the point that failed: every round moves on, so the salvage ends.
            const std::optional<RowId> resume = resumePoint(seek, next);
            if (!resume) break;
            next = *resume;
        }
        closeRun(std::nullopt);
        if (budget_ <= 0) report_.lost.push_back("table " + table + ": the search for readable rows stopped at the bound set by the file's size");
        if (refused > 0)
            report_.lost.push_back("table " + table + ": " + withThousands(refused) + " row(s) read from damaged pages break the table's rules and were left out");
        report_.rowsSaved += saved;
        if (progress_) progress_(table, saved);
    }

    void copySequence() {
        out_.exec("DELETE FROM main.sqlite_sequence");
        Statement insert(out_.get(), "INSERT INTO main.sqlite_sequence (name, seq) VALUES (?1, ?2)", fresh_);
        try {
            Statement st(old_.get(), "SELECT name, seq FROM main.sqlite_sequence", path_);
            while (st.step()) {
                insert.reset();
                insert.bind(1, st.text(0)).bind(2, st.integer(1));
                insert.run();
            }
        } catch (const Error& e) {
            if (!isDamage(e)) throw;
            report_.lost.push_back("the counters of the AutoNumber fields could not all be read");
        }
    }

    Connection& old_;
    std::string path_;
    RepairReport& report_;
    const RepairProgress& progress_;
    const std::atomic<bool>* cancel_;
    long long budget_ = 0;
    Statement* before_ = nullptr;  ///< the table being saved: the row before a given one
    std::vector<SchemaEntry> schema_;
    std::string fresh_;
    Connection out_;
};

}  // namespace

std::vector<std::string> detail::integrityProblems(Connection& c) {
    std::vector<std::string> problems;
    try {
        Statement st(c.get(), "PRAGMA main.integrity_check", c.path());
        while (st.step()) {
            const std::string line = st.text(0);
            if (line != "ok") problems.push_back(line);
        }
    } catch (const Error& e) {
        if (!isDamage(e)) throw;
        problems.push_back(e.description());
    }
    return problems;
}


std::string RepairReport::summary() const {
    std::string s;
    switch (outcome) {
    case Outcome::Sound: s = "the file was sound"; break;
    case Outcome::IndexesRebuilt: {
        s = "rebuilt the index" + std::string(rebuiltIndexes.size() == 1 ? " " : "es ");
        for (size_t i = 0; i < rebuiltIndexes.size(); ++i) s += (i ? ", " : "") + rebuiltIndexes[i];
        break;
    }
    case Outcome::Salvaged: s = "saved " + withThousands(rowsSaved) + " rows into a fresh file"; break;
    }
    for (const std::string& line : lost) s += "; " + line;
    if (leftoversRemoved > 0)
        s += "; removed " + std::to_string(leftoversRemoved) + " scratch file(s) (" + withThousands(leftoverBytes) +
             " bytes) left beside it by earlier repairs that were stopped";
    return s;
}

std::string RepairReport::lossDescription(const std::string& path) const {
    return "The file '" + path + "' was repaired, but not all of it could be saved: " + summary() + ".";
}

RepairReport repairDatabase(const std::string& given, const RepairProgress& progress, const std::atomic<bool>* cancel) {
    // Repair works on the file itself: only one of our data files, never a Jet file; through a
    // link, on the file it leads to. No other program of ours has it open until the end.
    const ReplacementHold hold(given);
    const std::string& path = hold.file();
    RepairReport report;
    removeRepairLeftovers(path, report);
    Connection c(path, false, false);
    sqlite3_limit(c.get(), SQLITE_LIMIT_ATTACHED, 0);
    stopWhenCancelled(c, cancel);
    // A statement stopped by the cancel fails as an interruption; the operator hears of the cancel.
    auto cancelled = [&] {
        if (cancel && cancel->load()) throw Error(err::Cancelled, "The repair of '" + given + "' was cancelled; the file is as it was.");
    };
    std::vector<std::string> problems;
    try {
        problems = integrityProblems(c);
    } catch (...) {
        cancelled();
        throw;
    }
    cancelled();
    if (problems.empty()) return report;

    std::set<std::string> indexes;
    bool onlyIndexes = true;
    for (const std::string& line : problems) {
        if (auto name = wrongIndex(line)) indexes.insert(*name);
        else onlyIndexes = false;
    }
    if (onlyIndexes) {
        try {
            for (const std::string& name : indexes) c.exec("REINDEX main." + quoteId(name), path);
            problems = integrityProblems(c);
        } catch (const Error& e) {
            cancelled();
            // A unique index over rows that now repeat a key cannot be rebuilt in place.
            if (e.number() == 3260) throw;
            problems.assign(1, e.description());
        }
        if (problems.empty()) {
            report.outcome = RepairReport::Outcome::IndexesRebuilt;
            report.rebuiltIndexes.assign(indexes.begin(), indexes.end());
            return report;
        }
    }

    report.outcome = RepairReport::Outcome::Salvaged;
    Salvage salvage(c, path, report, progress, cancel);
    std::string fresh;
    try {
        fresh = salvage.run();
    } catch (...) {
        cancelled();
        throw;
    }
    c.close();
    try {
        replaceDataFile(fresh, path);
    } catch (...) {
        salvage.discard();
        throw;
    }
    return report;
}

void DBEngine::RepairDatabase(const std::string& path) {
    const RepairReport report = repairDatabase(path);
    if (!report.lost.empty())
        throw Error(err::CorruptFile, report.lossDescription(path));
}

}  // namespace engine
