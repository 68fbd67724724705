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
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/file_hold.h"
#include "engine/jet/reader_protocol.h"

namespace engine::jet {

namespace fs = std::filesystem;

namespace {

// Bumped whenever the reader writes snapshots differently, so that old ones are not reused.
constexpr const char* kSnapshotFormat = "s6";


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

}  // namespace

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

namespace {

std::chrono::milliseconds timeBound(std::uintmax_t size) {
    if (const char* env = std::getenv(kTimeoutEnv); env && *env) {
        const long ms = std::strtol(env, nullptr, 10);
        if (ms > 0) return std::chrono::milliseconds(ms);
    }
    // 20 s, and 2 s more for each MiB: far beyond what a sound file needs.
    return std::chrono::milliseconds(20000 + static_cast<long long>(size / (1024 * 1024)) * 2000);
}

}  // namespace

bool processAlive(const std::string& pidText) {
    char* end = nullptr;
    const long pid = std::strtol(pidText.c_str(), &end, 10);
    if (end == pidText.c_str() || *end != '\0' || pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Runs the reader under limits. Everything the child does between fork and exec is async-signal-safe.
ReaderOutcome runReader(const fs::path& reader, const std::vector<std::string>& args, const std::string& jetPath, std::uintmax_t size,
                        const ReaderLines& onLine) {
    const auto bound = timeBound(size);
    const rlim_t memory = static_cast<rlim_t>(1024ULL * 1024 * 1024 + size * 16);
    const rlim_t fileSize = static_cast<rlim_t>(256ULL * 1024 * 1024 + size * 8);
    const rlim_t cpu = static_cast<rlim_t>(std::chrono::duration_cast<std::chrono::seconds>(bound).count() + 1);
    std::string r = reader.string();
    std::vector<std::string> owned = args;
    std::vector<char*> argv{r.data()};
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string noStart = "The Jet file '" + jetPath + "' cannot be read: no reader process could be started.";
    int pipeFd[2], linesFd[2] = {-1, -1};
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) throw Error(err::NotOpenable, noStart);
    if (onLine && ::pipe2(linesFd, O_CLOEXEC) != 0) {
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        throw Error(err::NotOpenable, noStart);
    }
    auto closeAll = [&] {
        for (int fd : {pipeFd[0], pipeFd[1], linesFd[0], linesFd[1]})
            if (fd >= 0) ::close(fd);
    };
    const rlimit as{memory, memory}, core{0, 0}, cpuLimit{cpu, cpu + 1}, fsize{fileSize, fileSize};
    // The child borrows this process's memory until its exec (vfork), so nothing is copied: fork
    // copies the page tables of the whole program, and each page the program writes before the
    // exec costs a fault. The child makes system calls only, with every signal held back until
    // it has dropped the program's handlers, which must not run on the borrowed memory (as
    // posix_spawn does it; posix_spawn itself cannot set the limits). The sanitizers watch
    // signal handlers and memory in ways a borrowed process must not touch: their build forks.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
#ifndef TW_SANITIZED
    const pid_t pid = ::vfork();
#else
    const pid_t pid = ::fork();
#endif
    if (pid < 0) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        closeAll();
        throw Error(err::NotOpenable, noStart);
    }
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction sa {};
            if (::sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_IGN && sa.sa_handler != SIG_DFL) {
                sa.sa_handler = SIG_DFL;
                sa.sa_flags = 0;
                ::sigaction(sig, &sa, nullptr);
            }
        }
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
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
        ::dup2(linesFd[1] >= 0 ? linesFd[1] : devNull, 1);
        ::dup2(pipeFd[1], 2);
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(pipeFd[1]);
    if (linesFd[1] >= 0) ::close(linesFd[1]);

