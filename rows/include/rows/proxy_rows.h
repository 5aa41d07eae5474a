#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rows/proxy_key_index.h"
#include "rows/proxy_row.h"

namespace korvane_pc {

// Neighbouring rows first to last, both included.
struct RowRun {
    int first = 0;
    int last = 0;
    bool operator==(const RowRun&) const = default;
};

// The runs of neighbours among rows that are sorted and unique.
std::vector<RowRun> row_runs(const std::vector<int>& sorted_rows);

// What one check found of one row.
struct RowCheck {
    enum class Outcome {
        Live,
        Dead,
        // The check could not tell (a failed service call): the verdict
        // shown stays, the reason is kept.
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    std::optional<std::int64_t> latency_ms;
    std::string_view exit_ip;
    std::string_view error;
    // When the result came, in milliseconds since the epoch.
    std::int64_t checked_at_ms = ProxyRow::kNeverChecked;
    // A live https row: "connect" or "tls".
    std::string_view https_way;
    // A detection's answer: the protocol written into the row's Protocol
    // cell. Empty leaves the cell as it is.
    std::string_view detected;
};

// The rows of the proxy table, in the order they were added, and what the
// row operations do to them; a table view adapts them and says what
// changed. Rows keep their order; a row's identifier never changes, and
// identifiers grow with the rows' order, so that finding a row by its
// identifier is a binary search, without a lookup table.
class ProxyRows {
public:
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const ProxyRow& operator[](std::size_t row) const { return rows_[row]; }

    // The row identifier: "I" and the row's id().
    std::string iid_at(std::size_t row) const;
    // nullopt when the identifier names no row.
    std::optional<std::size_t> row_of(std::string_view iid) const;
    std::optional<std::size_t> row_of_id(std::uint64_t id) const;

    // Makes room for `count` more rows, so that appending them changes
    // nothing but the rows. Throws std::length_error, before anything
    // changes, when the table cannot take them. Room at least doubles, so
    // that the rows already there move only now and then.
    void make_room(std::size_t count);
    // The buffer's rows at the end, each with a new identifier unless it
    // was read back with one higher than every row's before it; after
    // make_room(rows.size()). Whether every identifier read back was kept.
    bool append(RowBuffer&& rows);
    void clear();

    // Removes the rows of these runs (sorted, apart, existing) and hands
    // them over, identifiers and check results with them.
    std::vector<ProxyRow> take(std::span<const RowRun> runs);
    // Rows taken before, back in their places among the rows (by their
    // identifiers); a row whose identifier is here already is passed over.
    // How many came back.
    std::size_t put_back(std::vector<ProxyRow> rows);
    // The rows of this origin are replaced by the buffer's, which go first,
    // with the other rows after them in their order (with new identifiers,
    // so that identifiers keep growing with the order). The rows replaced.
    std::vector<ProxyRow> replace_origin(RowOrigin origin, RowBuffer&& rows);

    // The positions that name rows, sorted, each once.
    std::vector<int> existing(std::vector<int> rows) const;
    // Removes the rows of these runs (sorted, apart, existing); the others
    // keep their order and identifiers.
    void erase(std::span<const RowRun> runs);

    CellTexts cells(std::size_t row) const;
    // Replaces the row's cells (at most eleven are kept); tags stay. What
    // checks found stays while the row is the same proxy with the same
    // Live verdict.
    void write_cells(std::size_t row, const CellTexts& cells);
    void set_tags(std::size_t row, std::uint8_t tags);
    // Empties every row's tags and `using` cell and writes each row back in
    // its text form.
    void clear_using_all();

    // Whether some row of at least three cells has this duplicate key: its
    // `ip` cell's text form is `address` and its `port` cell reads as the
    // number `port`. Costs nothing in proportion to the table.
    bool holds_key(std::string_view address, std::int64_t port) const;
    // The first row with this duplicate key whose `user` cell is exactly
    // `user` (empty: the rows without a user name), at the same cost.
    std::optional<std::size_t> first_with_login(std::string_view address, std::int64_t port,
                                                std::string_view user) const;
    // A hint that the two questions above come soon for this key and user.
    void expect_keys(std::string_view address, std::int64_t port, std::string_view user) const;

    // Bulk checks. These rows (existing ones) wait for their result.
    void set_check_pending(const std::vector<int>& rows);
    // No row waits any more; the rows that did. With `stale`, those that
    // held an earlier result show it as no longer current.
    std::vector<int> clear_check_pending(bool stale = false);
    // A check of the row that wrote its cells itself (the double-click's
    // Check) came at this time.
    void set_checked_at(std::size_t row, std::int64_t checked_at_ms);
    // Writes a check's result into its row as the single Check writes its
    // own: a live or dead verdict rewrites the row's eleven cells in their
    // text form with kLiveVerdict or kDeadVerdict in the Live cell (and a
    // detected protocol in its Protocol cell), and sets its exit IP, its
    // time and, when live, its ping; a failed check leaves the cells, ping
    // and time alone. The error, if any, is kept with the row. The row no
    // longer waits, nor shows an old result.
    void record_check(std::size_t row, const RowCheck& check);

private:
    void replace_row(std::size_t row, ProxyRow&& replacement);

    std::vector<ProxyRow> rows_;
    // The identifier number the next row gets; numbers keep growing across
    // removals, so an identifier is never handed out twice.
    std::uint64_t next_id_ = 1;
    mutable ProxyKeyIndex keys_;
    // Reused from row to row, so that rewriting a row allocates only its block.
    RowWriter scratch_;
};

}  // namespace korvane_pc
