/*
 * Turns stored rows into plain values that tests can build, change, compare and print, and back
 * into batches for the store. A test starts from sample_row, alters fields, and passes the rows
 * through batch_of to the store; what the store loads goes through owned and is compared with the
 * same values. A field added to the stored row has to be carried in both directions and printed,
 * or a test would not see it lost.
 */
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "store/row_batch.h"

namespace korvane_pc::testing {

// A stored row with texts of its own, to compare and print.
struct OwnedRow {
    std::uint64_t id = 0;
    std::array<std::string, kRowTextCount> texts{};
    // A full row unless a test says otherwise.
    int cell_count = static_cast<int>(kCellCount);
    int tags = 0;
    std::int32_t ping_ms = -1;
    std::int64_t checked_at_ms = 0;
    RowOrigin origin = RowOrigin::Unknown;
    std::uint64_t paste_id = 0;

    // Compares every member, texts included, so a new member takes part without a change here.
    bool operator==(const OwnedRow&) const = default;
};

inline OwnedRow owned(const StoredRow& row) {
    OwnedRow copy{row.id, {}, row.cell_count, row.tags, row.ping_ms, row.checked_at_ms, row.origin, row.paste_id};
    for (std::size_t i = 0; i < kRowTextCount; ++i) copy.texts[i] = std::string(row.texts[i]);
    return copy;
}

inline std::vector<OwnedRow> owned(const RowBatch& rows) {
    std::vector<OwnedRow> copies;
    copies.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) copies.push_back(owned(rows[i]));
    return copies;
}

inline RowBatch batch_of(const std::vector<OwnedRow>& rows) {
    RowBatch batch;
    for (const OwnedRow& row : rows) {
        // cell_count and tags narrow from int to one byte here, so a test has to keep them within
        // 0 to 255 for the row to compare equal after the way back.
        StoredRow view{row.id,
                       {},
                       static_cast<std::uint8_t>(row.cell_count),
                       static_cast<std::uint8_t>(row.tags),
                       row.ping_ms,
                       row.checked_at_ms,
                       row.origin,
                       row.paste_id};
        for (std::size_t i = 0; i < kRowTextCount; ++i) view.texts[i] = row.texts[i];
        batch.add(view);
    }
    return batch;
}

inline std::vector<std::uint64_t> ids_of(const RowBatch& rows) {
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) ids.push_back(rows[i].id);
    return ids;
}

// A row whose every text tells its id and field apart from any other's.
inline OwnedRow sample_row(std::uint64_t id, const std::string& tag = "") {
    OwnedRow row;
    row.id = id;
    // For id 12 and tag "-b3" this is "12-b3", which gives "10.0.12-b3" and "user12-b3". The same
    // id with another tag is thus the same row with other texts.
    const std::string n = std::to_string(id) + tag;
    // Filled by position, in the order of RowText: a text put in the wrong place lands in another
    // field.
    row.texts = {"ORD" + n,
                 "10.0." + n,
                 "80" + n,
                 "http",
                 "Static",
                 "user" + n,
                 "pw" + n + "!x",
                 "",
                 "Live",
                 "",
                 "[Use]   [Check]",
                 "203.0.113." + n,
                 "",
                 "direct",
                 "",
                 ""};
    // The remainder keeps any 64-bit id within range: id 1007 gives 7.
    row.ping_ms = static_cast<std::int32_t>(id % 1000);
    row.checked_at_ms = 1767139200000 + static_cast<std::int64_t>(id);
    row.origin = RowOrigin::ListPaste;
    row.paste_id = 7;
    return row;
}

// GoogleTest finds this through the namespace of OwnedRow and prints both rows when a comparison
// fails.
inline std::ostream& operator<<(std::ostream& out, const OwnedRow& row) {
    out << "{id " << row.id << ", cells " << row.cell_count << ", tags " << row.tags << ", ping " << row.ping_ms
        << ", checked " << row.checked_at_ms << ", origin " << static_cast<int>(row.origin) << ", paste "
        << row.paste_id << ", texts";
    for (const std::string& text : row.texts) out << " \"" << text << '"';
    return out << '}';
}

}  // namespace korvane_pc::testing
