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

#include <QAbstractTableModel>

#include "app/table/proxy_columns.h"

namespace korvane_pc {

// The rows of the proxy table. Cells are kept as UTF-8 text, exactly as
// written; only the rows on screen are ever turned into QStrings. Rows are
// appended at the end and removed only all together, so a row identifier
// maps to its row by arithmetic, without a lookup table.
class ProxyTableModel final : public QAbstractTableModel {
public:
    // The columns as ProxyTableModel::OrderId and so on; what each one is
    // stands in kProxyColumns.
    using enum proxy_column::Index;
    static constexpr int kCellCount = proxy_column::Count;

    enum Tag : std::uint8_t { NoTags = 0, TagUsing = 1 };

    // data(): whether the row carries the in-use mark, for any column.
    static constexpr int UsingRole = Qt::UserRole + 1;

    // One row. Its cell texts share one block of memory: a table of 100,000
    // rows costs 100,000 allocations rather than one per cell.
    class Row {
    public:
        // At most eleven; fewer only when written that way.
        int cell_count() const { return cell_count_; }
        // The cell's text; empty past cell_count().
        std::string_view cell(int column) const;

    private:
        friend class ProxyTableModel;
        friend class RowWriter;
        // cell_count_ end offsets of the texts, then the texts back to back.
        std::unique_ptr<std::uint32_t[]> block_;
        std::uint8_t cell_count_ = 0;
        std::uint8_t tags_ = NoTags;
        std::uint8_t flags_ = 0;  // what writing the row learnt of its cells
    };

    class RowBuffer;

    // Takes one new row's cells, in any order; a cell not set is empty.
    class RowWriter {
    public:
        void set(int column, std::string_view text);
        // The row keeps only its first `count` cells (eleven unless told).
        void keep_cells(int count);

    private:
        friend class ProxyTableModel;
        friend class RowBuffer;
        void clear();
        Row make_row() const;

        // Reused from row to row, so that writing a row allocates only its block.
        std::string texts_;
        std::array<std::pair<std::uint32_t, std::uint32_t>, kCellCount> spans_{};
        int cell_count_ = kCellCount;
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
        std::size_t size() const { return rows_.size(); }
        void reserve(std::size_t rows) { rows_.reserve(rows); }
        void clear() { rows_.clear(); }

    private:
        friend class ProxyTableModel;
        RowWriter writer_;
        std::vector<Row> rows_;
    };

    using Cells = std::vector<std::string>;

    explicit ProxyTableModel(QObject* parent = nullptr);

    // The one way rows are added: the buffer's rows at the end, with one
    // insertion signal. Storage grows geometrically, so appending many
    // times costs in proportion to the rows appended.
    void append_rows(RowBuffer&& rows);
    // The same for `count` rows that fill(i, row) sets the cells of. A fill
    // that throws leaves the table as it was.
    template <class Fill>
    void append_rows(std::size_t count, Fill&& fill);
    // One row of the given cells (at most eleven are kept); its identifier.
    std::string insert_row(const Cells& cells);

    void remove_all_rows();
    // nullopt when the identifier names no row of the table.
    std::optional<Cells> read_cells(std::string_view iid) const;
    void write_cells(std::string_view iid, const Cells& cells);
    void set_tags(std::string_view iid, std::uint8_t tags);

    // Empties every row's tags and `using` cell and writes each row back
    // in its normalised form, with one change signal for the whole table.
    void clear_using_all();

    // Whether some row of at least three cells has this duplicate key: its
    // `ip` cell's text form is `address` and its `port` cell reads as the
    // number `port`. The keys are indexed at the first question and the
    // index then follows every change of the rows, so that asking costs
    // nothing in proportion to the table.
    bool holds_key(std::string_view address, std::int64_t port) const;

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

private:
    void replace_row(std::size_t row, Row&& replacement);

    // The key index: open addressing with linear probing, each slot the
    // row's number plus one (0 = empty) and the low half of its key's hash.
    struct KeySlot {
        std::uint32_t row_plus_one = 0;
        std::uint32_t hash = 0;
    };
    std::optional<std::uint64_t> row_key_hash(std::size_t row) const;
    bool row_has_key(std::size_t row, std::string_view address, std::int64_t port) const;
    // Makes room for `more` keys; the two below never allocate.
    void reserve_keys(std::size_t more) const;
    void index_row(std::size_t row) const;
    void unindex_row(std::size_t row) const;
    void build_key_index() const;

    std::vector<Row> rows_;
    // Identifier number of rows_[0]; numbers keep growing across removals,
    // so an identifier is never handed out twice.
    std::uint64_t first_id_ = 1;

    // Built at the first question (holds_key), dropped with the rows.
    mutable std::vector<KeySlot> key_slots_;
    mutable std::size_t indexed_rows_ = 0;
    mutable bool keys_indexed_ = false;
};

template <class Fill>
void ProxyTableModel::append_rows(std::size_t count, Fill&& fill) {
    RowBuffer rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rows.add([&](RowWriter& row) { fill(i, row); });
    append_rows(std::move(rows));
}

// A cell that reads as a whole number, written in plain decimal; any other
// text unchanged: the text form a read cell is written back with.
std::string normalised_cell(std::string_view text);
// Whether normalised_cell(text) is text itself, without building it.
bool is_normalised(std::string_view text);

}  // namespace korvane_pc
