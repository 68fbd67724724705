#include "csv/csv_export.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace csv {

namespace {

constexpr long long kStepRows = 4096;
constexpr size_t kFlushBytes = 1 << 20;

void flush(std::string& buffer, std::FILE* out, const std::string& where) {
    if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size())
        throw engine::Error(3026, "The CSV text cannot be written to " + where + ": " + std::strerror(errno) + ".");
    buffer.clear();
}

Outcome write(engine::Database& db, const std::string& statement, std::FILE* out, Progress* progress, long long total,
              const std::string& where, const engine::ParameterValues& parameters) {
    Outcome outcome;
    engine::Recordset rs = db.OpenRecordset(statement, parameters);
    engine::Fields fields = rs.GetFields();
    const int n = fields.Count();
    std::string buffer;
    buffer.reserve(kFlushBytes + 4096);
    for (int i = 0; i < n; ++i) {
        if (i) buffer += ',';
        appendField(buffer, fields.Item(i).Name());
    }
    buffer += "\r\n";
    for (; !rs.Eof(); rs.MoveNext()) {
        for (int i = 0; i < n; ++i) {
            if (i) buffer += ',';
            appendValue(buffer, rs.GetValue(i));
        }
        buffer += "\r\n";
        if (buffer.size() >= kFlushBytes) flush(buffer, out, where);
        if (++outcome.rows % kStepRows == 0 && progress && !progress->step(outcome.rows, total)) {
            outcome.cancelled = true;
            rs.Close();
            return outcome;
        }
    }
    rs.Close();
    flush(buffer, out, where);
    if (std::fflush(out) != 0) throw engine::Error(3026, "The CSV text cannot be written to " + where + ": " + std::strerror(errno) + ".");
    if (progress) progress->step(outcome.rows, total);
    return outcome;
}

}  // namespace

Outcome writeCsv(engine::Database& db, const std::string& statement, std::FILE* out, Progress* progress, long long total,
                 const engine::ParameterValues& parameters) {
    return write(db, statement, out, progress, total, "the output", parameters);
}

namespace {

[[noreturn]] void cannotWrite(const std::string& path, const std::string& why) {
    throw engine::Error(3026, "The file '" + path + "' cannot be written: " + why + ".");
}

/// The file being written, not yet under its name. Where the file system allows it the file has no
/// name at all until it is complete (O_TMPFILE), so that nothing is left behind even when the
/// program is killed; elsewhere it has a hidden name in the same folder, removed on failure.
class PendingFile {
public:
    explicit PendingFile(const std::string& path) : path_(path) {
        const std::filesystem::path target(path);
        folder_ = target.parent_path().empty() ? "." : target.parent_path().string();
        partial_ = (std::filesystem::path(folder_) / ("." + target.filename().string() + ".partial-" + std::to_string(::getpid()))).string();
        int fd = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        anonymous_ = fd >= 0;
        if (!anonymous_) fd = ::open(partial_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 || !(file_ = ::fdopen(fd, "wb"))) {
            const std::string why = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            if (!anonymous_) ::unlink(partial_.c_str());
            cannotWrite(path, why);
        }
    }
    ~PendingFile() {
        if (file_) std::fclose(file_);
        if (!anonymous_ && !kept_) ::unlink(partial_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    std::FILE* file() const { return file_; }

    /// Puts the complete file in place under its name (replacing a file of that name).
    void keep() {
        if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) cannotWrite(path_, std::strerror(errno));
        if (anonymous_) {
            // A fresh name takes the file at once; an existing one is replaced by a rename, which
            // needs a name of the file's own first.
            const std::string self = "/proc/self/fd/" + std::to_string(::fileno(file_));
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                kept_ = true;
            } else if (errno == EEXIST) {
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, partial_.c_str(), AT_SYMLINK_FOLLOW) != 0)
                    cannotWrite(path_, std::strerror(errno));
                anonymous_ = false;  // from here on the hidden name is ours to remove on failure
            } else {
                cannotWrite(path_, std::strerror(errno));
            }
        }
        if (!kept_) {
            if (::rename(partial_.c_str(), path_.c_str()) != 0) cannotWrite(path_, std::strerror(errno));
            kept_ = true;
        }
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0) cannotWrite(path_, std::strerror(errno));
        // The new name itself on the disk, so that a power cut keeps the file.
        const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

private:
    std::string path_, folder_, partial_;
    std::FILE* file_ = nullptr;
    bool anonymous_ = false, kept_ = false;
};

}  // namespace

Outcome saveCsv(engine::Database& db, const std::string& statement, const std::string& path, Progress* progress, long long total,
                const engine::ParameterValues& parameters) {
    PendingFile pending(path);
    const Outcome outcome = write(db, statement, pending.file(), progress, total, "'" + path + "'", parameters);
    if (!outcome.cancelled) pending.keep();
    return outcome;
}

}  // namespace csv
