#pragma once

// Reading Jet database files (.mdb, .accdb), read-only. Internal to the engine: the engine opens
// a Jet file through a read-only SQLite snapshot of it, so every reading path (table lists, fields,
// indexes, queries, recordsets, links) is the one it uses for its own data files.

#include <string>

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

}  // namespace engine::jet
