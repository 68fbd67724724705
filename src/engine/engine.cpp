#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <string_view>

#include "engine/internal.h"
#include "engine/jet/jet_reader.h"
#include "engine/repair.h"
#include "engine/sql/translate.h"

namespace engine {

using namespace detail;
namespace fs = std::filesystem;

std::string detail::versionOf(int options) {
    const int bits = options & (dbVersion10 | dbVersion11 | dbVersion20 | dbVersion30);
    switch (bits) {
    case 0: return "3.0";
    case dbVersion10: return "1.0";
    case dbVersion11: return "1.1";
    case dbVersion20: return "2.0";
    case dbVersion30: return "3.0";
    default: throw Error(3001, "Invalid argument: more than one file format was asked for.");
    }
}

namespace {

std::shared_ptr<DatabaseImpl> openImpl(Workspace* ws, const std::string& path, bool create, const std::string& storage = "", bool readOnly = false) {
    auto d = std::make_shared<DatabaseImpl>();
    d->name = path;
    d->workspace = ws;
    // Held before SQLite opens it, so that the file opened is one no compaction of ours replaces.
    if (storage.empty() && !create) d->hold = FileHold::take(path, false);
    d->readOnlyOpen = readOnly;
    d->conn = Connection(storage.empty() ? path : storage, !storage.empty() || readOnly, create);
    if (storage.empty() && create) d->hold = FileHold::take(path, false);
    try {
        // Reading the schema makes SQLite look at the file: damage and locks show here.
        Statement probe(d->conn.get(), "SELECT count(*) FROM main.sqlite_master", path);
        probe.step();
    } catch (const Error& e) {
        if (e.number() == err::CorruptFile)
            throw Error(err::UnrecognizedFormat, "Unrecognized database format '" + path + "': the file is damaged or is not a data file.");
        if (e.number() == 3260)
            throw Error(err::FileLocked, "The file '" + path + "' cannot be opened: another program holds it locked.");
        throw;
    }
    sql::registerFunctions(d->conn.get());
    watchCommits(d->conn.get());
    guardCatalog(d->conn.get());
    d->noteIdentity();
    d->refresh(true);
    if (d->findTable(kMetaDb, false)) {
        Statement v(d->conn.get(), "SELECT Value FROM main.\"MSysDb\" WHERE Property='Version'", path);
        if (v.step() && !v.text(0).empty()) d->version = v.text(0);
    }
    return d;
}

}  // namespace

namespace detail {

// Checks that `path` names a readable data file before SQLite sees it, so that each kind of bad
// path gets its own message and no file is ever created or changed by a failed open.
// Returns true for a Jet file, which the engine reads through a snapshot and never writes.
bool checkDataFile(const std::string& path) {
    if (path.empty()) throw Error(err::FileNotFound, "Could not find the file '': no file name was given.");
    std::error_code ec;
    const fs::path p(path);
    const auto parent = p.parent_path();
    const auto st = fs::status(p, ec);
    if (!fs::exists(st)) {
        if (!parent.empty() && !fs::is_directory(parent, ec))
            throw Error(err::NotOpenable, "'" + parent.string() + "' is not a valid path: the folder of '" + path + "' does not exist.");
        if (fs::is_symlink(fs::symlink_status(p, ec)))
            throw Error(err::NotOpenable, "'" + path + "' is a link that leads nowhere.");
        throw Error(err::FileNotFound, "Could not find the file '" + path + "'.");
    }
    if (fs::is_directory(st)) throw Error(err::NotOpenable, "'" + path + "' is a folder, not a data file.");
    requireRegularFile(path, "data file");
    char head[32] = {};
    long got = 0;
    if (!jet::readHead(path, head, got)) throw Error(err::FileLocked, "The file '" + path + "' cannot be opened: there is no permission to read it.");
    if (got >= 16 && std::memcmp(head, "SQLite format 3", 16) == 0) return false;
    if (jet::isJetFile(path)) return true;
    throw Error(err::UnrecognizedFormat, "Unrecognized database format '" + path + "': the file is " +
                                             (got == 0 ? std::string("empty") : std::string("not a data file")) + ".");
}

void requireRegularFile(const std::string& path, const std::string& what) {
    // A named pipe, a device or a socket would make the open or the first read wait for ever.
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (ec || !fs::exists(st) || fs::is_regular_file(st)) return;
    const char* kind = fs::is_fifo(st) ? "a named pipe" : fs::is_directory(st) ? "a folder" : fs::is_socket(st) ? "a socket" : "a device";
    throw Error(err::NotOpenable, "'" + path + "' is " + kind + ", not a " + what + ": only a regular file can be opened.");
}

std::string jetReadOnly(const std::string& path) {
    return "The file '" + path + "' is a Jet database file, opened read-only: it is never changed here. "
           "To work on its data, copy its tables into a data file (Data page) and work on the copy.";
}

bool syncToDisk = true;

void syncPath(const std::string& path) {
    if (!syncToDisk) return;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string storagePath(const std::string& path) {
    return jet::isJetFile(path) ? jet::snapshotFor(path) : path;
}
}  // namespace detail

// ---- Databases ----

int Databases::Count() const { return static_cast<int>(w_->open_.size()); }

Database Databases::Item(int index) const {
    if (index < 0 || index >= Count())
        throw Error(err::ItemNotFound, "Item not found in this collection: there is no open database number " + std::to_string(index) + ".");
    return Database(w_->open_[static_cast<size_t>(index)]);
}

Database Databases::Item(const std::string& name) const {
    for (auto& d : w_->open_)
        if (d->name == name) return Database(d);
    throw Error(err::ItemNotFound, "Item not found in this collection: the database '" + name + "' is not open.");
}

// ---- Workspace ----

Database Workspace::OpenDatabase(const std::string& path, bool readOnly) {
    std::shared_ptr<DatabaseImpl> d;
    if (checkDataFile(path)) {
        d = openImpl(this, path, false, jet::snapshotFor(path));
        d->version = jet::versionOf(path);
        d->readOnlyReason = jetReadOnly(path);
    } else {
        d = openImpl(this, path, false, "", readOnly);
        if (readOnly) d->readOnlyReason = "The file '" + path + "' is open here for reading only: it cannot be changed through this object.";
    }
    open_.push_back(d);
    return Database(d);
}

namespace {

// ";LANGID=0x<4 hex digits>;CP=<digits>;COUNTRY=<digits>", then nothing or ";" and more on the same
// line; letters in either case. Checked by hand: a regular expression costs more to build than a
// small data file does to make, and the Jet reader makes one for every file it reads.
bool validLocale(std::string_view s) {
    auto word = [&](std::string_view w) {
        if (s.size() < w.size()) return false;
        for (size_t i = 0; i < w.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(w[i]))) return false;
        s.remove_prefix(w.size());
        return true;
    };
    auto digits = [&](bool hex, size_t exactly) {
        size_t n = 0;
        while (n < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[n])) : std::isdigit(static_cast<unsigned char>(s[n])))) ++n;
        if (n == 0 || (exactly && n != exactly)) return false;
        s.remove_prefix(n);
        return true;
    };
    if (!word(";LANGID=0x") || !digits(true, 4) || !word(";CP=") || !digits(false, 0) || !word(";COUNTRY=") || !digits(false, 0)) return false;
    return s.empty() || (s[0] == ';' && s.find_first_of("\r\n") == std::string_view::npos);
}

}  // namespace

