#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractTableModel>

#include "app/table/proxy_columns.h"
#include "checks/check_result.h"
#include "rows/proxy_rows.h"

namespace korvane_pc {

// The rows of the proxy table (ProxyRows) as a Qt model: what the row
// operations change, announced in as few signals as the views need. Cells
// are kept as UTF-8 text, exactly as written; only the rows on screen are
// ever turned into QStrings.
class ProxyTableModel final : public QAbstractTableModel {
public:
    // The columns as ProxyTableModel::OrderId and so on; what each one is
    // stands in kProxyColumns. The first kCellCount are a row's cells.
    using enum proxy_column::Index;
    static constexpr int kCellCount = proxy_column::kCellCount;
    static constexpr int kColumnCount = proxy_column::kColumnCount;

    using Row = ProxyRow;
    using RowWriter = korvane_pc::RowWriter;
    using RowBuffer = korvane_pc::RowBuffer;
    using Tag = ProxyRow::Tag;
    static constexpr Tag NoTags = ProxyRow::NoTags;
    static constexpr Tag TagUsing = ProxyRow::TagUsing;

    // data(): whether the row carries the in-use mark, for any column.
    static constexpr int UsingRole = Qt::UserRole + 1;

    using Cells = CellTexts;

    explicit ProxyTableModel(QObject* parent = nullptr);

    // The one way rows are added: the buffer's rows at the end, with one
    // insertion signal. Storage grows geometrically, so appending many
    // times costs in proportion to the rows appended.
    // Whether every identifier a read-back row came with was kept.
    bool append_rows(RowBuffer&& rows);
    // The same for `count` rows that fill(i, row) sets the cells of. A fill
    // that throws leaves the table as it was.
    template <class Fill>
    void append_rows(std::size_t count, Fill&& fill);
    // One row of the given cells (at most eleven are kept); its identifier.
    std::string insert_row(const Cells& cells, RowOrigin origin = RowOrigin::Unknown);

    void remove_all_rows();
    // Removes the rows at these positions (in any order, repeats allowed)
    // and hands them over with their identifiers and results, for undo.
    std::vector<Row> take_rows(std::vector<int> rows);
    // Rows taken before, back in their places; how many came back.
    std::size_t put_back(std::vector<Row> rows);
    // A load: the rows of this origin give way to the buffer's, which go
    // first, the others after them. The rows replaced.
    std::vector<Row> replace_origin(RowOrigin origin, RowBuffer&& rows);
    // Removes the rows at these positions (in any order, repeats allowed);
    // the others keep their order and identifiers.
    void remove_rows(std::vector<int> rows);
    // nullopt when the identifier names no row of the table.
    std::optional<Cells> read_cells(std::string_view iid) const;
    // Replaces the row's cells; tags stay. What bulk checks found stays
    // while the row is the same proxy with the same Live verdict.
    void write_cells(std::string_view iid, const Cells& cells);
    void set_tags(std::string_view iid, std::uint8_t tags);

    // Empties every row's tags and `using` cell and writes each row back
    // in its normalised form, with one change signal for the whole table.
    void clear_using_all();

    // Whether some row of at least three cells has this duplicate key: its
    // `ip` cell's text form is `address` and its `port` cell reads as the
    // number `port`. Costs nothing in proportion to the table.
    bool holds_key(std::string_view address, std::int64_t port) const;

    // Bulk checks. A row waiting for its result shows "..." in its Live
    // cell; its cells stay as they are underneath.
    void set_check_pending(std::vector<int> rows);
    // Every waiting row shows its cells again, as they were before; with
    // `stale` (a stopped batch), greyed where they hold an earlier result.
    void clear_check_pending(bool stale = false);
    // The double-click's Check wrote the row's Live cell at this time.
    void set_checked_at(std::string_view iid, std::chrono::system_clock::time_point when);
    // How the last live check reached an https row's proxy: what the relay
    // speaks to it. None when not known.
    HttpsWay https_way(std::string_view iid) const;
    // A word on the row's Rotate and Exit IP cells, shown as their tooltip
    // (the exit IPs around a timed rotation); it goes with the row.
    void set_rotate_note(std::string_view iid, std::string note);

    // The clock the Checked column measures ages against (tests set one).
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    // Writes results into their rows as the single Check writes its own: a
    // live or dead verdict rewrites the row's eleven cells in their text
    // form with "Live" or "Die" in the Live cell, and sets its exit IP, its
    // time and, when live, its ping and https way; a detection writes the
    // protocol found into the Protocol cell. A failed service call leaves
    // the cells, ping and time alone. The error, if any, becomes the Live
    // cell's tooltip. A result whose row went is passed over. A few change
    // signals at most, whatever the number of results.
    void apply_check_results(std::span<const CheckResult> results);

    // Index-based access for bulk work and the view.
    int row_count() const { return static_cast<int>(rows_.size()); }
    const Row& row_at(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    std::string iid_at(int row) const { return rows_.iid_at(static_cast<std::size_t>(row)); }
    std::optional<int> row_of(std::string_view iid) const;
    // The row whose ProxyRow::id() this is.
    std::optional<int> row_of_id(std::uint64_t id) const;
    const ProxyRows& rows() const { return rows_; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // dataChanged over these rows (sorted, unique): one signal per run of
    // neighbours, or one over them all when they are scattered.
    void rows_changed(const std::vector<int>& rows);

    ProxyRows rows_;
    // By ProxyRow::id(), never given again: a removed row's note is never
    // shown, and goes when the table is emptied.
    std::unordered_map<std::uint64_t, std::string> rotate_notes_;
    Clock clock_ = [] { return std::chrono::system_clock::now(); };
};

template <class Fill>
void ProxyTableModel::append_rows(std::size_t count, Fill&& fill) {
    RowBuffer rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rows.add([&](RowWriter& row) { fill(i, row); });
    append_rows(std::move(rows));
}

}  // namespace korvane_pc
