#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/row_batch.h"

namespace korvane_pc {

namespace store_detail {
class StoreDatabase;
}

// What opening the store found, for the window to say once.
struct StoreStatus {
    enum class Kind : std::uint8_t {
        // The file was read (or made afresh).
        Opened,
        // The file could not be read (not a database, damaged, or written by
        // a later version): it is kept as korvane_pc.db.bak and the store
        // starts empty.
        KeptUnreadable,
        // No file could be opened or made: nothing is saved this run.
        Unavailable,
    };
    Kind kind = Kind::Opened;
    // The file in use, or the one that could not be opened.
    std::filesystem::path file;
    // Where the unreadable file went (KeptUnreadable).
    std::filesystem::path backup;
    // The program's folder could not be written, so the file is in the
    // per-user folder.
    bool in_fallback_folder = false;
    // Stored passwords that could not be unsealed (the file came from
    // another Windows account or machine): those rows come back without.
    std::size_t passwords_lost = 0;
    // Why, in a few words (English, as the system gives it); empty when fine.
    std::string reason;
};

// Everything read back at start.
struct StoredTable {
    StoreStatus status;
    // Every row, in the table's order.
    RowBatch rows;
    // The window's own values (the List tab's text, say).
    std::map<std::string, std::string> keys;
};

// The table kept in korvane_pc.db beside the program, or in the per-user
// folder when the program's folder cannot be written. One thread of its own
// holds the one SQLite connection; callers on any thread post changes, which
// are applied in order, one transaction per batch of them, at most about
// every commit_interval (so a killed program loses at most the last second),
// and all of them before close() returns.
class TableStore {
public:
    struct Options {
        // Empty: the program's folder, then the per-user folder.
        std::filesystem::path folder;
        std::filesystem::path fallback_folder;
        std::chrono::milliseconds commit_interval{250};
        // Called on the store's thread after each commit with the number of
        // the last change it holds (the numbers the posting calls return),
        // before a flush() waiting on that commit returns.
        // Neither callback may wait on the store (flush, close, wait_loaded):
        // the thread that would answer is the one calling.
        std::function<void(std::uint64_t)> on_committed;
        // Called on the store's thread when a commit fails (the disk is
        // full, say); the changes are tried again with the next commit.
        std::function<void(const std::string&)> on_write_failed;
    };

    // Opens the file and reads it on the store's thread; wait_loaded() hands
    // the rows over.
    TableStore();
    explicit TableStore(Options options);
    // close().
    ~TableStore();
    TableStore(const TableStore&) = delete;
    TableStore& operator=(const TableStore&) = delete;

    // Blocks until the file has been read; the rows are handed over once,
    // later calls give the status and no rows.
    StoredTable wait_loaded();

    // Each change is numbered; the number comes back through on_committed.
    // Writes every field of each row; a row new to the store goes after all
    // rows it holds (in the batch's order), a known one keeps its place.
    std::uint64_t upsert_rows(RowBatch rows);
    std::uint64_t remove_rows(std::vector<std::uint64_t> ids);
    // The rows named come first, in this order; any others follow in the
    // order they had.
    std::uint64_t set_order(std::vector<std::uint64_t> ids);
    // Every row goes; these take their place, in this order.
    std::uint64_t replace_all(RowBatch rows);
    std::uint64_t set_key(std::string name, std::string value);
    std::uint64_t erase_key(std::string name);

    // Waits until every change posted before it is committed, without the
    // wait between commits. False when a commit failed meanwhile (or the
    // store has no file): those changes are not on disk.
    bool flush();
    // flush(), then the thread ends and the file is closed. Later changes
    // are dropped. Returns what flush() returned.
    bool close();

    // The number of the last change committed.
    std::uint64_t committed() const;

    // The file's name.
    static constexpr const char* kFileName = "korvane_pc.db";

private:
    struct Change {
        enum class Kind : std::uint8_t { Upsert, Remove, Order, ReplaceAll, SetKey, EraseKey };
        Kind kind;
        std::uint64_t number = 0;
        RowBatch rows;
        std::vector<std::uint64_t> ids;
        std::string name;
        std::string value;
    };

    std::uint64_t post(Change change);
    void run();
    // changes[first] on into the store's transaction, which the first
    // change begins; the reason when one failed (the transaction is then
    // rolled back).
    std::optional<std::string> apply(const std::vector<Change>& changes, std::size_t first);
    // The transaction made lasting; the reason when it could not be.
    std::optional<std::string> commit();

    Options options_;
    // The store's thread's alone.
    std::unique_ptr<store_detail::StoreDatabase> db_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable progress_;
    std::vector<Change> pending_;
    std::uint64_t posted_ = 0;
    std::uint64_t committed_ = 0;
    std::uint64_t flush_wanted_ = 0;
    // Commits that failed so far.
    std::uint64_t failures_ = 0;
    bool has_file_ = false;
    bool loaded_ = false;
    bool handed_over_ = false;
    bool closing_ = false;
    std::optional<StoredTable> table_;
    std::thread thread_;
};

}  // namespace korvane_pc
