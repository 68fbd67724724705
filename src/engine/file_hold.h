#pragma once

// Which programs of ours have a data file open, so that a file is replaced by a fresh copy
// (compaction, repair) only while no other program of ours has it open. Internal to the engine.

#include <memory>
#include <string>

#include "engine/error.h"

namespace engine::detail {

struct FileHoldEntry;

/// This process's hold on one data file: shared while a database or attachment of ours has the
/// file open, exclusive while the file is being replaced here. Holds of one process never
/// conflict with each other (its databases follow a replacement made here); between programs, a
/// shared hold and an exclusive one exclude each other.
class FileHold {
public:
    /// Takes a hold on the file at `path`. Shared: waits up to 2 s while another program holds it
    /// exclusively, then raises 3045; made on the file that is at the path once held. Exclusive:
    /// raises 3045 at once while another program holds it at all, 3027 when the file may not be
    /// written. Returns nullptr (no hold) for a path that names no regular file (its open reports
    /// that), and on a file system that keeps no locks of this kind.
    static std::shared_ptr<FileHold> take(const std::string& path, bool exclusive);
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

private:
    FileHold(FileHoldEntry* e, bool exclusive) : entry_(e), exclusive_(exclusive) {}
    static Error inUse(const std::string& path);
    FileHoldEntry* entry_;
    bool exclusive_;
};

/// Reads up to `size` bytes from the start of the file at `path` into `buf` through the descriptor
/// this process already holds on it, setting `got` to the count read. Returns false, reading
/// nothing, when no database of this process holds the file. Whoever must read a data file that
/// may be open here reads it this way: closing a descriptor of its own on the file would drop
/// every lock the storage engine holds on it in this process.
bool readHeldFile(const std::string& path, char* buf, size_t size, long& got);

}  // namespace engine::detail
