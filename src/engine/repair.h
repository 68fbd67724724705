#pragma once

// Repair of a data file, with the account of what it found and did, and the one safe way to put a
// rewritten data file in place of the old one.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

/// What a repair found and did.
struct RepairReport {
    enum class Outcome {
        Sound,           ///< the file passed its check; nothing was changed
        IndexesRebuilt,  ///< only indexes were wrong; they were rebuilt in place
        Salvaged,        ///< pages were damaged; every readable row went into a fresh file
    };
    Outcome outcome = Outcome::Sound;
    /// Indexes rebuilt in place (SQLite's names).
    std::vector<std::string> rebuiltIndexes;
    /// Rows written into the fresh file (Salvaged only).
    long long rowsSaved = 0;
    /// One line per thing that could not be saved, naming the table, index or rows.
    std::vector<std::string> lost;
    /// Scratch copies (and their journals) that earlier repairs of the file left when they were
    /// stopped, removed by this one, and the bytes they took.
    int leftoversRemoved = 0;
    long long leftoverBytes = 0;

    /// A short account for the operator, such as "the file was sound" or "saved 9,950 rows into
    /// a fresh file; table R12: rows with ids 101 to 180 could not be read".
    std::string summary() const;
    /// The error text for a repair that lost something: names the file, then the summary.
    std::string lossDescription(const std::string& path) const;
};

/// A data file held for its replacement by a fresh copy of it (a compaction or a repair). The path
/// is resolved once, here: a link stays as it is and the file it leads to is the one replaced.
/// While the object lives no other program of ours has the file open: taking it raises 3045
/// ("file already in use") while one does, and one that opens it meanwhile waits until it is let
/// go, then opens the file then at the path (on a file system that keeps no locks of the kind
/// used, nothing is held). Raises what OpenDatabase would for a path that names
/// no data file (and 3027 for a Jet file or one that may not be written).
class ReplacementHold {
public:
    explicit ReplacementHold(const std::string& path);
    ~ReplacementHold();
    ReplacementHold(const ReplacementHold&) = delete;
    ReplacementHold& operator=(const ReplacementHold&) = delete;
    /// The file itself: the path as given with every link resolved.
    const std::string& file() const { return file_; }

private:
    std::string file_;
    std::shared_ptr<void> hold_;
};

/// Removes the scratch file `scratch` when an earlier compaction of the data file `file` (a
/// ReplacementHold's file, held now) made it and did not finish; a file of that name made by
/// anyone else, or for another data file, is left alone. True when it was removed.
bool removeLeftoverCopy(const std::string& scratch, const std::string& file);

/// Called now and then during a salvage with the table being saved and its rows saved so far.
/// It runs on the repairing thread.
using RepairProgress = std::function<void(const std::string& table, long long rows)>;

/// Checks the data file `path` (PRAGMA integrity_check); rebuilds the indexes found wrong; when
/// that does not make it sound, writes every row it can still read, table by table, into a fresh
/// file made with the tables' own CREATE statements (the engine's MSys tables included) and puts
/// that file in the damaged one's place (replaceDataFile). A sound file is left byte for byte as
/// it was. Raises engine::Error for a file that is missing or not a data file (nothing changes),
/// a file locked by another program, or a file so damaged that its list of tables cannot be read.
/// Once `*cancel` turns true the repair stops as soon as it can and raises 3059, leaving the file
/// as it was. The salvage always moves on past damaged pages and its search for readable rows is
/// bounded by the file's size.
RepairReport repairDatabase(const std::string& path, const RepairProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

/// Puts the complete file `fresh` in place of `target` in one step: `fresh` gets `target`'s
/// permissions, is flushed to disk and renamed over `target`, and the folder is flushed, so that
/// at every moment `target` is either the old file or the whole new one, also after a crash.
/// Both must lie in the same folder. On failure `target` is untouched and the error is raised.
void replaceDataFile(const std::string& fresh, const std::string& target);

}  // namespace engine
