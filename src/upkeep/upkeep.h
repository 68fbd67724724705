#pragma once

// Compaction and repair of a data file, step by step, without a window: the Repair page asks the
// operator and hands the rest to Upkeep, which reports through the registry's reporter.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "database/registry.h"
#include "database/reporter.h"

namespace upkeep {

/// What the steps need of the screen besides the status line.
class Screen {
public:
    virtual ~Screen() = default;
    /// Shows the hourglass pointer.
    virtual void setHourglass() = 0;
    /// Puts the pointer back to normal.
    virtual void setDefaultPointer() = 0;
    /// Lets the window repaint while engine work runs (often, during long work).
    virtual void keepAlive() = 0;
    /// Offers the operator a way to stop the work now running (true), or takes it away (false).
    virtual void offerCancel(bool) {}
    /// True once the operator asked for the offered stop.
    virtual bool cancelRequested() { return false; }
    /// Shows how far the work has come (the same text goes to the status line).
    virtual void showProgress(const std::string&) {}
};

/// The scratch file of a compaction: the folder part of `databasePath` (up to and including its
/// last "/" or "\", nothing when it has none) followed by "TEMP.MDB".
std::string scratchPathFor(const std::string& databasePath);

/// A file size for the operator: "812 bytes", "14.2 KB", "3.5 MB", "1.2 GB".
std::string sizeText(long long bytes);

/// How much a compaction saved: "1.2 MB saved (5.0 MB down to 3.8 MB)", or "no space saved
/// (5.0 MB)" when the copy is no smaller.
std::string savedText(long long before, long long after);

/// The compaction and repair steps after the operator said Yes.
class Upkeep {
public:
    /// All three must outlive the object.
    Upkeep(database::Registry& registry, database::Reporter& reporter, Screen& screen);

    /// Compacts `path` through its scratch file (scratchPathFor): closes the database, shows the
    /// hourglass and each step's status, has the engine write the compacted copy, then renames
    /// the copy over the data file in one step, so that the data file is at every moment either
    /// the old one or the whole compacted one. The last status says how much space was saved.
    /// An existing scratch file stops the compaction and is left alone. Failures are reported
    /// with the label "CompactDatabase " + path; the data file is then as it was. True when the
    /// compacted file is in place.
    bool compact(const std::string& path);

    /// Repairs `path`: closes the database, shows the hourglass, "Repair: <path>..." and at the
    /// end "Finished... " with what the repair did. What could not be saved, and any failure, is
    /// reported with the label "RepairDatabase " + path. True when the file is sound afterwards
    /// and nothing was lost. While it runs the screen offers a Cancel; a cancelled repair leaves
    /// the file as it was and says so on the status line ("Repair: <path>... cancelled: ...").
    bool repair(const std::string& path);

private:
    void closeDatabase(const std::string& path);
    /// Runs `work` on a thread of its own and keeps the window alive meanwhile; every half
    /// second `progress` may give a status text to show. Rethrows what `work` threw.
    void runAside(const std::function<void()>& work, const std::function<std::optional<std::string>()>& progress,
                  std::atomic<bool>* cancel = nullptr);

    database::Registry& registry_;
    database::Reporter& reporter_;
    Screen& screen_;
};

}  // namespace upkeep
