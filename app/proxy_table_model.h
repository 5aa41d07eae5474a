#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>

namespace korvane_pc {

// The rows of the proxy table. Cells are kept as UTF-8 text, exactly as
// written; only the rows on screen are ever turned into QStrings. Rows are
// appended at the end and removed only all together, so a row identifier
// maps to its row by arithmetic, without a lookup table.
class ProxyTableModel final : public QAbstractTableModel {
public:
    enum Column {
        OrderId, Ip, Port, Protocol, Ptype, User, Pwd, Using, Live, Rotate, Actions,
        ColumnCount
    };
    static constexpr int kCellCount = ColumnCount;

    enum Tag : std::uint8_t { NoTags = 0, TagUsing = 1 };

    // data(): whether the row carries the in-use mark, for any column.
    static constexpr int UsingRole = Qt::UserRole + 1;

    // A row holds at most eleven cells; fewer only when written that way.
    struct Row {
        std::array<std::string, kCellCount> cells;
        std::uint8_t cell_count = 0;
        std::uint8_t tags = NoTags;
        // Set when some cell reads as a whole number but is not written in
        // plain decimal (080, +80, " 80"): rewriting the row changes it.
        bool needs_normalising = false;
    };

    using Cells = std::vector<std::string>;
    // All eleven cells of a row, for bulk loading without a vector per row.
    using FullRow = std::array<std::string, kCellCount>;

    explicit ProxyTableModel(QObject* parent = nullptr);

    // Table operations.
    std::string insert_row(const Cells& cells);
    // Appends many rows with one insertion signal.
    void append_rows(std::vector<Cells> rows);
    void append_full_rows(std::vector<FullRow> rows);
    // Appends `count` rows of eleven cells with one insertion signal; fill(i,
    // cells) writes the cells of the i-th new row in place, so that a large
    // list is built once, in the table's own storage.
    template <class Fill>
    void append_rows_filled(std::size_t count, Fill&& fill);
    void remove_all_rows();
    std::vector<std::string> row_ids() const;
    // nullopt when the identifier names no row of the table.
    std::optional<Cells> read_cells(std::string_view iid) const;
    void write_cells(std::string_view iid, const Cells& cells);
    void set_tags(std::string_view iid, std::uint8_t tags);
    std::uint8_t tags(std::string_view iid) const;

    // Empties every row's tags and `using` cell and writes each row back
    // in its normalised form, with one change signal for the whole table.
    void clear_using_all();

    // Index-based access for bulk work and the view.
    int row_count() const { return static_cast<int>(rows_.size()); }
    const Row& row_at(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    std::string iid_at(int row) const;
    std::optional<int> row_of(std::string_view iid) const;

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static const std::array<const char*, kCellCount>& headings();

private:
    static Row make_row(const Cells& cells);
    static Row make_row(FullRow&& cells);
    static bool needs_normalising(const FullRow& cells);

    std::vector<Row> rows_;
    // Identifier number of rows_[0]; numbers keep growing across removals,
    // so an identifier is never handed out twice.
    std::uint64_t first_id_ = 1;
};

template <class Fill>
void ProxyTableModel::append_rows_filled(std::size_t count, Fill&& fill) {
    if (count == 0) return;
    const std::size_t first = rows_.size();
    // Reserved first: adding the rows below allocates nothing, so the rows
    // announced are the rows added even if filling one fails.
    rows_.reserve(first + count);
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + count) - 1);
    rows_.resize(first + count);
    struct EndInsert {
        ProxyTableModel* model;
        ~EndInsert() { model->endInsertRows(); }
    } end_insert{this};
    for (std::size_t i = 0; i < count; ++i) {
        Row& row = rows_[first + i];
        row.cell_count = kCellCount;
        fill(i, row.cells);
        row.needs_normalising = needs_normalising(row.cells);
    }
}

// A cell that reads as a whole number, written in plain decimal; any other
// text unchanged.
std::string normalised_cell(std::string_view text);

}  // namespace korvane_pc
