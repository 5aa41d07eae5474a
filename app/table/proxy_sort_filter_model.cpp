#include "app/table/proxy_sort_filter_model.h"

#include <algorithm>
#include <array>
#include <climits>
#include <numeric>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "rows/cell_texts.h"
#include "table/row_keys.h"

namespace korvane_pc {

namespace {

// The cells the filter text is looked for in.
constexpr std::array<int, 7> kFilterColumns = {
    ProxyTableModel::Ip,       ProxyTableModel::Port,  ProxyTableModel::OrderId, ProxyTableModel::User,
    ProxyTableModel::Protocol, ProxyTableModel::Ptype, ProxyTableModel::Live,
};

// Row layout changes say they are vertical: the header of the columns then
// leaves its moved, hidden and resized columns alone, which it otherwise
// loses when the table shows no row.
constexpr auto kRowsHint = QAbstractItemModel::VerticalSortHint;

}  // namespace

ProxySortFilterModel::ProxySortFilterModel(ProxyTableModel* rows, QObject* parent)
    : QAbstractProxyModel(parent), rows_(rows) {
    // The base class keeps the source as well: its data() reads a cell through mapToSource().
    QAbstractProxyModel::setSourceModel(rows);
    refresh_timer_.setSingleShot(true);
    refresh_timer_.setInterval(kRefreshDelayMs);
    connect(&refresh_timer_, &QTimer::timeout, this, &ProxySortFilterModel::refresh);

    // Insertions and removals are followed in two halves: persistent indexes have to be noted
    // while shown_ still matches the model's old row numbers, and the lists rebuilt once the new
    // numbers hold.
    connect(rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int) { on_rows_about_to_be_inserted(first); });
    connect(rows, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { on_rows_inserted(first, last); });
    connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int, int) { on_rows_about_to_be_removed(); });
    connect(rows, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { on_rows_removed(first, last); });
    // Opens the reset that on_reset() closes with endResetModel(); the two must stay paired.
    connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(rows, &QAbstractItemModel::modelReset, this, [this] { on_reset(); });
    connect(rows, &QAbstractItemModel::dataChanged, this, &ProxySortFilterModel::on_data_changed);

    // The model may already hold rows, for which no insertion signal will come, so they are taken
    // over here in model order.
    order_.resize(static_cast<std::size_t>(rows->row_count()));
    std::iota(order_.begin(), order_.end(), 0);
    set_shown(order_);
}

bool ProxySortFilterModel::sortable(int column) { return sort_kind(column) != SortKind::None; }

void ProxySortFilterModel::sort(int column, Qt::SortOrder order) {
    if (column != kUnsorted && !sortable(column)) return;
    // Asking again for the current sort does nothing, unless edits have left the order stale.
    if (column == sort_column_ && order == sort_order_ && !resort_due_) return;
    sort_column_ = column;
    sort_order_ = order;
    // The full sort and filter below also cover what the timer was waiting to do, so both flags
    // and the timer are cleared.
    resort_due_ = false;
    refilter_due_ = false;
    refresh_timer_.stop();
    std::vector<int> sorted = sorted_rows();
    relayout(filtered(sorted), &sorted);
}

// Looks only through the rows shown now when the new filter can do no more than hide some of them,
// and otherwise through the whole of order_. Going from "10" to "10.5" is such a case, since a
// cell that contains the second also contains the first. While a refilter is due, shown_ may lack
// rows that match by now, so the short way is barred.
void ProxySortFilterModel::set_filter(const RowFilter& filter) {
    if (filter == filter_) return;
    std::string needle = folded_text(korvane::trim_view(filter.text));
    // A longer text, or a Live choice added to none, only hides rows: the
    // rows shown now are the only ones left to look at.
    const bool narrower = !refilter_due_ && needle.find(needle_) != std::string::npos &&
                          (filter_.live == LiveFilter::All || filter_.live == filter.live);
    // The old filter and needle had to last until the comparison above; from here on accepts()
    // tests against the new ones.
    filter_ = filter;
    needle_ = std::move(needle);
    if (!narrower) refilter_due_ = false;
    relayout(filtered(narrower ? shown_ : order_));
    emit counts_changed();
}

// A negative row is valid input and gives no value: end_layout_change() passes -1 for rows that
// are gone.
std::optional<int> ProxySortFilterModel::shown_row(int model_row) const {
    if (model_row < 0 || static_cast<std::size_t>(model_row) >= position_.size()) return std::nullopt;
    const int row = position_[static_cast<std::size_t>(model_row)];
    if (row < 0) return std::nullopt;
    return row;
}

