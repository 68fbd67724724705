#include "engine/jet/jet_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/jet/reader_protocol.h"

namespace engine::jet {

namespace fs = std::filesystem;

namespace {

// Bumped whenever the reader writes snapshots differently, so that old ones are not reused.
constexpr const char* kSnapshotFormat = "s3";


std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// 16 hex digits, as the names of snapshots carry their keys and hashes.
std::string hex16(std::uint64_t v) {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
    return out;
}

// A hash of a file's bytes, read 8 at a time. Not for adversaries (the cache folder is private):
// it tells a snapshot whose pages never reached the disk from the one the reader wrote.
std::optional<std::uint64_t> contentHash(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::uint64_t h = 0x9e3779b97f4a7c15ULL, length = 0;
    std::vector<unsigned char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A short read ends mid-word only at the end of the file: the tail is padded with zeros.
        const size_t got = static_cast<size_t>(n), words = (got + 7) / 8;
        std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.begin() + static_cast<std::ptrdiff_t>(words * 8), 0);
        for (size_t i = 0; i < words; ++i) {
            std::uint64_t w;
            std::memcpy(&w, buf.data() + i * 8, 8);
            h = (h ^ w) * 0xff51afd7ed558ccdULL;
            h ^= h >> 29;
        }
        length += got;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return (h ^ length) * 0xc4ceb9fe1a85ec53ULL;
}

// Makes `dir` (and its parents) and insists that the last level is a real folder of ours that no
// one else may read or write: snapshots hold the Jet file's data.
bool privateFolder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

fs::path cacheFolder(const std::string& jetPath) {
    std::vector<fs::path> candidates;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/') candidates.push_back(fs::path(xdg) / "tabwright" / "jet-snapshots");
    else if (home && home[0] == '/') candidates.push_back(fs::path(home) / ".cache" / "tabwright" / "jet-snapshots");
    const char* tmp = std::getenv("TMPDIR");
    candidates.push_back(fs::path(tmp && tmp[0] == '/' ? tmp : "/tmp") / ("tabwright-" + std::to_string(::getuid())));
    for (auto& c : candidates)
        if (privateFolder(c)) return c;
    throw Error(err::NotOpenable, "The Jet file '" + jetPath + "' cannot be read: no private cache folder could be made for its snapshot (tried '" +
                                      candidates.front().string() + "').");
}

bool executable(const fs::path& p) { return !p.empty() && ::access(p.c_str(), X_OK) == 0 && !fs::is_directory(p); }

// The reader: named by the environment, else beside the running program, else in the build tree.
fs::path readerProgram(const std::string& jetPath) {
    if (const char* env = std::getenv(kReaderEnv); env && *env) {
        if (executable(env)) return env;
        throw Error(3170, "Jet files cannot be read: the reader program '" + std::string(env) + "' named by " + kReaderEnv +
                              " cannot be run (opening '" + jetPath + "').");
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && executable(self.parent_path() / "tabwright-jet-reader")) return self.parent_path() / "tabwright-jet-reader";
#ifdef TW_JET_READER_BUILD_PATH
    if (executable(TW_JET_READER_BUILD_PATH)) return TW_JET_READER_BUILD_PATH;
#endif
    throw Error(3170, "Jet files cannot be read: the reader program tabwright-jet-reader is not installed beside this program (opening '" +
                          jetPath + "').");
}

std::chrono::milliseconds timeBound(std::uintmax_t size) {
    if (const char* env = std::getenv(kTimeoutEnv); env && *env) {
        const long ms = std::strtol(env, nullptr, 10);
        if (ms > 0) return std::chrono::milliseconds(ms);
    }
    // 20 s, and 2 s more for each MiB: far beyond what a sound file needs.
    return std::chrono::milliseconds(20000 + static_cast<long long>(size / (1024 * 1024)) * 2000);
}

struct Outcome {
    bool timedOut = false;
    int status = 0;
    std::string message;  // the reader's line
};

// Runs the reader under limits. Everything the child does between fork and exec is async-signal-safe.
Outcome runReader(const fs::path& reader, const std::string& jetPath, const std::string& out, std::uintmax_t size) {
    const auto bound = timeBound(size);
    const rlim_t memory = static_cast<rlim_t>(1024ULL * 1024 * 1024 + size * 16);
    const rlim_t fileSize = static_cast<rlim_t>(256ULL * 1024 * 1024 + size * 8);
    const rlim_t cpu = static_cast<rlim_t>(std::chrono::duration_cast<std::chrono::seconds>(bound).count() + 1);
    std::string r = reader.string();
    std::vector<char*> argv{r.data(), const_cast<char*>(jetPath.c_str()), const_cast<char*>(out.c_str()), nullptr};

    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) throw Error(err::NotOpenable, "The Jet file '" + jetPath + "' cannot be read: no reader process could be started.");
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        throw Error(err::NotOpenable, "The Jet file '" + jetPath + "' cannot be read: no reader process could be started.");
    }
    if (pid == 0) {
        const rlimit as{memory, memory}, core{0, 0}, cpuLimit{cpu, cpu + 1}, fsize{fileSize, fileSize};
#ifndef TW_SANITIZED
        ::setrlimit(RLIMIT_AS, &as);
#else
        (void)as;
#endif
        ::setrlimit(RLIMIT_CORE, &core);
        ::setrlimit(RLIMIT_CPU, &cpuLimit);
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(pipeFd[1], 2);
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);

    Outcome o;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The reader's end is seen at once through a pidfd; without one (old kernels) by looking again
    // every half millisecond.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool open = true, exited = false;
    while (!exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &o.status, 0);
            o.timedOut = true;
            break;
        }
        pollfd p[2] = {{open ? pipeFd[0] : -1, POLLIN, 0}, {pidFd, POLLIN, 0}};
        const int wait = pidFd >= 0 ? static_cast<int>(std::min<long long>(left, 1000)) : open ? 1 : 0;
        if (::poll(p, 2, wait) > 0 && (p[0].revents & (POLLIN | POLLHUP))) {
            char buf[512];
            const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
            if (n > 0 && o.message.size() < 2048) o.message.append(buf, static_cast<size_t>(n));
            if (n == 0) open = false;
        }
        if (pidFd < 0 && !open) ::usleep(500);
        const pid_t w = ::waitpid(pid, &o.status, WNOHANG);
        exited = w == pid;
    }
    if (pidFd >= 0) ::close(pidFd);
    ::close(pipeFd[0]);
    while (!o.message.empty() && (o.message.back() == '\n' || o.message.back() == '\r')) o.message.pop_back();
    if (const auto nl = o.message.rfind('\n'); nl != std::string::npos) o.message.erase(0, nl + 1);
    if (!o.message.empty() && o.message.back() == '.') o.message.pop_back();
    return o;
}

