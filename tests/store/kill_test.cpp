// A process writing to the store killed without warning at random moments:
// each time the file opens, and every batch the process saw committed is
// there whole, and no batch is there in part.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "store/table_store.h"
#include "tests/store/child_process.h"
#include "tests/store/kill_test_batches.h"
#include "tests/support/temp_program_dir.h"

namespace korvane_pc {
namespace {

using testing::ChildProcess;
using testing::kill_test_batch;
using testing::owned;
using testing::OwnedRow;

TEST(KilledWriter, LosesNoCommittedBatchAndLeavesAFileThatOpens) {
    const korvane::testing::TempProgramDir dir;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uint64_t reported = 0;
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Killed after its n-th report: at any point of what it does next.
        const int reports = std::uniform_int_distribution<int>(1, 12)(random);
        {
            // Commits close together, so that a kill often lands inside one.
            ChildProcess child(testing::program_beside_this_one("korvane_store_writer_child"), {"1"}, dir.path());
            const std::optional<std::string> start = child.read_line();
            ASSERT_TRUE(start.has_value());
            ASSERT_EQ(*start, "start " + std::to_string(reported));
            for (int seen = 0; seen < reports; ++seen) {
                const std::optional<std::string> line = child.read_line();
                ASSERT_TRUE(line.has_value()) << "the child ended";
                ASSERT_EQ(line->rfind("committed ", 0), 0U) << *line;
                reported = std::stoull(line->substr(10));
            }
            child.kill();
        }

        TableStore store;
        const StoredTable table = store.wait_loaded();
        ASSERT_EQ(table.status.kind, StoreStatus::Kind::Opened) << table.status.reason;
        ASSERT_GE(table.rows.size(), 1U);
        const StoredRow marker = table.rows[0];
        ASSERT_EQ(marker.id, 0U);
        const std::uint64_t last = std::stoull(std::string(marker.text(RowText::Ip)));
        EXPECT_GE(last, reported);
        // Every batch up to the last committed, whole, in the order posted.
        std::vector<OwnedRow> expected = {owned(table.rows[0])};
        for (std::uint64_t batch = 1; batch <= last; ++batch) {
            std::vector<OwnedRow> rows = kill_test_batch(batch);
            expected.insert(expected.end(), rows.begin() + 1, rows.end());
        }
        ASSERT_EQ(table.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(owned(table.rows[i]), expected[i]) << i;
        // The next child goes on from there.
        reported = last;
    }
}

}  // namespace
}  // namespace korvane_pc
