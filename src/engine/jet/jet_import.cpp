#include "engine/jet_import.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/error.h"
#include "engine/internal.h"
#include "engine/jet/jet_reader.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) out.push_back(line.substr(from, tab - from));
    out.push_back(line.substr(from));
    return out;
}

// The reader names what it left behind by short words; the report uses the operator's.
std::string kindName(const std::string& kind) {
    if (kind == "default") return "default value";
    if (kind == "rule") return "validation rule";
    return kind;
}

}  // namespace

std::string ImportReport::text(size_t maxLines) const {
    if (cancelled) return "The import was stopped; no data file was made.\n";
    std::vector<std::string> lines{"Brought over:"};
    if (brought.empty()) lines.push_back("  nothing");
    for (auto& i : brought) lines.push_back("  " + i.kind + " " + i.name + (i.kind == "query" ? "" : ": " + i.detail));
    if (!left.empty()) lines.push_back("Not brought over:");
    for (auto& i : left) lines.push_back("  " + i.kind + " " + i.name + ": " + i.detail);
    std::string out;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (maxLines && n + 1 == maxLines && lines.size() > maxLines) {
            out += "  ... and " + std::to_string(lines.size() - n) + " lines more\n";
            break;
        }
        out += lines[n] + "\n";
    }
    return out;
}

ImportReport importJetFile(const std::string& jetPath, const std::string& target, ImportProgress* progress) {
    std::error_code ec;
    if (target.empty()) throw Error(err::NotOpenable, "The data file to import '" + jetPath + "' into needs a file name.");
    if (fs::exists(fs::symlink_status(target, ec))) throw Error(err::DatabaseExists, "Database '" + target + "' already exists.");
    const fs::path parent = fs::path(target).parent_path().empty() ? fs::path(".") : fs::path(target).parent_path();
    if (!fs::is_directory(parent, ec))
        throw Error(err::NotOpenable, "'" + parent.string() + "' is not a valid path: the folder of '" + target + "' does not exist.");
    struct stat st {};
    if (::stat(jetPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw Error(err::FileNotFound, "Could not find the file '" + jetPath + "'.");
    if (!jet::isJetFile(jetPath))
        throw Error(err::UnrecognizedFormat, "The file '" + jetPath + "' is not a Jet file: only Jet files (.mdb, .accdb) can be imported.");
    const fs::path reader = jet::readerProgram(jetPath);

    // The reader writes a scratch file beside the target, which takes the target's name only when
    // it is whole and on the disk.
    static std::atomic<unsigned> counter{0};
    const fs::path scratch = parent / ("." + fs::path(target).filename().string() + ".import-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    auto removeScratch = [&] {
        fs::remove(scratch, ec);
        fs::remove(scratch.string() + "-journal", ec);
    };
    removeScratch();
    // Scratch files of imports into the same name that a killed program left behind.
    const std::string leftPrefix = "." + fs::path(target).filename().string() + ".import-";
    for (auto& e : fs::directory_iterator(parent, ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(leftPrefix, 0) != 0) continue;
        const std::string rest = n.substr(leftPrefix.size());
        if (const auto dash = rest.find('-'); dash != std::string::npos && !jet::processAlive(rest.substr(0, dash))) fs::remove(e.path(), ec);
    }

    ImportReport report;
    std::string table;
    int position = 0, tables = 0;
    long long rows = 0;
    bool synced = false;
    auto onLine = [&](const std::string* line) {
        if (line) {
            const auto f = fieldsOf(*line);
            if (f[0] == "written" && f.size() == 1 && !synced) {
                // The file is whole: its sync overlaps the reader's end, and the file still
                // takes the target's name only when the reader ends well.
                detail::syncPath(scratch.string());
                synced = true;
            } else if (f[0] == "table" && f.size() == 4) {
                position = std::atoi(f[1].c_str());
                tables = std::atoi(f[2].c_str());
                table = f[3];
                rows = 0;
            } else if (f[0] == "rows" && f.size() == 2) {
                rows = std::atoll(f[1].c_str());
            } else if ((f[0] == "kept" || f[0] == "lost") && f.size() == 4) {
                // The reader's messages name the scratch file; the operator knows the target.
                std::string detail = f[3];
                replaceAll(detail, scratch.string(), target);
                (f[0] == "kept" ? report.brought : report.left).push_back({kindName(f[1]), f[2], detail});
            }
        }
        return !progress || progress->onProgress(table, position, tables, rows);
    };
    const jet::ReaderOutcome o = jet::runReader(reader, {"--import", jetPath, scratch.string()}, jetPath, static_cast<std::uintmax_t>(st.st_size), onLine);
    if (!jet::readerSucceeded(o)) {
        removeScratch();
        // An interrupt (Ctrl+C) reaches the reader too, which then ends on its signal: the
        // operator asked to stop, so it is a stop, not a damaged file.
        if (o.cancelled || (progress && !progress->onProgress(table, position, tables, rows))) {
            ImportReport stopped;
            stopped.cancelled = true;
            return stopped;
        }
        jet::ReaderOutcome named = o;
        replaceAll(named.message, scratch.string(), target);
        jet::raiseReaderFailure(named, jetPath, "the new data file '" + target + "'");
    }
    if (!synced) detail::syncPath(scratch.string());
    // Never over a file that appeared meanwhile.
    if (::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        const int e = errno;
        removeScratch();
        if (e == EEXIST) throw Error(err::DatabaseExists, "Database '" + target + "' already exists.");
        throw Error(3026, "The import of '" + jetPath + "' could not make the data file '" + target + "': " + std::strerror(e) + ".");
    }
    detail::syncPath(parent.string());
    return report;
}

}  // namespace engine
