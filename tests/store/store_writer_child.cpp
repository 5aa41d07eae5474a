// Writes batch after batch to the store in the folder it is started in, and
// says on its standard output which batches are committed, until it is
// killed.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/program_dir.h"
#include "store/table_store.h"
#include "tests/store/kill_test_batches.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_store_writer_child COMMIT_INTERVAL_MS\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::current_path();
    korvane::set_program_dir(folder);
    korvane::set_user_state_dir(folder / "user-state");

    std::mutex mutex;
    std::condition_variable committed_changed;
    std::uint64_t first = 0;  // the batch before the first posted here
    std::uint64_t committed = 0;
    korvane_pc::TableStore::Options options;
    options.commit_interval = std::chrono::milliseconds(std::stoi(argv[1]));
    options.on_committed = [&](std::uint64_t change) {
        const std::lock_guard lock(mutex);
        committed = change;
        // One change per batch.
        std::fputs(("committed " + std::to_string(first + change) + "\n").c_str(), stdout);
        std::fflush(stdout);
        committed_changed.notify_all();
    };
    korvane_pc::TableStore store(options);
    const korvane_pc::StoredTable table = store.wait_loaded();
    if (table.status.kind != korvane_pc::StoreStatus::Kind::Opened) {
        std::printf("status %d %s\n", static_cast<int>(table.status.kind), table.status.reason.c_str());
        std::fflush(stdout);
        return 1;
    }
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        if (table.rows[i].id == 0) first = std::stoull(std::string(table.rows[i].text(korvane_pc::RowText::Ip)));
    }
    std::fputs(("start " + std::to_string(first) + "\n").c_str(), stdout);
    std::fflush(stdout);
    for (std::uint64_t change = 1;; ++change) {
        {
            // A few batches ahead of the disk at most.
            std::unique_lock lock(mutex);
            committed_changed.wait(lock, [&] { return committed + 4 >= change; });
        }
        store.upsert_rows(korvane_pc::testing::batch_of(korvane_pc::testing::kill_test_batch(first + change)));
    }
}