    ReaderOutcome o;
    std::string pending;  // the reader's lines, up to the last whole one
    auto readLines = [&]() -> bool {
        char buf[4096];
        const ssize_t n = ::read(linesFd[0], buf, sizeof buf);
        if (n <= 0) return n < 0 && errno == EINTR;
        pending.append(buf, static_cast<size_t>(n));
        size_t from = 0;
        for (size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1) {
            const std::string line = pending.substr(from, nl - from);
            if (!o.cancelled && !onLine(&line)) o.cancelled = true;
        }
        pending.erase(0, from);
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The reader's end is seen at once through a pidfd; without one (old kernels) by looking again
    // every half millisecond.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool open = true, linesOpen = linesFd[0] >= 0, exited = false;
    auto lastTick = std::chrono::steady_clock::now();
    while (!exited) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (left <= 0 || o.cancelled) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &o.status, 0);
            o.timedOut = !o.cancelled;
            break;
        }
        // A caller that listens is asked at least every tenth of a second whether to go on.
        if (onLine && now - lastTick >= std::chrono::milliseconds(100)) {
            lastTick = now;
            if (!onLine(nullptr)) {
                o.cancelled = true;
                continue;
            }
        }
        pollfd p[3] = {{open ? pipeFd[0] : -1, POLLIN, 0}, {pidFd, POLLIN, 0}, {linesOpen ? linesFd[0] : -1, POLLIN, 0}};
        int wait = pidFd >= 0 ? static_cast<int>(std::min<long long>(left, 1000)) : open ? 1 : 0;
        if (onLine) wait = std::min(wait, 100);
        if (::poll(p, 3, wait) > 0) {
            if (p[0].revents & (POLLIN | POLLHUP)) {
                char buf[512];
                const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
                if (n > 0 && o.message.size() < 2048) o.message.append(buf, static_cast<size_t>(n));
                if (n == 0) open = false;
            }
            if (p[2].revents & (POLLIN | POLLHUP)) linesOpen = readLines();
        }
        if (pidFd < 0 && !open) ::usleep(500);
        const pid_t w = ::waitpid(pid, &o.status, WNOHANG);
        exited = w == pid;
    }
    // What the reader wrote before it ended is still in the pipe.
    while (exited && linesOpen && !o.cancelled) linesOpen = readLines();
    if (pidFd >= 0) ::close(pidFd);
    ::close(pipeFd[0]);
    if (linesFd[0] >= 0) ::close(linesFd[0]);
    while (!o.message.empty() && (o.message.back() == '\n' || o.message.back() == '\r')) o.message.pop_back();
    if (const auto nl = o.message.rfind('\n'); nl != std::string::npos) o.message.erase(0, nl + 1);
    if (!o.message.empty() && o.message.back() == '.') o.message.pop_back();
    return o;
}

bool readerSucceeded(const ReaderOutcome& o) { return !o.timedOut && !o.cancelled && WIFEXITED(o.status) && WEXITSTATUS(o.status) == kReaderOk; }

[[noreturn]] void raiseReaderFailure(const ReaderOutcome& o, const std::string& jetPath, const std::string& written) {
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
        throw Error(3026, "The file '" + jetPath + "' cannot be read: " + written + " could not be written" + why + ".");
    case 127:
        throw Error(3170, "Jet files cannot be read: the reader program could not be started (opening '" + jetPath + "').");
    default:
        throw Error(err::UnrecognizedFormat, damaged + (o.message.empty() ? "." : " (" + o.message + ")."));
    }
}

namespace {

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


// The cache keeps, beside each file's snapshot, "<format>-<key>-.source": the Jet file's path, so
// that a snapshot can be told from one whose file is gone or changed, and, in its time stamp, when
// the snapshot was last used, so that the least recently used go first when the cache is too big.
constexpr const char* kSourceSuffix = ".source";
constexpr std::uintmax_t kDefaultCacheLimit = 256ULL * 1024 * 1024;

fs::path sourceNote(const fs::path& folder, const std::string& prefix) { return folder / (prefix + kSourceSuffix); }

void writeSource(const fs::path& folder, const std::string& prefix, const std::string& jetPath) {
    const fs::path note = sourceNote(folder, prefix), tmp = folder / ("tmp-" + std::to_string(::getpid()) + "-" + prefix + kSourceSuffix);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << jetPath;
        if (!out) return;  // without its note the snapshot is only pruned sooner
    }
    std::error_code ec;
    fs::rename(tmp, note, ec);
    if (ec) fs::remove(tmp, ec);
}

void noteUse(const fs::path& folder, const std::string& prefix) {
    ::utimensat(AT_FDCWD, sourceNote(folder, prefix).c_str(), nullptr, 0);
}

std::uintmax_t cacheLimit() {
    if (const char* env = std::getenv(kCacheLimitEnv); env && *env) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(env, &end, 10);
        if (end != env && *end == '\0') return n;
    }
    return kDefaultCacheLimit;
}

// A snapshot's name: "<format>-<key>-<size>-<mtime>-<hash>.sqlite".
struct SnapshotName {
    std::string format, key;
    std::uintmax_t size = 0;
    long long mtime = 0;
};