[[noreturn]] void raiseFor(const Outcome& o, const std::string& jetPath, const fs::path& folder) {
    const std::string damaged = "The file '" + jetPath + "' cannot be read: it seems damaged";
    if (o.timedOut) throw Error(err::UnrecognizedFormat, damaged + " (reading it did not finish in time).");
    if (WIFSIGNALED(o.status)) throw Error(err::UnrecognizedFormat, damaged + " (its reader stopped on signal " + std::to_string(WTERMSIG(o.status)) + ").");
    const int code = WIFEXITED(o.status) ? WEXITSTATUS(o.status) : kReaderDamaged;
    const std::string why = o.message.empty() ? "" : ": " + o.message;
    switch (code) {
    case kReaderEncrypted:
        throw Error(3031, "The file '" + jetPath + "' is encrypted or protected by a password and cannot be read here. "
                          "Remove the encryption in the program that made it, then open it again.");
    case kReaderWriteFailed:
        throw Error(3026, "The file '" + jetPath + "' cannot be read: its snapshot could not be written in '" + folder.string() + "'" + why + ".");
    case 127:
        throw Error(3170, "Jet files cannot be read: the reader program could not be started (opening '" + jetPath + "').");
    default:
        throw Error(err::UnrecognizedFormat, damaged + (o.message.empty() ? "." : " (" + o.message + ")."));
    }
}

std::mutex snapshotMutex;

// Cached snapshots whose bytes were checked in this process, with the state the file then had.
std::set<std::string> checkedSnapshots;

