#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/row_origin.h"
#include "rows/row_columns.h"

namespace korvane_pc {

// What the last bulk check learnt of a row beyond its Live cell. Most rows
// never carry one, so it lives behind a pointer.
struct RowCheckDetail {
    std::string exit_ip;
    // Why a check found the row dead or could not tell; shown as the Live
    // cell's tooltip.
    std::string error;
    // How a live https row's proxy was reached: "connect" or "tls" (what the
    // relay speaks to it); empty otherwise.
    std::string https_way;
    // The protocol a detection found and wrote into the Protocol cell.
    std::string detected;

    bool empty() const { return exit_ip.empty() && error.empty() && https_way.empty() && detected.empty(); }
};

// One row of the proxy table: its eleven cells, its tags, its identifier and
// what bulk checks found. The cell texts share one block of memory: a table
// of 100,000 rows costs 100,000 allocations rather than one per cell.
class ProxyRow {
public:
    enum Tag : std::uint8_t { NoTags = 0, TagUsing = 1 };
    static constexpr std::int32_t kNoPing = -1;
    static constexpr std::int64_t kNeverChecked = 0;

    // At most eleven; fewer only when written that way.
    int cell_count() const { return cell_count_; }
    // The cell's text; empty past cell_count(). Inline: sorting and
    // filtering read it for every row.
    std::string_view cell(int column) const {
        if (column < 0 || column >= cell_count_) return {};
        const std::uint32_t begin = column == 0 ? 0 : block_[static_cast<std::size_t>(column) - 1];
        const char* texts = reinterpret_cast<const char*>(block_.get() + cell_count_);
        return {texts + begin, block_[static_cast<std::size_t>(column)] - begin};
    }
    std::uint64_t id() const { return id_; }
    std::uint8_t tags() const { return tags_; }
    RowOrigin origin() const { return origin_; }
    // The pasted list the row came with (one number per paste); 0 none.
    std::uint64_t paste_id() const { return paste_id_; }
    // A row of its own: the same cells, tags, identifier, origin and check
    // results.
    ProxyRow copy() const;

    // The latency of the last live bulk check in whole milliseconds, or kNoPing.
    std::int32_t ping_ms() const { return ping_ms_; }
    // Whether a bulk check is waiting for this row's result.
    bool check_pending() const { return (flags_ & kPending) != 0; }
    // When the row's last check result came, in milliseconds since the
    // epoch (the system clock), or kNeverChecked.
    std::int64_t checked_at_ms() const { return checked_at_ms_; }
    // A re-check of the row was stopped before its result: the cells show
    // the result before it, which is no longer current.
    bool check_stale() const { return (flags_ & kStale) != 0; }
    const RowCheckDetail* check_detail() const { return detail_.get(); }

private:
    friend class ProxyRows;
    friend class RowWriter;

    // Row flags: what writing the row learnt of its cells, and check state.
    static constexpr std::uint8_t kNeedsNormalising = 1;  // some cell is not in its text form (080)
    static constexpr std::uint8_t kUsingText = 2;         // the `using` cell is not empty
    static constexpr std::uint8_t kPending = 4;           // a bulk check waits for this row
    static constexpr std::uint8_t kStale = 8;             // its re-check was stopped

    // cell_count_ end offsets of the texts, then the texts back to back.
    std::unique_ptr<std::uint32_t[]> block_;
    std::unique_ptr<RowCheckDetail> detail_;
    std::uint64_t id_ = 0;
    std::uint64_t paste_id_ = 0;
    std::int64_t checked_at_ms_ = kNeverChecked;
    std::int32_t ping_ms_ = kNoPing;
    std::uint8_t cell_count_ = 0;
    std::uint8_t tags_ = NoTags;
    std::uint8_t flags_ = 0;
    RowOrigin origin_ = RowOrigin::Unknown;
};

class RowBuffer;

// The cells of one row as texts, in cell order.
using CellTexts = std::vector<std::string>;

// Takes one new row's cells, in any order; a cell not set is empty.
class RowWriter {
public:
    void set(int column, std::string_view text);
    // The row keeps only its first `count` cells (eleven unless told).
    void keep_cells(int count);
    void set_origin(RowOrigin origin, std::uint64_t paste_id = 0);
    // A row read back from where it was kept: its identifier (kept when the
    // rows it is appended after have lower ones), tags and check results.
    void restore(std::uint64_t id, std::uint8_t tags, std::int32_t ping_ms, std::int64_t checked_at_ms,
                 std::optional<RowCheckDetail> detail);

private:
    friend class ProxyRows;
    friend class RowBuffer;
    void clear();
    // The row's cells and the flags they call for; identifier, tags and
    // check state are the caller's.
    ProxyRow make_row() const;

    // Reused from row to row, so that writing a row allocates only its block.
    std::string texts_;
    std::array<std::pair<std::uint32_t, std::uint32_t>, proxy_column::kCellCount> spans_{};
    int cell_count_ = proxy_column::kCellCount;
    RowOrigin origin_ = RowOrigin::Unknown;
    std::uint64_t paste_id_ = 0;
    std::uint64_t id_ = 0;
    std::uint8_t tags_ = ProxyRow::NoTags;
    std::int32_t ping_ms_ = ProxyRow::kNoPing;
    std::int64_t checked_at_ms_ = ProxyRow::kNeverChecked;
    std::optional<RowCheckDetail> detail_;
};

// New rows built aside, before the table hears of them.
class RowBuffer {
public:
    // Adds a row; fill(row) sets its cells.
    template <class Fill>
    void add(Fill&& fill) {
        writer_.clear();
        fill(writer_);
        rows_.push_back(writer_.make_row());
    }
    // Adds a row of these cells; at most eleven are kept.
    void add_cells(const CellTexts& cells, RowOrigin origin = RowOrigin::Unknown, std::uint64_t paste_id = 0);
    std::size_t size() const { return rows_.size(); }
    void reserve(std::size_t rows) { rows_.reserve(rows); }
    void clear() { rows_.clear(); }

private:
    friend class ProxyRows;
    RowWriter writer_;
    std::vector<ProxyRow> rows_;
};

// A cell that reads as a whole number, written in plain decimal; any other
// text unchanged: the text form a read cell is written back with.
std::string normalised_cell(std::string_view text);
// Whether normalised_cell(text) is text itself, without building it.
bool is_normalised(std::string_view text);

}  // namespace korvane_pc
