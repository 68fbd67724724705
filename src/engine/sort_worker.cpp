/*
 * Runs a query on a thread of its own and passes its keys through ready in batches, guarded by m,
 * until done is set and cv wakes the waiters.
 */
#include "engine/sort_worker.h"

namespace engine::detail {

SortWorker::SortWorker(const std::string& file, const std::string& sql, const std::string& context) : conn(file, true, false) {
    sql::registerFunctions(conn.get());
    thread = std::thread([this, sql, context] { run(sql, context); });
}

SortWorker::~SortWorker() {
    // Without the interrupt, the join could last as long as the whole sort.
    sqlite3_interrupt(conn.get());
    if (thread.joinable()) thread.join();
}

void SortWorker::run(const std::string& sql, const std::string& context) {
    try {
        {
            Statement st(conn.get(), sql, context);
            std::vector<std::int64_t> batch;
            batch.reserve(8192);
            while (st.step()) {
                batch.push_back(st.integer(0));
                // Locking once per batch keeps contention low: 20,000 keys arrive as 8192, 8192
                // and a final 3616.
                if (batch.size() == 8192) {
                    std::lock_guard<std::mutex> lock(m);
                    ready.insert(ready.end(), batch.begin(), batch.end());
                    batch.clear();
                }
            }
            std::lock_guard<std::mutex> lock(m);
            ready.insert(ready.end(), batch.begin(), batch.end());
        }
        // The statement is gone, and with it the sort's read lock on the file.
        std::lock_guard<std::mutex> lock(m);
        done = true;
    } catch (const Error& e) {
        std::lock_guard<std::mutex> lock(m);
        // Stored under the same lock as done, so a reader that sees done also sees the failure.
        failure = e;
        done = true;
    }
    cv.notify_all();
}

}  // namespace engine::detail
