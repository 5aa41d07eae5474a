#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/store/stored_rows.h"

namespace korvane_pc::testing {

// What the writing child posts: batch b is one change of these rows, so a
// commit holds whole batches. Row 0 carries the number of the last batch.
inline constexpr std::uint64_t kRowsPerBatch = 200;

inline std::vector<OwnedRow> kill_test_batch(std::uint64_t batch) {
    std::vector<OwnedRow> rows;
    OwnedRow marker = sample_row(0);
    marker.texts[static_cast<std::size_t>(RowText::Ip)] = std::to_string(batch);
    rows.push_back(marker);
    for (std::uint64_t j = 0; j < kRowsPerBatch; ++j) {
        rows.push_back(sample_row(batch * 1000 + j, "-b" + std::to_string(batch)));
    }
    return rows;
}

}  // namespace korvane_pc::testing
