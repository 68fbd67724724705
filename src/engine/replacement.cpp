// Putting a fresh copy of a data file in the file's place: the hold that keeps every other program
// of ours away meanwhile, the scratch copy made with the file's permissions, and the rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/error.h"
#include "engine/file_hold.h"
#include "engine/internal.h"
#include "engine/repair.h"

namespace engine {

using namespace detail;
namespace fs = std::filesystem;

namespace detail {

constexpr const char* kCopyMark = "user.tabwright.copy-of";

void createScratch(const std::string& scratch, const std::string& dataFile, bool markAsCopy) {
    struct stat st {};
    const mode_t mode = ::stat(dataFile.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    auto refused = [&](int error) {
        if (error == EEXIST) return Error(err::DatabaseExists, "Database '" + scratch + "' already exists.");
        return Error(err::NotOpenable, "The scratch file '" + scratch + "' cannot be made: " + std::strerror(error) + ".");
    };
    // Made with the data file's mode (or less, by the umask) and set to it exactly before any byte
    // is written: at no moment is the copy more open than the file it copies. It is marked as ours,
    // so that the next compaction of the same file knows a copy left by one that was stopped; where
    // the file system keeps no such marks the copy is simply left for the operator. Made without a
    // name and given one only once marked, a copy stopped at any moment is either absent or marked.
    const std::string folder = fs::path(scratch).parent_path().empty() ? std::string(".") : fs::path(scratch).parent_path().string();
    int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, mode & 0777);
    if (fd >= 0) {
        (void)::fchmod(fd, mode);
        if (markAsCopy) (void)::fsetxattr(fd, kCopyMark, dataFile.data(), dataFile.size(), 0);
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const bool named = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, scratch.c_str(), AT_SYMLINK_FOLLOW) == 0;
        const int error = errno;
        ::close(fd);
        if (named) return;
        if (error == EEXIST) throw refused(error);
    }
    // A file system without unnamed files (or no /proc to name one through): the copy is named
    // first and marked right after.
    fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
    if (fd < 0) throw refused(errno);
    (void)::fchmod(fd, mode);
    if (markAsCopy) (void)::fsetxattr(fd, kCopyMark, dataFile.data(), dataFile.size(), 0);
    ::close(fd);
}

}  // namespace detail

namespace {

std::string resolved(const std::string& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? path : real.string();
}

}  // namespace

ReplacementHold::ReplacementHold(const std::string& path) {
    if (checkDataFile(path)) throw Error(err::ReadOnly, jetReadOnly(path));
    file_ = resolved(path);
    // No hold is had on a file system without these locks: the file is then replaced as before.
    hold_ = FileHold::take(file_, true);
}

ReplacementHold::~ReplacementHold() = default;

bool removeLeftoverCopy(const std::string& scratch, const std::string& file) {
    char mark[4096];
    const ssize_t n = ::lgetxattr(scratch.c_str(), detail::kCopyMark, mark, sizeof mark);
    if (n < 0 || std::string(mark, static_cast<size_t>(n)) != file) return false;
    std::error_code ec;
    fs::remove(scratch + "-journal", ec);
    return fs::remove(scratch, ec);
}

void replaceDataFile(const std::string& fresh, const std::string& target) {
    struct Tell {
        ~Tell() { detail::noteFileReplaced(); }  // also after a failed rename: looking again costs little
    } tell;
    std::error_code ec;
    const auto mode = fs::status(target, ec).permissions();
    if (!ec) fs::permissions(fresh, mode, ec);
    syncPath(fresh);
    fs::rename(fresh, target, ec);
    if (ec) throw Error(3043, "Could not put '" + fresh + "' in place of '" + target + "': " + ec.message() + ".");
    // The rename is only durable once the folders' entries are on disk too.
    auto folderOf = [](const std::string& p) {
        const auto folder = fs::path(p).parent_path();
        return folder.empty() ? std::string(".") : folder.string();
    };
    syncPath(folderOf(target));
    if (folderOf(fresh) != folderOf(target)) syncPath(folderOf(fresh));
}

}  // namespace engine
