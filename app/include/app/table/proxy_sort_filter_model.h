#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractProxyModel>
#include <QTimer>

#include "app/table/proxy_table_model.h"

namespace korvane_pc {

// Which rows the filter lets through by their Live cell.
enum class LiveFilter { All, Live, Die, Unchecked };

struct RowFilter {
    // Shown: the rows whose address, port, order id, user, protocol, type or
    // Live cell contains this text, letter case aside. Blank: every row.
    std::string text;
    LiveFilter live = LiveFilter::All;

    bool operator==(const RowFilter&) const = default;
};

// The proxy table as the view shows it: the model's rows sorted by one
// column and filtered, without touching the rows themselves. Rows are told
// apart by their place in the model (mapToSource), never by where they are
// shown. Ties keep the order the rows were added in, in both directions.
//
// Sorting and filtering read the rows' cells straight from the model, never
// through data(). Changes the model announces keep their meaning: added rows
// take their sorted places at once; cells that change under the sort column
// or the filter re-sort and re-filter the table a moment later, at most
// every kRefreshDelay while results keep coming, keeping the selection.
//
// Our own rather than QSortFilterProxyModel, which compares and filters
// through data(), a new QString per cell looked at, and moves changed rows
// at once on every dataChanged. On 100,000 rows, ten sorts by port took
// 5.5 s there (a lessThan by value) against 0.17 s here, ten filter
// keystrokes 1.7 s against 0.13 s: whole processes that first build the
// rows, 0.09 s of each (docs/ARCHITECTURE.md).
class ProxySortFilterModel final : public QAbstractProxyModel {
    Q_OBJECT

public:
    static constexpr int kUnsorted = -1;
    static constexpr int kRefreshDelayMs = 300;

    explicit ProxySortFilterModel(ProxyTableModel* rows, QObject* parent = nullptr);

    // kUnsorted: the order the rows were added in. A column that does not
    // sort (Actions) changes nothing.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sort_column() const { return sort_column_; }
    Qt::SortOrder sort_order() const { return sort_order_; }
    static bool sortable(int column);

    void set_filter(const RowFilter& filter);
    const RowFilter& filter() const { return filter_; }

    int shown_count() const { return static_cast<int>(shown_.size()); }
    int total_count() const { return rows_->row_count(); }
    // The model row shown at `shown_row`, and back; nullopt for a row the
    // filter hides.
    int model_row(int shown_row) const { return shown_[static_cast<std::size_t>(shown_row)]; }
    std::optional<int> shown_row(int model_row) const;
    // Every model row, in the order the table shows them with no filter.
    const std::vector<int>& ordered_rows() const { return order_; }

    // Re-sorts and re-filters now what changed since, rather than after the
    // delay.
    void refresh_now();
    bool refresh_pending() const { return refresh_timer_.isActive(); }

    // QAbstractProxyModel
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The number of rows shown or in the table may have changed.
    void counts_changed();

private:
    bool accepts(int model_row) const;
    std::vector<int> sorted_rows() const;
    std::vector<int> filtered(const std::vector<int>& rows) const;
    void set_shown(std::vector<int> shown);

    // A change of which rows are shown where, as one layout change that
    // carries every persistent index (selection, current row) along.
    void begin_layout_change();
    // `moved(model_row)`: where a model row of before the change is now, -1
    // for none; null when the model rows stayed where they were.
    void end_layout_change(const std::function<int(int)>& moved = nullptr);
    // Shows `shown` (and takes `order` as the order of all rows, when
    // given) in one layout change, or quietly when the shown rows stay.
    void relayout(std::vector<int> shown, std::vector<int>* order = nullptr);

    void on_rows_inserted(int first, int last);
    void on_rows_about_to_be_inserted(int first);
    void on_rows_about_to_be_removed();
    void on_rows_removed(int first, int last);
    void on_reset();
    void on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right, const QList<int>& roles);
    void refresh();

    ProxyTableModel* rows_;
    int sort_column_ = kUnsorted;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    RowFilter filter_;
    // The filter text, trimmed and case-folded.
    std::string needle_;

    // Every model row, in the order shown when nothing is filtered.
    std::vector<int> order_;
    // The rows shown: shown_[shown row] is the model row.
    std::vector<int> shown_;
    // position_[model row]: its shown row, or -1.
    std::vector<int> position_;

    bool resort_due_ = false;
    bool refilter_due_ = false;
    QTimer refresh_timer_;

    // Kept from the start of a layout change to its end.
    QModelIndexList changing_;
    std::vector<int> changing_rows_;
    bool in_layout_change_ = false;
    // Rows went in before the last row: the model rows after them moved.
    bool inserting_inside_ = false;
};

}  // namespace korvane_pc
