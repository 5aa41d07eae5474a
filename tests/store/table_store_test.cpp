// The store against a real SQLite file in a folder of the test's own:
// every field read back, order and in-use kept, changes batched, files that
// cannot be read kept aside, the fallback folder, owner-only files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "store/table_store.h"
#include "tests/store/stored_rows.h"
#include "tests/support/temp_program_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace korvane_pc {
namespace {

using testing::batch_of;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::ids_of;
using testing::owned;
using testing::OwnedRow;
using testing::sample_row;
using Kind = StoreStatus::Kind;

namespace fs = std::filesystem;

// Every test has its own folder for as long as the fixture lives, and a store built with default
// options opens its file there. Tests usually write in one store, let it end, and read with
// reopen(), so what they check has been through the file.
class TableStoreTest : public ::testing::Test {
protected:
    fs::path db() const { return dir.file(TableStore::kFileName); }

    // Reads the table back in a store of its own, closed again at once.
    StoredTable reopen(TableStore::Options options = {}) {
        TableStore store(std::move(options));
        // The table is taken before the local store is destroyed, so the caller gets it with the
        // file already closed.
        return store.wait_loaded();
    }

    korvane::testing::TempProgramDir dir;
};

// Three rows that between them stretch the fields: a service row in use with every text but one
// filled, a row added by hand without login whose check failed, and one with values at the edges.
// Their order matters too, as the test compares the rows in sequence.
std::vector<OwnedRow> rows_with_every_kind_of_field() {
    OwnedRow service = sample_row(1);
    // The password holds a colon, an at sign, a space and a letter outside ASCII, so anything that
    // splits or re-encodes it on the way shows up.
    service.texts = {"10001",
                     "198.51.100.20",
                     "8080",
                     "socks5",
                     "Rotate",
                     "alice",
                     "s3:cr@t ẞ",
                     "Using",
                     "Live",
                     "OK",
                     "[Use]   [Rotate]   [Check]",
                     "203.0.113.9",
                     "",
                     "proxy",
                     "tls",
                     "socks5"};
    service.tags = 1;
    service.origin = RowOrigin::Service;
    service.paste_id = 0;
    OwnedRow manual = sample_row(2);
    manual.texts[static_cast<std::size_t>(RowText::User)] = "";
    manual.texts[static_cast<std::size_t>(RowText::Pwd)] = "";
    manual.texts[static_cast<std::size_t>(RowText::Live)] = "Die";
    manual.texts[static_cast<std::size_t>(RowText::CheckError)] =
        "proxy cần đăng nhập (407 Proxy Authentication Required)";
    manual.ping_ms = -1;
    manual.origin = RowOrigin::Manual;
    // A row written with fewer cells than eleven; texts with a NUL, a line
    // break and Vietnamese letters; the largest numbers.
    OwnedRow odd = sample_row(0xFFFFFFFFFFFFFFF0ULL);
    odd.cell_count = 3;
    // The length is given because a string built from the literal alone would stop at the NUL and
    // hold just "a".
    odd.texts[static_cast<std::size_t>(RowText::Ip)] = std::string("a\0b", 3);
    odd.texts[static_cast<std::size_t>(RowText::CheckError)] = "dòng 1\r\ndòng 2 Nguyễn";
    odd.texts[static_cast<std::size_t>(RowText::Pwd)] = std::string(5000, 'p');
    // The largest value of a signed 32-bit integer, the type of ping_ms.
    odd.ping_ms = 2147483647;
    odd.checked_at_ms = -1;
    odd.origin = RowOrigin::CsvImport;
    // Above the largest signed 64-bit integer, which is all an SQLite integer holds, as is the id
    // of this row: both have to survive the conversion to the file and back.
    odd.paste_id = 0xFFFFFFFFFFFFFFFFULL;
    return {service, manual, odd};
}

// SQL run on the file from a connection of the test's own.
void run_sql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    // Opening creates the file when it is missing, which the case with another program's database
    // relies on.
    ASSERT_EQ(sqlite3_open(korvane::path_to_utf8(file).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is set only on failure, so it is tested for null before it is streamed;
    // sqlite3_free takes a null pointer as well.
    EXPECT_EQ(code, SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(TableStoreTest, EveryFieldOfEveryRowAndEveryKeyComesBack) {
    const std::vector<OwnedRow> rows = rows_with_every_kind_of_field();
    {
        TableStore store;
        // A folder without a file is the normal first start: Opened with no rows, not an error.
        const StoredTable empty = store.wait_loaded();
        EXPECT_EQ(empty.status.kind, Kind::Opened);
        EXPECT_EQ(empty.status.file, db());
        EXPECT_FALSE(empty.status.in_fallback_folder);
        EXPECT_EQ(empty.rows.size(), 0U);
        store.upsert_rows(batch_of(rows));
        store.set_key("list_text", "127.0.0.1:41016:user16:Pw:16!x\r\n1.2.3.4:80");
        // A key with an empty value is not the same as no key: it has to be in the map after
        // reopening.
        store.set_key("empty", "");
        EXPECT_TRUE(store.close());
    }
    const StoredTable table = reopen();
    EXPECT_EQ(table.status.kind, Kind::Opened);
    EXPECT_EQ(table.status.passwords_lost, 0U);
    EXPECT_EQ(table.status.reason, "");
    // Compares position by position, so rows sorted by id or by when they were checked would fail
    // as well as altered ones.
    EXPECT_THAT(owned(table.rows), ElementsAreArray(rows));
    EXPECT_THAT(table.keys, ElementsAre(std::pair<const std::string, std::string>("empty", ""),
                                        std::pair<const std::string, std::string>(
                                            "list_text", "127.0.0.1:41016:user16:Pw:16!x\r\n1.2.3.4:80")));
}

// A sequence of changes and the order of the rows after it.
struct OrderCase {
    // Becomes the end of the test's name, so it holds only letters and digits and differs from the
    // other cases'.
    const char* name;
    // Applied to a store that already has rows 5, 3 and 9 committed in that order.
    std::function<void(TableStore&)> changes;
    std::vector<std::uint64_t> order;
};

// Sample rows in the order of the ids given. The tag changes their texts but not their ids, which
// makes a second write of a known row differ from the first.
RowBatch rows_of(std::initializer_list<std::uint64_t> ids, const std::string& tag = "") {
    std::vector<OwnedRow> rows;
    for (const std::uint64_t id : ids) rows.push_back(sample_row(id, tag));
    return batch_of(rows);
}

class TableStoreOrderTest : public TableStoreTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(TableStoreOrderTest, KeepsTheOrder) {
    {
        TableStore store;
        store.wait_loaded();
        store.upsert_rows(rows_of({5, 3, 9}));
        // Puts the starting rows in a commit of their own, so the changes of the case meet rows
        // already in the file.
        EXPECT_TRUE(store.flush());
        GetParam().changes(store);
        EXPECT_TRUE(store.close());
    }
    // Read by a new store, so the order checked is the one kept in the file.
    EXPECT_THAT(ids_of(reopen().rows), ElementsAreArray(GetParam().order));
}

INSTANTIATE_TEST_SUITE_P(Changes, TableStoreOrderTest,
                         ::testing::Values(OrderCase{"NewRowsGoAfterTheStoredOnesInTheirOrder",
                                                     [](TableStore& store) {
                                                         // The ids are lower and higher than some stored
                                                         // ones, so neither sorting by id nor putting new
                                                         // rows first would give this result.
                                                         store.upsert_rows(rows_of({1, 8}));
                                                     },
                                                     {5, 3, 9, 1, 8}},
                                           OrderCase{"AKnownRowKeepsItsPlace",
                                                     [](TableStore& store) {
                                                         // 3 and 5 are known and stay where they are although
                                                         // the batch names them in another order; only 2 is
                                                         // new and goes to the end.
                                                         store.upsert_rows(rows_of({3, 2, 5}, "again"));
                                                     },
                                                     {5, 3, 9, 2}},
                                           OrderCase{"RemovedRowsGo",
                                                     [](TableStore& store) {
                                                         // 77 was never stored: removing it does nothing and
                                                         // does not stop 3 from going.
                                                         store.remove_rows({3, 77});
                                                     },
                                                     {5, 9}},
                                           OrderCase{"TheNamedRowsComeFirstAndTheOthersKeepTheirOrder",
                                                     [](TableStore& store) {
                                                         // Makes the order 5, 3, 9, 1. Naming 9 and 1 then
                                                         // moves them to the front, and 5 and 3 follow as
                                                         // they stood.
                                                         store.upsert_rows(rows_of({1}));
                                                         store.set_order({9, 1});
                                                     },
                                                     {9, 1, 5, 3}},
                                           OrderCase{"OrderTwiceInOneCommit",
                                                     [](TableStore& store) {
                                                         store.set_order({9, 3, 5});
                                                         // Works on the result of the call before it: from 9,
                                                         // 3, 5 only 5 moves to the front, leaving 9 and 3
                                                         // behind it.
                                                         store.set_order({5});
                                                     },
                                                     {5, 9, 3}},
                                           // A removal undone: the rows come back, then to their places.
                                           OrderCase{"RemovedRowsBroughtBackToTheirPlaces",
                                                     [](TableStore& store) {
                                                         store.remove_rows({5, 3});
                                                         // The removal is committed first, so the rows are
                                                         // really gone and come back as new ones after 9.
                                                         // Only the set_order that follows gives them their
                                                         // places again.
                                                         EXPECT_TRUE(store.flush());
                                                         store.upsert_rows(rows_of({5, 3}));
                                                         store.set_order({5, 3, 9});
                                                     },
                                                     {5, 3, 9}},
                                           // A load: the service rows replaced, the user's own after them.
                                           OrderCase{"ReplaceAllTakesTheBatchOrder",
                                                     [](TableStore& store) {
                                                         // 9 was stored before but takes its place from this
                                                         // batch, between 4 and 6; 5 and 3 are not in the
                                                         // batch and go.
                                                         store.replace_all(rows_of({4, 9, 6}));
                                                         store.upsert_rows(rows_of({7}));
                                                     },
                                                     {4, 9, 6, 7}},
                                           OrderCase{"ClearedThenRefilled",
                                                     [](TableStore& store) {
                                                         // An empty batch removes every row, and the store
                                                         // goes on taking new ones.
                                                         store.replace_all({});
                                                         store.upsert_rows(rows_of({2}));
                                                     },
                                                     {2}}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             return std::string(info.param.name);
                         });

// Rows go to the file many to a statement: batches short of one, of one
// exactly and past one, each row whole and in its place.
class TableStoreBatchSizeTest : public TableStoreTest, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(TableStoreBatchSizeTest, EveryRowComesBackWholeInItsPlace) {
    const std::uint64_t count = GetParam();
    std::vector<OwnedRow> first;
    // Ids run down from count to 1, so the order written is the reverse of the order by id, and
    // rows read back sorted by id would not match.
    for (std::uint64_t i = 0; i < count; ++i) first.push_back(sample_row(count - i, "a"));
    // Every third known row written again, among as many new ones.
    std::vector<OwnedRow> second;
    std::vector<OwnedRow> expected = first;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Known and new rows are mixed in one batch. With a count of 65, i = 0, 3, ... 63 gives 22
        // rows written again among 65 new ones, 87 in the batch.
        if (i % 3 == 0) {
            second.push_back(sample_row(count - i, "b"));
            // A known row changes its texts and keeps its place, so only the entry at its old
            // position is replaced.
            expected[i] = second.back();
        }
        // New ids start at 1000, well above the largest count of 200, so they never meet a known
        // one.
        second.push_back(sample_row(1000 + i, "n"));
    }
    // The new rows follow all the known ones, in the order in which the batch named them.
    for (const OwnedRow& row : second)
        if (row.id >= 1000) expected.push_back(row);
    {
        TableStore store;
        // Posted without waiting for the load: the store takes changes from the moment it is
        // built.
        store.upsert_rows(batch_of(first));
        // Without this both batches could share a commit, and the second would not be sure to meet
        // rows already in the file.
        EXPECT_TRUE(store.flush());
        store.upsert_rows(batch_of(second));
        EXPECT_TRUE(store.close());
    }
    EXPECT_THAT(owned(reopen().rows), ElementsAreArray(expected));
}

// One row, one either side of 64 and 64 itself, and 200, which is three times 64 and 8 left over.
INSTANTIATE_TEST_SUITE_P(Sizes, TableStoreBatchSizeTest, ::testing::Values(1, 63, 64, 65, 200));

TEST_F(TableStoreTest, TheInUseMarkMovesWithTheRowsWritten) {
    {
        TableStore store;
        store.wait_loaded();
        std::vector<OwnedRow> rows = {sample_row(1), sample_row(2)};
        // The mark is held twice, in tags and in the Using text, and both have to move.
        rows[0].tags = 1;
        rows[0].texts[static_cast<std::size_t>(RowText::Using)] = "Using";
        store.upsert_rows(batch_of(rows));
        // Use on the second row: both rows written again.
        rows[0].tags = 0;
        // The empty text has to replace the stored "Using": a write that skipped empty texts would
        // leave two rows marked.
        rows[0].texts[static_cast<std::size_t>(RowText::Using)] = "";
        rows[1].tags = 1;
        rows[1].texts[static_cast<std::size_t>(RowText::Using)] = "Using";
        store.upsert_rows(batch_of(rows));
    }
    const StoredTable table = reopen();
    ASSERT_EQ(table.rows.size(), 2U);
    EXPECT_EQ(table.rows[0].tags, 0);
    EXPECT_EQ(table.rows[0].text(RowText::Using), "");
    EXPECT_EQ(table.rows[1].tags, 1);
    EXPECT_EQ(table.rows[1].text(RowText::Using), "Using");
}

TEST_F(TableStoreTest, KeysAreSetReplacedAndErased) {
    {
        TableStore store;
        store.set_key("a", "1");
        store.set_key("b", "2");
        // Later changes win in the order posted: "a" ends as "3", and "b" is gone although it was
        // set just before.
        store.set_key("a", "3");
        store.erase_key("b");
        // Erasing a key that was never set is no error and leaves the others alone.
        store.erase_key("never");
    }
    EXPECT_THAT(reopen().keys, ElementsAre(std::pair<const std::string, std::string>("a", "3")));
}

// Commits seen by on_committed, in order.
class CommitLog {
public:
    // The function returned holds a pointer to this log, so the log has to outlive the store that
    // calls it; the test declares it first for that reason.
    std::function<void(std::uint64_t)> callback() {
        return [this](std::uint64_t number) {
            const std::lock_guard lock(mutex_);
            numbers_.push_back(number);
        };
    }
    // Gives a copy made under the lock, so a test can look at it while the store may be adding to
    // the log.
    std::vector<std::uint64_t> numbers() {
        const std::lock_guard lock(mutex_);
        return numbers_;
    }

private:
    std::mutex mutex_;
    std::vector<std::uint64_t> numbers_;
};

TEST_F(TableStoreTest, ChangesPostedWhileACommitIsDueGoInOneTransaction) {
    CommitLog log;
    TableStore::Options options;
    // Far longer than the test: the second commit comes only from flush().
    options.commit_interval = std::chrono::hours(1);
    options.on_committed = log.callback();
    TableStore store(options);
    store.wait_loaded();
    // The first change after a quiet spell goes at once.
    EXPECT_EQ(store.upsert_rows(rows_of({1})), 1U);
    EXPECT_TRUE(store.flush());
    EXPECT_THAT(log.numbers(), ElementsAre(1U));
    // 99 changes, numbered 2 to 100, one row each.
    for (std::uint64_t id = 2; id <= 100; ++id) store.upsert_rows(rows_of({id}));
    // committed() is the number of the last change dealt with, so it stays at 1 while the other 99
    // wait for the interval.
    EXPECT_EQ(store.committed(), 1U);
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(store.committed(), 100U);
    // Two numbers for a hundred changes: a commit reports once, with its last change, and that
    // stands for all the changes before it.
    EXPECT_THAT(log.numbers(), ElementsAre(1U, 100U));
    // Nothing waits: a flush returns at once.
    EXPECT_TRUE(store.flush());
    // A flush with nothing to write makes no commit, so the log has not grown.
    EXPECT_THAT(log.numbers(), ElementsAre(1U, 100U));
}

TEST_F(TableStoreTest, AFailedCommitIsToldOnceAndItsChangesAreWrittenByTheNext) {
    // These three are captured by reference in the callback, so they stand before the store and
    // are destroyed after it.
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::string> failures;
    TableStore::Options options;
    options.commit_interval = std::chrono::hours(1);
    options.on_write_failed = [&](const std::string& reason) {
        // The callback may run on a thread other than the test's, so the list is touched only
        // under the lock, here and in the checks below.
        const std::lock_guard lock(mutex);
        failures.push_back(reason);
        told.notify_all();
    };
    TableStore store(options);
    store.wait_loaded();
    EXPECT_EQ(store.upsert_rows(rows_of({1})), 1U);
    EXPECT_TRUE(store.flush());
    // Row 666 cannot be written while this trigger is there.
    run_sql(db(),
            "CREATE TRIGGER refuse BEFORE INSERT ON rows WHEN NEW.id = 666"
            " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    store.upsert_rows(rows_of({2}));
    store.set_key("list_text", "kept");
    // The fourth change: row 1, row 2 and the key came before it.
    const std::uint64_t last = store.upsert_rows(rows_of({666}));
    {
        std::unique_lock lock(mutex);
        told.wait(lock, [&] { return !failures.empty(); });
    }
    EXPECT_EQ(store.committed(), 1U);
    // Nothing of that transaction is in the file, and the store does not try
    // it again until it is due.
    run_sql(db(), "DROP TRIGGER refuse");
    EXPECT_TRUE(store.flush());
    // Row 2 and the key, which were in the failed transaction beside row 666, are made up for
    // along with it.
    EXPECT_EQ(store.committed(), last);
    {
        const std::lock_guard lock(mutex);
        ASSERT_EQ(failures.size(), 1U);
        // The text raised by the trigger reaches the callback, so the reason is SQLite's own
        // message and not a general one.
        EXPECT_THAT(failures[0], HasSubstr("refused"));
    }
    EXPECT_TRUE(store.close());
    const StoredTable table = reopen();
    // Each row is there once and in the order posted, so the failure neither dropped a change nor
    // wrote one twice.
    EXPECT_THAT(ids_of(table.rows), ElementsAre(1U, 2U, 666U));
    EXPECT_EQ(table.keys.at("list_text"), "kept");
}

TEST_F(TableStoreTest, CloseWritesWhatWasPostedAndDropsLaterChanges) {
    {
        TableStore::Options options;
        options.commit_interval = std::chrono::hours(1);
        TableStore store(options);
        store.upsert_rows(rows_of({1}));
        store.upsert_rows(rows_of({2}));
        // With the interval set to an hour, close() cannot leave row 2 to a later commit: it has
        // to write it before it returns.
        EXPECT_TRUE(store.close());
        store.upsert_rows(rows_of({3}));
        // Row 3 came after the close and will not be written, and the flush says so by returning
        // false instead of waiting.
        EXPECT_FALSE(store.flush());
    }
    EXPECT_THAT(ids_of(reopen().rows), ElementsAre(1U, 2U));
}

TEST_F(TableStoreTest, ChangesFromManyThreadsAreAllKept) {
    constexpr std::uint64_t kThreads = 4;
    constexpr std::uint64_t kEach = 50;
    {
        TableStore::Options options;
        // Short enough that commits run while the threads are still posting.
        options.commit_interval = std::chrono::milliseconds(1);
        TableStore store(options);
        std::vector<std::thread> threads;
        for (std::uint64_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&store, t] {
                for (std::uint64_t i = 0; i < kEach; ++i) {
                    // Each thread has ids of its own: 0 to 49, 1000 to 1049 and so on. They stay
                    // apart as long as kEach is no more than 1000.
                    store.upsert_rows(rows_of({t * 1000 + i}));
                    // Runs at i = 0, 10, 20, 30 and 40, so the last value each thread sets is
                    // "40", which is what the file has to hold.
                    if (i % 10 == 0) store.set_key("thread" + std::to_string(t), std::to_string(i));
                    if (i % 7 == 0) store.flush();
                }
            });
        }
        // Called while the threads post and flush, so waiting for the load has to work beside
        // both.
        const StoredTable table = store.wait_loaded();
        EXPECT_EQ(table.status.kind, Kind::Opened);
        // The threads hold a reference to the store, so they are joined before the block ends and
        // destroys it.
        for (std::thread& thread : threads) thread.join();
    }
    const StoredTable table = reopen();
    // 4 threads with 50 rows each: 200, none lost and none merged.
    EXPECT_EQ(table.rows.size(), kThreads * kEach);
    EXPECT_EQ(table.keys.size(), kThreads);
    EXPECT_EQ(table.keys.at("thread2"), "40");
}

TEST_F(TableStoreTest, TheRowsAreHandedOverOnce) {
    {
        TableStore store;
        store.upsert_rows(rows_of({1}));
    }
    TableStore store;
    // The temporary table takes the rows with it.
    EXPECT_EQ(store.wait_loaded().rows.size(), 1U);
    const StoredTable again = store.wait_loaded();
    // The status can be asked for again, but the rows are not kept for a second caller: an empty
    // table here does not mean an empty file.
    EXPECT_EQ(again.status.kind, Kind::Opened);
    EXPECT_EQ(again.rows.size(), 0U);
}

// --- Files that cannot be read.

// A store with 200 rows, closed (its log folded into the file).
void fill_store(std::uint64_t rows) {
    // Built with default options, so it writes to the folder of the fixture that is running. The
    // store is closed as it goes out of scope, which lets a test alter the file afterwards.
    TableStore store;
    std::vector<OwnedRow> many;
    for (std::uint64_t id = 1; id <= rows; ++id) many.push_back(sample_row(id));
    store.upsert_rows(batch_of(many));
}

struct UnreadableCase {
    const char* name;
    // Spoils the file, given the path of a filled store's file.
    std::function<void(const fs::path&)> spoil;
    // A part of the reason the store should give, so that each kind of damage is told apart and
    // not only noticed.
    const char* reason;
};

class UnreadableFileTest : public TableStoreTest, public ::testing::WithParamInterface<UnreadableCase> {};

// Follows a spoiled file through two starts. The first moves it aside unchanged, reports it and
// begins empty; the second finds an ordinary file and reports nothing.
TEST_P(UnreadableFileTest, IsKeptAsBakAndTheStoreStartsEmptyAndSaysSoOnce) {
    fill_store(200);
    GetParam().spoil(db());
    // Read after the spoiling and before any store opens the file, to compare with the copy kept
    // aside byte for byte.
    const std::string spoiled = korvane::testing::read_file(db());
    // A copy kept at an earlier start gives way to this one.
    korvane::testing::write_file(dir.file("korvane_pc.db.bak"), "an older copy");
    {
        TableStore store;
        const StoredTable table = store.wait_loaded();
        EXPECT_EQ(table.status.kind, Kind::KeptUnreadable);
        EXPECT_THAT(table.status.reason, HasSubstr(GetParam().reason));
        EXPECT_EQ(table.status.backup, dir.file("korvane_pc.db.bak"));
        EXPECT_EQ(table.rows.size(), 0U);
        // Compared as a whole, not printed: the bytes of a database.
        EXPECT_TRUE(korvane::testing::read_file(table.status.backup) == spoiled);
        // The store is usable right after the damaged file was put aside; the row goes to the new
        // file.
        store.upsert_rows(rows_of({42}));
    }
    const StoredTable table = reopen();
    // Opened and no longer KeptUnreadable: the message belongs to the start that moved the file.
    EXPECT_EQ(table.status.kind, Kind::Opened);
    EXPECT_THAT(ids_of(table.rows), ElementsAre(42U));
    // A start that finds a good file leaves the copy kept earlier alone.
    EXPECT_TRUE(korvane::testing::read_file(dir.file("korvane_pc.db.bak")) == spoiled);
}

// Replaces bytes in place, so the file keeps its length and the damage is only in the content.
void overwrite(const fs::path& file, std::size_t at, const std::string& bytes) {
    std::string content = korvane::testing::read_file(file);
    // Keeps the range inside the file; a longer write would make it grow.
    ASSERT_LE(at + bytes.size(), content.size());
    content.replace(at, bytes.size(), bytes);
    korvane::testing::write_file(file, content);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFileTest,
    ::testing::Values(
        UnreadableCase{
            "Text", [](const fs::path& file) { korvane::testing::write_file(file, "127.0.0.1:8080:user:pass\n"); },
            "not a database"},
        UnreadableCase{"AHeaderWithAnotherMagic",
                       [](const fs::path& file) { overwrite(file, 0, "SQLite format 4"); }, "not a database"},
        // Page 2 onwards overwritten: the rows' pages no longer add up.
        UnreadableCase{"DamagedPages",
                       [](const fs::path& file) {
                           // The first 4096 bytes stay as they are, so the file still begins like
                           // a database and the damage is met further in.
                           const std::string content = korvane::testing::read_file(file);
                           overwrite(file, 4096, std::string(content.size() - 4096, '\x5a'));
                       },
                       "bị hỏng"},
        UnreadableCase{"CutShort", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); },
                       "malformed"},
        UnreadableCase{"ARowWhoseTextsDoNotAddUp",
                       [](const fs::path& file) { run_sql(file, "UPDATE rows SET texts = x'0f05' WHERE id = 7"); },
                       "các ô của dòng 7 không khớp"},
        UnreadableCase{"ASchemaFromALaterVersion",
                       [](const fs::path& file) { run_sql(file, "PRAGMA user_version = 99"); },
                       "bản mới hơn của chương trình ghi (schema 99)"},
        UnreadableCase{"ADatabaseOfAnotherProgram",
                       [](const fs::path& file) {
                           // The filled file goes first; run_sql then creates a new one, a sound
                           // database with a table the store does not know.
                           fs::remove(file);
                           run_sql(file, "CREATE TABLE bookmarks(url TEXT)");
                       },
                       "chương trình khác"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// A lock passes, damage does not: a file that is only busy must not be moved aside, or the user's
// rows would be gone from the program at the next start.
TEST_F(TableStoreTest, AFileHeldByAnotherProgramIsLeftAsItIs) {
    fill_store(3);
    // Another program holds the file locked (a rollback journal and
    // exclusive locking, so that even reading it waits).
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(korvane::path_to_utf8(db()).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE; PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Taken after the change of journal mode, which itself writes to the file; a copy from before
    // it would differ without the store's doing.
    const std::string before = korvane::testing::read_file(db());
    {
        TableStore store;
        const StoredTable table = store.wait_loaded();
        EXPECT_EQ(table.status.kind, Kind::Unavailable);
        EXPECT_THAT(table.status.reason, HasSubstr("locked"));
        store.upsert_rows(rows_of({9}));
        // Nothing can be written, so row 9 is lost, and the flush tells the caller instead of
        // waiting for the lock to go.
        EXPECT_FALSE(store.flush());
    }
    // Ends the exclusive transaction, and the close after it lets go of the file, so the last
    // reopen can read it.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(fs::exists(dir.file("korvane_pc.db.bak")));
    EXPECT_TRUE(korvane::testing::read_file(db()) == before);
    // The three rows from the start, without row 9: the store did not come back to the file later
    // to write it.
    EXPECT_EQ(reopen().rows.size(), 3U);
}

// A row written before a release that keeps more texts: those it lacks
// read as empty, so that release needs no step to fill them.
TEST_F(TableStoreTest, ARowWithFewerTextsThanThisBuildKeepsReadsTheOthersAsEmpty) {
    fill_store(1);
    // Two texts, "a" and "bc": the order id and the address.
    run_sql(db(), "UPDATE rows SET texts = x'020102616263' WHERE id = 1");
    const StoredTable table = reopen();
    ASSERT_EQ(table.status.kind, Kind::Opened) << table.status.reason;
    ASSERT_EQ(table.rows.size(), 1U);
    OwnedRow expected = sample_row(1);
    // The password is left out of the clearing because the UPDATE replaced only the texts column,
    // and the password still comes back.
    for (std::size_t i = 0; i < kRowTextCount; ++i) {
        if (i != static_cast<std::size_t>(RowText::Pwd)) expected.texts[i] = "";
    }
    expected.texts[static_cast<std::size_t>(RowText::OrderId)] = "a";
    expected.texts[static_cast<std::size_t>(RowText::Ip)] = "bc";
    EXPECT_EQ(owned(table.rows[0]), expected);
}

// --- Where the file goes.

struct FolderCase {
    const char* name;
    // Makes the program folder one that cannot hold files; gives its path.
    std::function<fs::path(const fs::path& root)> unusable;
};

class FallbackFolderTest : public TableStoreTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FallbackFolderTest, AProgramFolderThatCannotBeWrittenSendsTheFileToThePerUserFolder) {
    TableStore::Options options;
    // Both folders are set here, so the store does not look in the program folder that the fixture
    // prepared.
    options.folder = GetParam().unusable(dir.path());
    options.fallback_folder = dir.user_state_dir_path() / "Korvane";
    {
        TableStore store(options);
        const StoredTable table = store.wait_loaded();
        EXPECT_EQ(table.status.kind, Kind::Opened);
        // Not an error: the store opens normally and only this flag tells that the file is
        // somewhere else.
        EXPECT_TRUE(table.status.in_fallback_folder);
        EXPECT_EQ(table.status.file, options.fallback_folder / "korvane_pc.db");
        store.upsert_rows(rows_of({1, 2}));
        EXPECT_TRUE(store.close());
    }
    // The same options again, so the second store meets the same unusable folder and has to find
    // the file in the fallback folder by itself.
    EXPECT_THAT(ids_of(reopen(options).rows), ElementsAre(1U, 2U));
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(options.fallback_folder.c_str(), &info), 0);
    // The mask leaves the permission bits: the folder is open to its owner and to nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
#endif
}

// A test run as an administrator may write into any folder: a missing
// folder, or a file where the folder should be, stands in.
INSTANTIATE_TEST_SUITE_P(
    Folders, FallbackFolderTest,
    ::testing::Values(FolderCase{"Missing", [](const fs::path& root) { return root / "gone"; }},
                      FolderCase{"AFileInItsPlace",
                                 [](const fs::path& root) {
                                     korvane::testing::write_file(root / "a file", "x");
                                     // A path that exists but is a regular file, so no file can be
                                     // created below it.
                                     return root / "a file";
                                 }}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST_F(TableStoreTest, WithNoFolderToWriteNothingIsSavedAndNothingFails) {
    TableStore::Options options;
    options.folder = dir.file("gone");
    // Lies below a regular file, so this folder cannot be created, and the fallback fails as well
    // as the first choice.
    options.fallback_folder = dir.file("a file") / "Korvane";
    korvane::testing::write_file(dir.file("a file"), "x");
    // The constructor does not fail without a usable folder; the status carries the reason, and
    // changes can still be posted.
    TableStore store(options);
    const StoredTable table = store.wait_loaded();
    EXPECT_EQ(table.status.kind, Kind::Unavailable);
    EXPECT_NE(table.status.reason, "");
    store.upsert_rows(rows_of({1}));
    store.set_key("a", "b");
    EXPECT_FALSE(store.flush());
    // Both changes count as dealt with although neither reached a disk. Saved or not is told by
    // flush(), which returned false.
    EXPECT_EQ(store.committed(), 2U);
}

#ifndef _WIN32
unsigned mode_of(const fs::path& file) {
    struct stat info {};
    // A missing file gives 0, which is never equal to the 0600 the test asks for, so it fails
    // there as wrong permissions would.
    if (::stat(file.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

TEST_F(TableStoreTest, TheFileAndItsLogAreTheUsersAlone) {
    // Even with a umask that lets everyone read.
    const mode_t umask_before = ::umask(0);
    {
        TableStore store;
        store.upsert_rows(rows_of({1}));
        EXPECT_TRUE(store.flush());
        // Looked at while the store is open, as SQLite removes the log and the shared memory file
        // when the last connection closes.
        EXPECT_EQ(mode_of(db()), 0600U);
        EXPECT_EQ(mode_of(dir.file("korvane_pc.db-wal")), 0600U);
        EXPECT_EQ(mode_of(dir.file("korvane_pc.db-shm")), 0600U);
    }
    // A file that an older copy left readable by others is narrowed.
    fs::permissions(
        db(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    {
        TableStore store;
        // Waiting for the load makes sure the store has opened the file before its permissions are
        // read; nothing is written in this block, so opening alone has to narrow them from 0644.
        EXPECT_EQ(store.wait_loaded().rows.size(), 1U);
        EXPECT_EQ(mode_of(db()), 0600U);
    }
    ::umask(umask_before);
}
#endif

}  // namespace
}  // namespace korvane_pc