std::string fileState(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return p.string() + "|" + std::to_string(st.st_ino) + "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// A cached snapshot of the file's present state ("<stem><hash>.sqlite") whose bytes still hash to
// the value in its name. One that does not (a crash lost some of its pages) is removed.
std::optional<fs::path> cachedSnapshot(const fs::path& folder, const std::string& stem) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() != stem.size() + 16 + 7 || n.rfind(stem, 0) != 0 || n.compare(n.size() - 7, 7, ".sqlite") != 0) continue;
        const std::string state = fileState(e.path());
        if (state.empty()) continue;
        if (checkedSnapshots.count(state)) return e.path();
        const auto h = contentHash(e.path());
        if (h && n.compare(stem.size(), 16, hex16(*h)) == 0) {
            checkedSnapshots.insert(state);
            return e.path();
        }
        fs::remove(e.path(), ec);
    }
    return std::nullopt;
}

}  // namespace

bool readHead(const std::string& path, char (&head)[32], long& got) {
    // Opening a named pipe for reading waits for a writer; without blocking it returns at once,
    // and the file's type is checked on what was opened, not on the name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    got = 0;
    while (ok && got < static_cast<long>(sizeof head)) {
        const ssize_t n = ::read(fd, head + got, sizeof head - static_cast<size_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    return ok;
}

bool isJetFile(const std::string& path) {
    char head[32] = {};
    long got = 0;
    if (!readHead(path, head, got) || got < 19) return false;
    return std::memcmp(head + 4, "Standard Jet DB", 15) == 0 || std::memcmp(head + 4, "Standard ACE DB", 15) == 0;
}

std::string versionOf(const std::string& path) {
    char head[32] = {};
    long got = 0;
    if (!readHead(path, head, got) || got < 21) return "3.0";
    switch (static_cast<unsigned char>(head[0x14])) {
    case 0: return "3.0";
    case 1: return "4.0";
    default: return "12.0";
    }
}

std::string snapshotFor(const std::string& path) {
    std::error_code ec;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw Error(err::FileNotFound, "Could not find the file '" + path + "'.");
    const fs::path absolute = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const std::uintmax_t size = static_cast<std::uintmax_t>(st.st_size);
    const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;

    std::lock_guard lock(snapshotMutex);
    const fs::path folder = cacheFolder(path);
    const std::string key = hex16(fnv1a(absolute.string()));
    const std::string prefix = std::string(kSnapshotFormat) + "-" + key + "-";
    const std::string stem = prefix + std::to_string(size) + "-" + std::to_string(mtime) + "-";
    if (auto cached = cachedSnapshot(folder, stem)) return cached->string();

    const fs::path reader = readerProgram(path);
    static std::atomic<unsigned> counter{0};
    const fs::path tmp = folder / ("tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sqlite");
    fs::remove(tmp, ec);
    const Outcome o = runReader(reader, path, tmp.string(), size);
    if (o.timedOut || !WIFEXITED(o.status) || WEXITSTATUS(o.status) != kReaderOk) {
        fs::remove(tmp, ec);
        fs::remove(tmp.string() + "-journal", ec);
        raiseFor(o, path, folder);
    }
    // The reader does not sync the snapshot: its hash goes in its name instead, and is checked
    // before the snapshot is used again.
    const auto hash = contentHash(tmp);
    const fs::path target = folder / (stem + hex16(hash.value_or(0)) + ".sqlite");
    if (hash) fs::rename(tmp, target, ec);
    if (!hash || ec) {
        fs::remove(tmp, ec);
        throw Error(3026, "The file '" + path + "' cannot be read: its snapshot could not be put in place in '" + folder.string() + "'.");
    }
    if (const std::string state = fileState(target); !state.empty()) checkedSnapshots.insert(state);
    // Snapshots of earlier states of the same file, in this format or an older one, are of no more use.
    const std::string sameFile = "-" + key + "-";
    for (auto& e : fs::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        const auto dash = n.find('-');
        if (n.rfind("tmp-", 0) != 0 && dash != std::string::npos && n.compare(dash, sameFile.size(), sameFile) == 0 && e.path() != target)
            fs::remove(e.path(), ec);
    }
    return target.string();
}

}  // namespace engine::jet
