#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/row_origin.h"

namespace korvane_pc {

// The texts a stored row keeps: the table's eleven cells in column order,
// then what checks learnt of the row.
enum class RowText : std::uint8_t {
    OrderId,
    Ip,
    Port,
    Protocol,
    Ptype,
    User,
    Pwd,
    Using,
    Live,
    Rotate,
    Actions,
    // The address the proxy goes out from, as the last check saw it.
    ExitIp,
    // Why the last check found the row dead or could not tell.
    CheckError,
    // How the last check was made ("direct", "service", "proxy" ...).
    CheckWay,
    // How an https check went through the proxy ("connect" or "tls").
    HttpsWay,
    // The protocol the check engine found the proxy to speak.
    DetectedProtocol,
};
inline constexpr std::size_t kCellCount = 11;
inline constexpr std::size_t kRowTextCount = 16;

// One row as the store keeps it. The texts are views: into the caller's
// data while a row is added, into the batch when one is read.
struct StoredRow {
    // The caller's identity of the row, unique in the table and kept for good.
    std::uint64_t id = 0;
    std::array<std::string_view, kRowTextCount> texts{};
    // How many of the eleven cells the row holds (a row may hold fewer).
    std::uint8_t cell_count = kCellCount;
    // The table's row tags (bit 1: the in-use mark).
    std::uint8_t tags = 0;
    // The last check's latency in whole milliseconds, or -1.
    std::int32_t ping_ms = -1;
    // When the row was last checked, milliseconds since 1970 (UTC); 0 never.
    std::int64_t checked_at_ms = 0;
    RowOrigin origin = RowOrigin::Unknown;
    // The pasted list the row came with (the caller's number); 0 none.
    std::uint64_t paste_id = 0;

    std::string_view text(RowText which) const { return texts[static_cast<std::size_t>(which)]; }
    void set(RowText which, std::string_view value) { texts[static_cast<std::size_t>(which)] = value; }
};

// Rows handed to the store, or read back from it. Their texts are copied
// into one block, so that a batch of 100,000 rows costs a few allocations,
// not one per text, and moves to the store's thread as it is. Each row's
// texts but its password are laid out there as the file keeps them, so the
// store's thread writes them without another copy.
class RowBatch {
public:
    void reserve(std::size_t rows, std::size_t text_bytes = 0);
    void add(const StoredRow& row);
    // A row read from the file: `packed` is its texts but its password as
    // packed_texts() gives them, and the row's texts but its password are
    // views into it. Kept as it is when this build packs the same texts.
    void add_packed(const StoredRow& row, std::string_view packed);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t text_bytes() const { return texts_.size(); }
    // Views into the batch, valid until the next add.
    StoredRow operator[](std::size_t index) const;
    // The row's texts but its password, packed: a count, each text's length
    // (a varint), then the texts back to back, in RowText order.
    std::string_view packed_texts(std::size_t index) const;
    // The rows rearranged: the row at order[i] becomes the i-th. order is
    // a permutation of 0 .. size() - 1. The texts stay where they are.
    void rearrange(const std::vector<std::size_t>& order);

private:
    struct Entry {
        std::uint64_t id;
        std::uint64_t paste_id;
        std::int64_t checked_at_ms;
        std::uint32_t offset;  // of the row's packed texts in texts_; its password follows them
        std::uint32_t packed_length;
        std::int32_t ping_ms;
        std::array<std::uint32_t, kRowTextCount> lengths;
        std::uint8_t header_length;  // the count and the lengths before the texts
        std::uint8_t cell_count;
        std::uint8_t tags;
        RowOrigin origin;
    };
    std::vector<Entry> entries_;
    std::string texts_;
};

}  // namespace korvane_pc
