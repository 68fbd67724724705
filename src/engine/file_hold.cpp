#include "engine/file_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "engine/error.h"

namespace engine::detail {

// Open-file-description locks: unlike the classic POSIX locks they belong to the open file, not to
// the process, so that they conflict between two programs but a second open of the same file
// in this process does not take them away. Each file (by device and inode) has one such open
// file here, shared by every database and attachment of this process on it.
struct FileHoldEntry {
    int fd = -1;
    bool writable = false;
    unsigned long long device = 0, inode = 0;
    int readers = 0, writers = 0;
};

namespace {

// One byte far past the bytes SQLite locks (from 1 GiB on): a lock there never meets SQLite's own,
// and a file need not be that large for a lock to be taken on it.
constexpr off_t kUseByte = 0x40000000 + 0x10000;

std::mutex registryMutex;
std::map<std::pair<unsigned long long, unsigned long long>, FileHoldEntry*> registry;

enum class Lock { Taken, Busy, Unsupported };

Lock setLock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kUseByte;
    fl.l_len = 1;
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Lock::Taken;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EACCES ? Lock::Busy : Lock::Unsupported;
    }
}

// The lock an entry's counts call for.
void settle(FileHoldEntry& e) {
    if (e.writers > 0) return;  // taken when the first writer came
    if (e.readers > 0) setLock(e.fd, F_RDLCK);
}

}  // namespace

FileHold::~FileHold() {
    std::lock_guard<std::mutex> lock(registryMutex);
    FileHoldEntry& e = *entry_;
    (exclusive_ ? e.writers : e.readers)--;
    if (e.readers > 0 || e.writers > 0) {
        settle(e);
        return;
    }
    // Closing is safe here: no database of this process has the file open any more (each holds
    // this entry while it does), so no lock SQLite took on it goes with the descriptor.
    ::close(e.fd);
    registry.erase({e.device, e.inode});
    delete entry_;
}

std::shared_ptr<FileHold> FileHold::take(const std::string& path, bool exclusive) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        struct stat ps {};
        // A file that is not there, or no regular file, is the open's to report.
        if (::stat(path.c_str(), &ps) != 0 || !S_ISREG(ps.st_mode)) return nullptr;
        const std::pair<unsigned long long, unsigned long long> key{static_cast<unsigned long long>(ps.st_dev),
                                                                   static_cast<unsigned long long>(ps.st_ino)};
        std::unique_lock<std::mutex> lock(registryMutex);
        auto found = registry.find(key);
        if (found != registry.end()) {
            FileHoldEntry& e = *found->second;
            if (exclusive && e.writers == 0) {
                if (!e.writable) throw Error(err::ReadOnly, "The file '" + path + "' cannot be replaced by a fresh copy: there is no permission to write it.");
                if (setLock(e.fd, F_WRLCK) != Lock::Taken) throw inUse(path);
            }
            (exclusive ? e.writers : e.readers)++;
            return std::shared_ptr<FileHold>(new FileHold(found->second, exclusive));
        }
        bool writable = true;
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            writable = false;
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd < 0) {
            if (exclusive) throw Error(err::FileLocked, "The file '" + path + "' cannot be opened to be replaced by a fresh copy.");
            return nullptr;
        }
        struct stat fs {};
        const bool same = ::fstat(fd, &fs) == 0 && fs.st_dev == ps.st_dev && fs.st_ino == ps.st_ino;
        if (same && exclusive && !writable) {
            ::close(fd);
            throw Error(err::ReadOnly, "The file '" + path + "' cannot be replaced by a fresh copy: there is no permission to write it.");
        }
        const Lock taken = same ? setLock(fd, exclusive ? F_WRLCK : F_RDLCK) : Lock::Busy;
        if (taken == Lock::Unsupported) {
            // A file system that keeps no such locks (some network shares): nothing can be held
            // there, and the file is opened as before.
            ::close(fd);
            return nullptr;
        }
        const bool locked = taken == Lock::Taken;
        // Still the file at the path once locked? A compaction elsewhere may have put another
        // file there while this one waited; that one is the file to open then.
        struct stat again {};
        const bool current = locked && ::stat(path.c_str(), &again) == 0 && again.st_dev == ps.st_dev && again.st_ino == ps.st_ino;
        if (current) {
            auto* e = new FileHoldEntry{fd, writable, key.first, key.second, exclusive ? 0 : 1, exclusive ? 1 : 0};
            registry[key] = e;
            return std::shared_ptr<FileHold>(new FileHold(e, exclusive));
        }
        ::close(fd);
        if (same && !locked) {
            if (exclusive) throw inUse(path);
            // Another program compacts or repairs the file: wait a little, as for a busy file.
            if (std::chrono::steady_clock::now() >= deadline)
                throw Error(err::FileInUse, "Could not use '" + path + "'; file already in use: another program is compacting or repairing it. Try again when it is done.");
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

bool readHeldFile(const std::string& path, char* buf, size_t size, long& got) {
    struct stat ps {};
    if (::stat(path.c_str(), &ps) != 0 || !S_ISREG(ps.st_mode)) return false;
    std::lock_guard<std::mutex> lock(registryMutex);
    auto found = registry.find({static_cast<unsigned long long>(ps.st_dev), static_cast<unsigned long long>(ps.st_ino)});
    if (found == registry.end()) return false;
    got = 0;
    while (got < static_cast<long>(size)) {
        const ssize_t n = ::pread(found->second->fd, buf + got, size - static_cast<size_t>(got), got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    return true;
}

Error FileHold::inUse(const std::string& path) {
    return Error(err::FileInUse, "Could not use '" + path + "'; file already in use: another program has it open. Close it there and try again.");
}

}  // namespace engine::detail