Database Workspace::CreateDatabase(const std::string& path, const std::string& locale, int options) {
    std::error_code ec;
    if (path.empty()) throw Error(err::NotOpenable, "A new database needs a file name.");
    if (fs::exists(fs::symlink_status(path, ec))) throw Error(err::DatabaseExists, "Database '" + path + "' already exists.");
    const auto parent = fs::path(path).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec))
        throw Error(err::NotOpenable, "'" + parent.string() + "' is not a valid path: the folder of '" + path + "' does not exist.");
    // As Jet does, say that the folder takes no new file, rather than the storage library's
    // "unable to open database file" after it tried.
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw Error(err::NotOpenable, "'" + folder + "' is a read-only folder: the new database '" + path +
                                          "' cannot be made there. Choose a folder you may write to.");
    if (!validLocale(locale)) throw Error(err::BadLocale, "Invalid locale '" + locale + "' for the new database '" + path + "'.");
    const std::string version = versionOf(options);

    std::shared_ptr<DatabaseImpl> d;
    try {
        d = openImpl(this, path, true);
        // A rollback journal guards nothing while the file is made: a crash in the middle leaves
        // no data file either way. Without one the first commit costs one sync, not three; the
        // folder is synced so that the new file's name lasts too.
        d->conn.exec("PRAGMA main.journal_mode=OFF", path);
        Transaction tx(d->conn);
        writeNewFileLayout(d->conn, options, locale, path);
        tx.commit();
        d->hasMeta = true;
        d->changed();
        d->conn.exec("PRAGMA main.journal_mode=DELETE", path);
        syncPath(parent.empty() ? std::string(".") : parent.string());
        d->version = version;
        d->refresh(true);
    } catch (...) {
        // Nothing half-made stays behind.
        if (d) d->conn.close();
        fs::remove(path, ec);
        fs::remove(path + "-journal", ec);
        throw;
    }
    open_.push_back(d);
    return Database(d);
}

// ---- DBEngine ----

DBEngine& DBEngine::instance() {
    static DBEngine engine;
    return engine;
}

Workspace& DBEngine::Workspaces(int index) {
    if (index != 0) throw Error(err::ItemNotFound, "Item not found in this collection: there is no workspace number " + std::to_string(index) + ".");
    return default_;
}

std::string DBEngine::ReadOnlyReason(const std::string& path) const {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return std::string();
    return jet::isJetFile(path) ? jetReadOnly(path) : std::string();
}

void DBEngine::CompactDatabase(const std::string& source, const std::string& destination) {
    std::error_code ec;
    if (destination.empty()) throw Error(err::NotOpenable, "The compacted copy of '" + source + "' needs a file name.");
    if (fs::exists(fs::symlink_status(destination, ec))) throw Error(err::DatabaseExists, "Database '" + destination + "' already exists.");
    const bool jetSource = checkDataFile(source);
    const auto parent = fs::path(destination).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec))
        throw Error(err::NotOpenable, "'" + parent.string() + "' is not a valid path for the compacted copy '" + destination + "'.");
    if (jetSource) throw Error(err::ReadOnly, jetReadOnly(source));
    // Jet compacts only a file nobody else has open: a commit of another program between the copy
    // and its use would be lost.
    const ReplacementHold hold(source);
    createScratch(destination, hold.file(), true);
    try {
        // Read-write, though nothing is written: SQLite copies faster from a connection opened so.
        Connection c(hold.file(), false, false);
        Statement st(c.get(), "VACUUM INTO ?1", "compacting '" + source + "' into '" + destination + "'");
        st.bind(1, destination);
        st.run();
    } catch (...) {
        fs::remove(destination, ec);
        throw;
    }
    // The copy is about to replace the data file: it must be on disk, not only in the cache.
    syncPath(destination);
}

}  // namespace engine