void ProxySortFilterModel::refresh_now() { refresh(); }

// --- Which rows, in which order

bool ProxySortFilterModel::accepts(int model_row) const {
    const ProxyRow& row = rows_->row_at(model_row);
    const std::string_view live = row.cell(ProxyTableModel::Live);
    switch (filter_.live) {
    case LiveFilter::All: break;
    case LiveFilter::Live:
        if (live != kLiveVerdict) return false;
        break;
    case LiveFilter::Die:
        if (live != kDeadVerdict) return false;
        break;
    case LiveFilter::Unchecked:
        if (live == kLiveVerdict || live == kDeadVerdict) return false;
        break;
    }
    if (needle_.empty()) return true;
    return std::any_of(kFilterColumns.begin(), kFilterColumns.end(),
                       [&](int column) { return contains_folded(row.cell(column), needle_); });
}

std::vector<int> ProxySortFilterModel::sorted_rows() const {
    std::vector<int> rows(static_cast<std::size_t>(rows_->row_count()));
    std::iota(rows.begin(), rows.end(), 0);
    if (sort_column_ == kUnsorted) return rows;
    // From the order the rows were added in, so that ties keep it.
    const SortKeys keys(*rows_, sort_column_);
    // The direction goes into the comparison; reversing a finished ascending list would also
    // reverse the rows that tie.
    const bool descending = sort_order_ == Qt::DescendingOrder;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keys.before(a, b, descending); });
    return rows;
}

std::vector<int> ProxySortFilterModel::filtered(const std::vector<int>& rows) const {
    if (needle_.empty() && filter_.live == LiveFilter::All) return rows;
    // The rows' cells are read in the order they are stored, not in the
    // order given: a sorted order jumps about their memory, five times slower
    // on 100,000 rows.
    std::vector<char> verdict(static_cast<std::size_t>(rows_->row_count()), 0);
    // verdict first marks the rows that were asked about, then holds their results. With rows {3,
    // 0, 2} of a four-row model, row 1 is never tested, and if row 0 fails the result is {3, 2},
    // still in the order given.
    for (const int row : rows) verdict[static_cast<std::size_t>(row)] = 1;
    for (std::size_t row = 0; row < verdict.size(); ++row) {
        if (verdict[row] != 0) verdict[row] = accepts(static_cast<int>(row)) ? 1 : 0;
    }
    std::vector<int> shown;
    shown.reserve(rows.size());
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(shown),
                 [&verdict](int row) { return verdict[static_cast<std::size_t>(row)] != 0; });
    return shown;
}

// Rebuilds position_ as the inverse of shown_: with five model rows, a shown_ of {4, 1} gives {-1,
// 1, -1, -1, 0}. The size comes from the model, so after a removal or insertion this may run only
// once the model has its new row count.
void ProxySortFilterModel::set_shown(std::vector<int> shown) {
    shown_ = std::move(shown);
    position_.assign(static_cast<std::size_t>(rows_->row_count()), -1);
    for (std::size_t i = 0; i < shown_.size(); ++i)
        position_[static_cast<std::size_t>(shown_[i])] = static_cast<int>(i);
}

// --- Layout changes

void ProxySortFilterModel::begin_layout_change() {
    // Must come before the list of persistent indexes is read, because views may create more of
    // them in answer to this signal.
    emit layoutAboutToBeChanged({}, kRowsHint);
    changing_ = persistentIndexList();
    changing_rows_.clear();
    changing_rows_.reserve(static_cast<std::size_t>(changing_.size()));
    for (const QModelIndex& index : std::as_const(changing_)) {
        const auto row = static_cast<std::size_t>(index.row());
        // Places in shown_ are about to change, so each index is remembered by its model row
        // instead.
        changing_rows_.push_back(row < shown_.size() ? shown_[row] : -1);
    }
    in_layout_change_ = true;
}

