#pragma once

// Inside the engine: the full sort of a sorted result's keys in the background (see Dynaset).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/internal.h"

namespace engine::detail {

/// The full sort of a sorted statement's keys, run on a read-only connection of its own in a
/// thread of its own: one sort as the storage engine does it, while the window goes on answering
/// and takes the keys as they come.
struct SortWorker {
    Connection conn;
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::int64_t> ready;  ///< keys sorted, not taken yet
    bool done = false;
    std::optional<Error> failure;

    /// Opens `file` read-only and starts running `sql` (its first column the key) at once.
    SortWorker(const std::string& file, const std::string& sql, const std::string& context);
    /// Interrupts the sort and waits for the thread.
    ~SortWorker();

private:
    void run(const std::string& sql, const std::string& context);
};

}  // namespace engine::detail