std::optional<SnapshotName> parseSnapshotName(const std::string& n) {
    if (n.size() < 7 || n.compare(n.size() - 7, 7, ".sqlite") != 0) return std::nullopt;
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t dash; (dash = n.find('-', from)) != std::string::npos; from = dash + 1) parts.push_back(n.substr(from, dash - from));
    if (parts.size() != 4 || parts[1].size() != 16) return std::nullopt;
    SnapshotName s;
    s.format = parts[0];
    s.key = parts[1];
    try {
        s.size = std::stoull(parts[2]);
        s.mtime = std::stoll(parts[3]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return s;
}

// Removes what the cache holds for no use: snapshots of older formats, of files that are gone or
// changed since, of earlier states of a file, and the scratch files of readers that died; then the
// least recently used snapshots until the rest fit in `limit` bytes. `keep` (the snapshot just
// made) stays whatever its size. Snapshots still open elsewhere keep working: only their names go.
void pruneCache(const fs::path& folder, const fs::path& keep, std::uintmax_t limit) {
    struct Kept {
        fs::path path;
        std::uintmax_t bytes = 0;
        std::int64_t lastUse = 0;
    };
    std::error_code ec;
    std::map<std::string, fs::path> notes;  // key -> note
    std::vector<std::pair<fs::path, SnapshotName>> snapshots;
    for (auto& e : fs::directory_iterator(folder, ec)) {
        const fs::path p = e.path();
        const std::string n = p.filename().string();
        if (n.rfind("tmp-", 0) == 0) {
            const auto dash = n.find('-', 4);
            if (dash != std::string::npos && !processAlive(n.substr(4, dash - 4))) fs::remove(p, ec);
        } else if (n.size() > std::strlen(kSourceSuffix) && n.compare(n.size() - std::strlen(kSourceSuffix), std::string::npos, kSourceSuffix) == 0) {
            const auto dash = n.find('-');
            if (dash != std::string::npos) notes[n.substr(0, n.size() - std::strlen(kSourceSuffix))] = p;
        } else if (auto s = parseSnapshotName(n)) {
            snapshots.emplace_back(p, *s);
        }
    }
    std::vector<Kept> kept;
    std::set<std::string> live;
    for (auto& [p, s] : snapshots) {
        const std::string prefix = s.format + "-" + s.key + "-";
        bool useful = p == keep;
        std::int64_t lastUse = 0;
        if (!useful && s.format == kSnapshotFormat) {
            if (auto it = notes.find(prefix); it != notes.end()) {
                std::ifstream in(it->second, std::ios::binary);
                const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                struct stat st {};
                useful = !source.empty() && ::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                         static_cast<std::uintmax_t>(st.st_size) == s.size &&
                         static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec == s.mtime &&
                         hex16(fnv1a(source)) == s.key;
                struct stat note {};
                if (::stat(it->second.c_str(), &note) == 0) lastUse = static_cast<std::int64_t>(note.st_mtim.tv_sec) * 1000000000LL + note.st_mtim.tv_nsec;
            }
        }
        if (!useful) {
            fs::remove(p, ec);
            continue;
        }
        live.insert(prefix);
        if (p != keep) kept.push_back({p, fs::file_size(p, ec), lastUse});
    }
    for (auto& [prefix, note] : notes)
        if (!live.count(prefix)) fs::remove(note, ec);

    std::uintmax_t total = fs::file_size(keep, ec);
    if (ec) total = 0;
    for (auto& k : kept) total += k.bytes;
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; });
    for (auto& k : kept) {
        if (total <= limit) break;
        fs::remove(k.path, ec);
        total -= k.bytes;
        const auto s = parseSnapshotName(k.path.filename().string());
        if (s) fs::remove(sourceNote(folder, s->format + "-" + s->key + "-"), ec);
    }
}

}  // namespace

bool readHead(const std::string& path, char (&head)[32], long& got) {
    // A file a database of ours has open is read through the descriptor already held on it:
    // closing one of our own would take the storage engine's locks on it with it.
    if (detail::readHeldFile(path, head, sizeof head, got)) return true;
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
    if (auto cached = cachedSnapshot(folder, stem)) {
        noteUse(folder, prefix);
        return cached->string();
    }

    const fs::path reader = readerProgram(path);
    static std::atomic<unsigned> counter{0};
    const fs::path tmp = folder / ("tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sqlite");
    fs::remove(tmp, ec);
    const ReaderOutcome o = runReader(reader, {path, tmp.string()}, path, size);
    if (!readerSucceeded(o)) {
        fs::remove(tmp, ec);
        fs::remove(tmp.string() + "-journal", ec);
        raiseReaderFailure(o, path, "its snapshot in '" + folder.string() + "'");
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
    writeSource(folder, prefix, absolute.string());
    pruneCache(folder, target, cacheLimit());
    return target.string();
}

}  // namespace engine::jet