// Points the remembered indexes at the new places of their rows, so shown_ and position_ must
// already be up to date. `moved` turns old model row numbers into new ones and is left empty when
// the model's numbering did not change. An index whose row is now hidden or removed becomes
// invalid.
void ProxySortFilterModel::end_layout_change(const std::function<int(int)>& moved) {
    QModelIndexList now;
    now.reserve(changing_.size());
    for (qsizetype i = 0; i < changing_.size(); ++i) {
        int row = changing_rows_[static_cast<std::size_t>(i)];
        if (row >= 0 && moved) row = moved(row);
        const auto shown = shown_row(row);
        now.push_back(shown ? createIndex(*shown, changing_[i].column()) : QModelIndex());
    }
    changePersistentIndexList(changing_, now);
    changing_.clear();
    changing_rows_.clear();
    in_layout_change_ = false;
    emit layoutChanged({}, kRowsHint);
}

void ProxySortFilterModel::relayout(std::vector<int> shown, std::vector<int>* order) {
    // Hidden rows can change places while the visible ones do not; order_ is then replaced without
    // a signal, and the views have nothing to redo.
    if (shown == shown_) {
        if (order != nullptr) order_ = std::move(*order);
        return;
    }
    begin_layout_change();
    if (order != nullptr) order_ = std::move(*order);
    set_shown(std::move(shown));
    end_layout_change();
}

// --- What the model says

void ProxySortFilterModel::on_rows_about_to_be_inserted(int first) {
    // The model still has its old row count here, so rows added at the end give false: they shift
    // no existing number and need no layout change.
    inserting_inside_ = first < rows_->row_count();
    if (inserting_inside_) begin_layout_change();
}

void ProxySortFilterModel::on_rows_inserted(int first, int last) {
    const int count = last - first + 1;
    if (inserting_inside_) {
        // Not what this table does (it appends), but kept right: every
        // model row from `first` on moved down.
        inserting_inside_ = false;
        order_ = sorted_rows();
        set_shown(filtered(order_));
        // With three rows inserted at 2, old row 1 stays 1 and old row 2 becomes 5.
        end_layout_change([first, count](int row) { return row < first ? row : row + count; });
        emit counts_changed();
        return;
    }
    position_.resize(static_cast<std::size_t>(rows_->row_count()), -1);
    std::vector<int> added(static_cast<std::size_t>(count));
    std::iota(added.begin(), added.end(), first);

    if (sort_column_ == kUnsorted) {
        order_.insert(order_.end(), added.begin(), added.end());
        const std::vector<int> shown = filtered(added);
        // beginInsertRows() needs a range that is not empty. With 10 rows shown and 3 of the new
        // ones accepted, the range is 10 to 12.
        if (!shown.empty()) {
            const int at = shown_count();
            beginInsertRows({}, at, at + static_cast<int>(shown.size()) - 1);
            for (const int row : shown) {
                // Read before the push, the size of shown_ is the very place the row is about to
                // take.
                position_[static_cast<std::size_t>(row)] = static_cast<int>(shown_.size());
                shown_.push_back(row);
            }
            endInsertRows();
        }
        emit counts_changed();
        return;
    }

    // Sorted: the new rows in their order, merged into the others; a tie
    // puts the rows already there first, as they were added first.
    const SortKeys keys(*rows_, sort_column_);
    const bool descending = sort_order_ == Qt::DescendingOrder;
    const auto before = [&](int a, int b) { return keys.before(a, b, descending); };
    std::stable_sort(added.begin(), added.end(), before);
    std::vector<int> order;
    order.reserve(order_.size() + added.size());
    std::merge(order_.begin(), order_.end(), added.begin(), added.end(), std::back_inserter(order), before);
    relayout(filtered(order), &order);
    emit counts_changed();
}

// Neighbouring model rows can lie scattered over the sorted view, so a removal is reported as a
// layout change and not as one removed range.
void ProxySortFilterModel::on_rows_about_to_be_removed() { begin_layout_change(); }

void ProxySortFilterModel::on_rows_removed(int first, int last) {
    const int count = last - first + 1;
    // Removing rows 3 to 5 leaves 2 as it is, turns 7 into 4 and maps 4 to -1, which drops it. The
    // remaining rows keep their relative order, so neither a sort nor a filter pass is needed.
    const auto moved = [first, last, count](int row) {
        if (row < first) return row;
        return row > last ? row - count : -1;
    };
    const auto renumbered = [&moved](const std::vector<int>& rows) {
        std::vector<int> kept;
        kept.reserve(rows.size());
        for (const int row : rows) {
            if (const int now = moved(row); now >= 0) kept.push_back(now);
        }
        return kept;
    };
    order_ = renumbered(order_);
    set_shown(renumbered(shown_));
    end_layout_change(moved);
    emit counts_changed();
}

