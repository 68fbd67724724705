#pragma once

// Reading Jet database files (.mdb, .accdb), read-only. Internal to the engine: the engine opens
// a Jet file through a read-only SQLite snapshot of it, so every reading path (table lists, fields,
// indexes, queries, recordsets, links) is the one it uses for its own data files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace engine::jet {

/// The first bytes of the file at `path` (up to 32), read without blocking; false when it cannot
/// be opened or is no regular file (a named pipe, a device), so that nothing ever waits on one.
bool readHead(const std::string& path, char (&head)[32], long& got);

/// True when the file starts with a Jet or ACE database header.
bool isJetFile(const std::string& path);

/// A read-only SQLite snapshot of the Jet file at `path`: its tables, fields, indexes, stored
/// queries and links, in the engine's own layout (metadata tables included). Made in a separate,
/// time- and memory-bounded process, cached while the Jet file is unchanged. Raises engine::Error
/// (3343 not readable / damaged, 3031 encrypted, 3024 missing).
std::string snapshotFor(const std::string& path);

/// The Jet version of the file ("3.0", "4.0", ...), read from its header.
std::string versionOf(const std::string& path);

/// The reader program: named by TABWRIGHT_JET_READER, else beside the running program, else in
/// the build tree; 3170 when there is none (`jetPath` names the file for the message).
std::filesystem::path readerProgram(const std::string& jetPath);

/// True when a process of that id (decimal text) runs: scratch files named by a process's id are
/// left alone while it lives.
bool processAlive(const std::string& pidText);

/// How a run of the reader ended.
struct ReaderOutcome {
    bool timedOut = false;
    bool cancelled = false;  ///< stopped because the caller asked
    int status = 0;          ///< as waitpid gives it
    std::string message;     ///< the reader's last line on stderr
};

/// Called with each line the reader writes to its standard output, and with nullptr at least every
/// tenth of a second; returning false stops the reader at once.
using ReaderLines = std::function<bool(const std::string* line)>;

/// Runs the reader with `args` under the limits of time, memory and written bytes fitting a Jet
/// file of `size` bytes, killing it when the time is up. Its stdout goes to `onLine` when set.
ReaderOutcome runReader(const std::filesystem::path& reader, const std::vector<std::string>& args, const std::string& jetPath,
                        std::uintmax_t size, const ReaderLines& onLine = nullptr);

/// True when the reader finished its work.
bool readerSucceeded(const ReaderOutcome& o);

/// Raises the error for a reader that did not finish: damaged (3343), encrypted (3031), not
/// startable (3170), or `written` (what it was writing) could not be written (3026).
[[noreturn]] void raiseReaderFailure(const ReaderOutcome& o, const std::string& jetPath, const std::string& written);

}  // namespace engine::jet
