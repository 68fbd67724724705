#pragma once

// What the Jet reader process and the engine agree on: its command line is
//   tabwright-jet-reader <jet file> <snapshot to write>
//   tabwright-jet-reader --import <jet file> <data file to write>
// and its exit status says how it ended. On failure it writes one line for the operator to stderr.
// An import also writes lines to stdout, fields apart by tabs:
//   table <n> <of> <name>       it starts the n-th user table
//   rows <count>                rows of that table so far (every 4096, and at its end)
//   kept <kind> <name> <what>   brought over: table (rows, fields, indexes), query (its SQL), link
//   lost <kind> <name> <why>    left behind: default, rule (the expression), query, link (why)
//   written                     the new file is committed and closed: the program may sync it
//                               while the reader ends (it is renamed only if the reader succeeds)

namespace engine::jet {

enum ReaderExit : int {
    kReaderOk = 0,
    kReaderUsage = 1,      ///< wrong command line
    kReaderDamaged = 2,    ///< the file is not a readable Jet file
    kReaderEncrypted = 3,  ///< the file is encrypted
    kReaderWriteFailed = 4 ///< the snapshot could not be written (disk full, no permission)
};

/// Environment variable naming the reader executable (tests, installs outside the build tree).
inline constexpr const char* kReaderEnv = "TABWRIGHT_JET_READER";
/// Environment variable overriding the size limit of the snapshot cache, in bytes (tests).
inline constexpr const char* kCacheLimitEnv = "TABWRIGHT_JET_CACHE_BYTES";
/// Environment variable overriding the time bound of one read, in milliseconds (tests).
inline constexpr const char* kTimeoutEnv = "TABWRIGHT_JET_TIMEOUT_MS";

}  // namespace engine::jet