void ProxySortFilterModel::on_reset() {
    // The lists are rebuilt before endResetModel(), since views read the rows as soon as the reset
    // is announced.
    order_ = sorted_rows();
    set_shown(filtered(order_));
    resort_due_ = false;
    refilter_due_ = false;
    refresh_timer_.stop();
    endResetModel();
    emit counts_changed();
}

void ProxySortFilterModel::on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                           const QList<int>& roles) {
    if (!top_left.isValid() || !bottom_right.isValid() || in_layout_change_) return;
    const int first = top_left.row();
    const int last = bottom_right.row();
    int top = INT_MAX;
    int bottom = -1;
    // A change that spans the whole model covers the whole view, so the lookup row by row is
    // spared.
    if (first == 0 && last >= rows_->row_count() - 1) {
        if (!shown_.empty()) {
            top = 0;
            bottom = shown_count() - 1;
        }
    } else {
        // One range has to cover the changed rows: if model rows 2 and 3 are shown at 9 and 4,
        // then 4 to 9 is reported, including rows that did not change.
        for (int row = first; row <= last; ++row) {
            const auto shown = shown_row(row);
            if (!shown) continue;
            top = std::min(top, *shown);
            bottom = std::max(bottom, *shown);
        }
    }
    if (bottom >= 0) {
        emit dataChanged(index(top, top_left.column()), index(bottom, bottom_right.column()), roles);
    }

    // Tags and the like move no row.
    if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole)) return;
    const auto touches = [&](int column) {
        return top_left.column() <= column && column <= bottom_right.column();
    };
    if (sort_column_ != kUnsorted && touches(sort_column_)) resort_due_ = true;
    // An edit can alter what the filter lets through only in a column the filter reads, and only
    // while that part of the filter is in use.
    const bool by_text = !needle_.empty() && std::any_of(kFilterColumns.begin(), kFilterColumns.end(), touches);
    const bool by_live = filter_.live != LiveFilter::All && touches(ProxyTableModel::Live);
    if (by_text || by_live) refilter_due_ = true;
    // Not restarted by the changes that follow: while results stream in, the
    // table is put in order every kRefreshDelayMs, not only once they stop.
    if ((resort_due_ || refilter_due_) && !refresh_timer_.isActive()) refresh_timer_.start();
}

void ProxySortFilterModel::refresh() {
    // refresh_now() comes here without waiting for the timer, which may therefore still be
    // running.
    refresh_timer_.stop();
    if (!resort_due_ && !refilter_due_) return;
    const bool resort = resort_due_;
    resort_due_ = false;
    refilter_due_ = false;
    if (resort) {
        std::vector<int> sorted = sorted_rows();
        relayout(filtered(sorted), &sorted);
    } else {
        relayout(filtered(order_));
    }
    emit counts_changed();
}

// --- QAbstractProxyModel

QModelIndex ProxySortFilterModel::mapToSource(const QModelIndex& proxy) const {
    if (!proxy.isValid() || proxy.model() != this) return {};
    const auto row = static_cast<std::size_t>(proxy.row());
    // An index kept from before a change can lie past the end of shown_; it maps to nothing.
    if (row >= shown_.size()) return {};
    return rows_->index(shown_[row], proxy.column());
}

QModelIndex ProxySortFilterModel::mapFromSource(const QModelIndex& source) const {
    if (!source.isValid() || source.model() != rows_) return {};
    const auto shown = shown_row(source.row());
    if (!shown) return {};
    return createIndex(*shown, source.column());
}

QModelIndex ProxySortFilterModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= shown_count() || column < 0 || column >= columnCount()) return {};
    return createIndex(row, column);
}

QModelIndex ProxySortFilterModel::parent(const QModelIndex&) const { return {}; }

int ProxySortFilterModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_count();
}

int ProxySortFilterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ProxyTableModel::kColumnCount;
}

bool ProxySortFilterModel::hasChildren(const QModelIndex& parent) const {
    // Counts shown rows only, so a filter that hides every row leaves the root without children.
    return !parent.isValid() && !shown_.empty();
}

QVariant ProxySortFilterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) return rows_->headerData(section, orientation, role);
    // Rows are numbered by their place in the view from 1, so the numbers have no gaps under a
    // filter.
    if (role == Qt::DisplayRole && section >= 0 && section < shown_count()) return section + 1;
    return {};
}

}  // namespace korvane_pc
