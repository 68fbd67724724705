#include "upkeep/upkeep.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/repair.h"

namespace upkeep {

namespace fs = std::filesystem;

namespace {

long long sizeOf(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(n);
}

}  // namespace

std::string scratchPathFor(const std::string& databasePath) {
    const auto slash = databasePath.find_last_of("/\\");
    return (slash == std::string::npos ? std::string() : databasePath.substr(0, slash + 1)) + "TEMP.MDB";
}

std::string sizeText(long long bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes) / 1024.0;
    int u = 0;
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

std::string savedText(long long before, long long after) {
    if (after >= before) return "no space saved (" + sizeText(before) + ")";
    return sizeText(before - after) + " saved (" + sizeText(before) + " down to " + sizeText(after) + ")";
}

Upkeep::Upkeep(database::Registry& registry, database::Reporter& reporter, Screen& screen)
    : registry_(registry), reporter_(reporter), screen_(screen) {}

void Upkeep::closeDatabase(const std::string& path) {
    // A database that is not open is no error here: the file is worked on either way.
    try {
        registry_.workspace().GetDatabases().Item(path).Close();
    } catch (...) {
    }
}

void Upkeep::runAside(const std::function<void()>& work, const std::function<std::optional<std::string>()>& progress,
                      std::atomic<bool>* cancel) {
    // The engine call blocks for as long as the file is large; on its own thread it leaves the
    // window free to repaint. It touches only its own connections to the file.
    if (cancel) screen_.offerCancel(true);
    struct Withdraw {
        Screen& screen;
        bool offered;
        ~Withdraw() {
            if (offered) screen.offerCancel(false);
        }
    } withdraw{screen_, cancel != nullptr};
    std::future<void> done = std::async(std::launch::async, work);
    auto nextProgress = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (done.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) {
        screen_.keepAlive();
        if (cancel && screen_.cancelRequested()) cancel->store(true);
        if (progress && std::chrono::steady_clock::now() >= nextProgress) {
            if (auto text = progress()) {
                reporter_.ShowStatus(*text);
                screen_.showProgress(*text);
            }
            nextProgress = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        }
    }
    done.get();
}

bool Upkeep::compact(const std::string& path) {
    const std::string scratch = scratchPathFor(path);
    screen_.setHourglass();
    closeDatabase(path);
    try {
        const std::string compacting = "Compacting " + path + " in to " + scratch;
        reporter_.ShowStatus(compacting);
        // From here to the rename no other program of ours has the file open, so none can commit
        // a change to the file that the copy replaces; through a link, the file it leads to is
        // the one compacted and replaced.
        const engine::ReplacementHold hold(path);
        if (engine::removeLeftoverCopy(scratch, hold.file()))
            reporter_.ShowStatus(compacting + " - removed the copy an earlier compaction of this file left when it was stopped");
        const long long before = sizeOf(path);
        runAside([&] { engine::DBEngine::instance().CompactDatabase(hold.file(), scratch); },
                 [&]() -> std::optional<std::string> {
                     const long long written = sizeOf(scratch);
                     if (written < 0) return std::nullopt;
                     return compacting + " - " + sizeText(written) + " written";
                 });
        const long long after = sizeOf(scratch);
        // Nothing is deleted: the rename below replaces the data file in one step, so a failure or
        // a crash at any point leaves either the old file or the whole compacted one.
        reporter_.ShowStatus("Deleting: " + path);
        reporter_.ShowStatus("Renaming: " + scratch + " to be " + path);
        try {
            engine::replaceDataFile(scratch, hold.file());
        } catch (...) {
            // The data file is as it was; the copy made by this run is of no further use.
            std::error_code ec;
            fs::remove(scratch, ec);
            throw;
        }
        reporter_.ShowStatus("Finished... " + savedText(before, after));
        screen_.setDefaultPointer();
        return true;
    } catch (...) {
        database::reportCurrentError(reporter_, "CompactDatabase " + path);
        return false;
    }
}

bool Upkeep::repair(const std::string& path) {
    closeDatabase(path);
    screen_.setHourglass();
    try {
        const std::string repairing = "Repair: " + path + "...";
        reporter_.ShowStatus(repairing);
        std::mutex m;
        std::string table;
        long long rows = -1;
        engine::RepairReport report;
        std::atomic<bool> cancel{false};
        try {
            runAside(
                [&] {
                    report = engine::repairDatabase(
                        path,
                        [&](const std::string& t, long long n) {
                            std::lock_guard<std::mutex> lock(m);
                            table = t;
                            rows = n;
                        },
                        &cancel);
                },
                [&]() -> std::optional<std::string> {
                    std::lock_guard<std::mutex> lock(m);
                    if (rows < 0) return std::nullopt;
                    return repairing + " saving table " + table + ": " + std::to_string(rows) + " rows";
                },
                &cancel);
        } catch (const engine::Error& e) {
            if (e.number() != engine::err::Cancelled) throw;
            // The operator's own stop is no failure: the status line says what it left.
            reporter_.ShowStatus(repairing + " cancelled: the file is as it was");
            screen_.setDefaultPointer();
            return false;
        }
        reporter_.ShowStatus("Finished... " + report.summary());
        if (!report.lost.empty()) {
            reporter_.ShowError(report.lossDescription(path), "RepairDatabase " + path);
            return false;
        }
        screen_.setDefaultPointer();
        return true;
    } catch (...) {
        database::reportCurrentError(reporter_, "RepairDatabase " + path);
        return false;
    }
}

}  // namespace upkeep
