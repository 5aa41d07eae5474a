#include "table/proxy_table_view.h"

#include <algorithm>
#include <utility>

#include <QAbstractProxyModel>
#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyle>

namespace korvane_pc {

namespace {

// Widths kept from an earlier run outside these are taken for damage.
constexpr int kNarrowestKept = 10;
constexpr int kWidestKept = 5000;

// The keypad modifier is masked out so that the numeric keypad's Enter counts too; with Shift,
// Ctrl or Alt held the key is left to the table.
bool is_enter(const QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

// The rows of the table itself, behind the sort and filter: a column is
// empty while no row of the table holds a value in it, whatever the filter
// shows, so that filtering and sorting never rescan it.
const QAbstractItemModel* table_rows(const QAbstractItemModel* shown) {
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(shown)) return proxy->sourceModel();
    return shown;
}

// The heading row, which can tell how wide a heading shows whole even while
// its section is hidden (sectionSizeHint() says 0 then).
class Headings final : public QHeaderView {
public:
    explicit Headings(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
    int whole_width(int column) const { return sectionSizeFromContents(column).width(); }
};

}  // namespace

ProxyTableView::ProxyTableView(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new Headings(this));
    QHeaderView* header = horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int new_width) { on_section_resized(column, new_width); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { on_section_moved(); });

    // Sorting: a click on a heading, a second click reverses; no heading
    // marked at first, which is the order the rows were added in.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        if (model() != nullptr) model()->sort(column, order);
    });

    header->setSectionsMovable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](QPoint pos) { show_column_menu(pos); });
    header->viewport()->installEventFilter(this);
}

void ProxyTableView::set_columns(ColumnWidths widths, ColumnLayout defaults) {
    widths_ = std::move(widths);
    default_widths_ = widths_.preferred;
    collapsed_.assign(widths_.preferred.size(), false);
    defaults_ = std::move(defaults);
    QHeaderView* header = horizontalHeader();
    header->setStretchLastSection(false);
    // The last column always takes what the others leave; its own right
    // border is not dragged.
    header->setSectionResizeMode(widths_.last, QHeaderView::Fixed);
    watch_contents();
    apply_column_layout(defaults_);
}

void ProxyTableView::watch_contents() {
    const QAbstractItemModel* rows = table_rows(model());
    if (rows == nullptr || widths_.none_while_empty.empty()) return;
    empty_.assign(widths_.preferred.size(), false);
    for (const int column : widths_.none_while_empty) empty_[static_cast<std::size_t>(column)] = true;
    note_contents(true);
    // New or changed rows can only fill a column; fewer rows can empty one.
    connect(rows, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { note_contents(false, first, last); });
    connect(rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // A change of looks alone, or of other columns, fills none.
                if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole)) return;
                const bool watched =
                    std::any_of(widths_.none_while_empty.begin(), widths_.none_while_empty.end(),
                                [&](int column) { return column >= from.column() && column <= to.column(); });
                if (watched) note_contents(false, from.row(), to.row());
            });
    connect(rows, &QAbstractItemModel::rowsRemoved, this, [this] { note_contents(true); });
    connect(rows, &QAbstractItemModel::modelReset, this, [this] { note_contents(true); });
}

void ProxyTableView::note_contents(bool whole, int first, int last) {
    const QAbstractItemModel* rows = table_rows(model());
    if (whole) {
        first = 0;
        last = rows->rowCount() - 1;
    }
    bool changed = false;
    for (const int column : widths_.none_while_empty) {
        const auto at = static_cast<std::size_t>(column);
        // Only a whole look can find a filled column empty again; the scan
        // ends at the first value.
        if (!empty_[at] && !whole) continue;
        bool empty = true;
        for (int row = first; row <= last && empty; ++row)
            empty = rows->index(row, column).data().toString().isEmpty();
        if (!whole) empty = empty && empty_[at];
        if (empty != empty_[at]) {
            empty_[at] = empty;
            changed = true;
        }
    }
    if (changed) {
        updateGeometry();
        if (isVisible()) fit_columns();
    }
}

ProxyTableView::ColumnLayout ProxyTableView::column_layout() const {
    const QHeaderView* header = horizontalHeader();
    ColumnLayout layout;
    for (int visual = 0; visual < header->count(); ++visual) layout.order.push_back(header->logicalIndex(visual));
    for (int column = 0; column < header->count(); ++column) layout.hidden.push_back(hidden_by_user(column));
    layout.widths = widths_.preferred;
    return layout;
}

void ProxyTableView::apply_column_layout(const ColumnLayout& layout) {
    QHeaderView* header = horizontalHeader();
    const int count = header->count();
    const int last = widths_.last;
    {
        const QScopedValueRollback guard(fitting_, true);
        std::vector<int> order;
        std::vector<bool> placed(static_cast<std::size_t>(count), false);
        const auto place = [&](int column) {
            if (column < 0 || column >= count || column == last || placed[static_cast<std::size_t>(column)])
                return;
            placed[static_cast<std::size_t>(column)] = true;
            order.push_back(column);
        };
        for (const int column : layout.order) place(column);
        for (const int column : defaults_.order) place(column);
        for (int column = 0; column < count; ++column) place(column);
        order.push_back(last);
        for (int visual = 0; visual < count; ++visual) {
            const int column = order[static_cast<std::size_t>(visual)];
            if (header->visualIndex(column) != visual) header->moveSection(header->visualIndex(column), visual);
        }

        for (int column = 0; column < count; ++column) {
            const auto at = static_cast<std::size_t>(column);
            const bool hidden = column != last && at < layout.hidden.size() && layout.hidden[at];
            header->setSectionHidden(column, hidden);
            if (at < collapsed_.size()) collapsed_[at] = false;
            if (column == last || at >= widths_.preferred.size()) continue;
            const int width = at < layout.widths.size() ? layout.widths[at] : 0;
            widths_.preferred[at] = width >= kNarrowestKept && width <= kWidestKept ? width : default_widths_[at];
            if (!hidden) header->resizeSection(column, widths_.preferred[at]);
        }
        header->resizeSection(last, widths_.last_wanted);
    }
    updateGeometry();
    if (isVisible()) fit_columns();
}

// Works on a copy whose widths are the ones first given to set_columns(), whatever widths the
// default layout itself carries. It does not emit columns_changed(); the menu entry does.
void ProxyTableView::reset_columns() {
    ColumnLayout defaults = defaults_;
    defaults.widths = default_widths_;
    apply_column_layout(defaults);
}

void ProxyTableView::set_column_shown(int column, bool shown) {
    QHeaderView* header = horizontalHeader();
    if (column < 0 || column >= header->count() || column == widths_.last) return;
    {
        const QScopedValueRollback guard(fitting_, true);
        collapsed_[static_cast<std::size_t>(column)] = false;
        header->setSectionHidden(column, !shown);
        if (shown) header->resizeSection(column, widths_.preferred[static_cast<std::size_t>(column)]);
    }
    updateGeometry();
    fit_columns();
}

// The columns at their present widths, and the heading plus kRowsAskedFor rows. With rows 30 high,
// a heading of 25 and a frame of 1 the height is 25 + 510 + 2 = 537.
QSize ProxyTableView::sizeHint() const {
    const int frame = 2 * frameWidth();
    const int width = horizontalHeader()->length() + frame;
    const int rows = kRowsAskedFor * verticalHeader()->defaultSectionSize();
    const int height = horizontalHeader()->sizeHint().height() + rows + frame;
    return {width, height};
}

// Depends on which columns are shown, which is why the methods that hide or show columns call
// updateGeometry(). Before set_columns() Qt's own minimum applies.
QSize ProxyTableView::minimumSizeHint() const {
    QSize size = QTableView::minimumSizeHint();
    if (!widths_.preferred.empty()) {
        std::vector<int> shown;
        size.setWidth(narrowest_fit(plan(shown)) + 2 * frameWidth());
    }
    return size;
}

// The wishes are not touched here, so columns squeezed by a narrow window get their width back
// when it grows.
void ProxyTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fit_columns();
}

void ProxyTableView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        emit copy_requested();
    } else if (event->matches(QKeySequence::Delete)) {
        emit remove_requested();
    } else if (is_enter(event)) {
        // Without a current row nothing is emitted, yet the key still counts as handled below.
        if (currentIndex().isValid()) emit use_requested(currentIndex().row());
    } else {
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ProxyTableView::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex index;
    QPoint global_pos = event->globalPos();
    // With the mouse the row under the pointer counts, which need not be the current one.
    if (event->reason() == QContextMenuEvent::Mouse) {
        index = indexAt(event->pos());
    } else {
        // From the keyboard: the current row, with the menu on it.
        index = currentIndex();
        // visualRect() is in viewport coordinates, so the viewport has to do the mapping to the
        // screen.
        if (index.isValid()) global_pos = viewport()->mapToGlobal(visualRect(index).center());
    }
    if (!index.isValid()) {
        // On empty space there is no row to act on; an ignored event goes on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    emit row_menu_requested(index.row(), global_pos);
}

bool ProxyTableView::eventFilter(QObject* watched, QEvent* event) {
    // The last column's heading neither sorts nor moves: a press on it goes
    // no further, except on the border grip at its left edge, which resizes
    // the column before it.
    const QHeaderView* header = horizontalHeader();
    // Until set_columns() has run there is no last column to protect.
    if (watched != header->viewport() || widths_.preferred.empty()) return QTableView::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int x = mouse->position().toPoint().x();
        const int grip = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
        // With the last column starting at 400 and a grip of 4, a press at 402 still drags the
        // border and one at 404 is swallowed. Other buttons pass.
        swallowing_press_ = mouse->button() == Qt::LeftButton && header->logicalIndexAt(x) == widths_.last &&
                            x >= header->sectionViewportPosition(widths_.last) + grip;
        return swallowing_press_;
    }
    // The header did not see the press, so the release that belongs to it is kept from it too.
    if (event->type() == QEvent::MouseButtonRelease && swallowing_press_) {
        swallowing_press_ = false;
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

bool ProxyTableView::hidden_by_user(int column) const {
    const auto at = static_cast<std::size_t>(column);
    return horizontalHeader()->isSectionHidden(column) && !(at < collapsed_.size() && collapsed_[at]);
}

ColumnPlan ProxyTableView::plan(std::vector<int>& shown) const {
    const QHeaderView* header = horizontalHeader();
    ColumnPlan plan;
    shown.clear();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (column == widths_.last || column == hiding_ || hidden_by_user(column)) continue;
        shown.push_back(column);
        plan.preferred.push_back(widths_.preferred[static_cast<std::size_t>(column)]);
        const auto at = static_cast<std::size_t>(column);
        const bool empty = at < empty_.size() && empty_[at];
        // An empty column may narrow further than its heading would let a
        // filled one, but then it goes rather than show its heading cut
        // (the room for the sort arrow included: a click may sort by it).
        const int least = std::min(header->minimumSectionSize(), widths_.minimum[at]);
        plan.minimum.push_back(empty ? least : widths_.minimum[at]);
        plan.whole.push_back(empty ? std::optional<int>(static_cast<const Headings*>(header)->whole_width(column))
                                   : std::nullopt);
        plan.kept.push_back(std::find(widths_.kept.begin(), widths_.kept.end(), column) != widths_.kept.end());
    }
    plan.last_needed = widths_.last_needed;
    plan.last_wanted = widths_.last_wanted;
    plan.last_full = widths_.last_full;
    return plan;
}

void ProxyTableView::fit_columns(std::optional<int> pinned) {
    if (widths_.preferred.empty()) return;
    std::vector<int> shown;
    const ColumnPlan columns = plan(shown);
    std::optional<std::size_t> pinned_at;
    if (pinned) {
        const auto found = std::find(shown.begin(), shown.end(), *pinned);
        if (found != shown.end()) pinned_at = static_cast<std::size_t>(found - shown.begin());
    }
    const std::vector<int> widths = fit_column_widths(columns, viewport()->width(), pinned_at);
    const QScopedValueRollback guard(fitting_, true);
    QHeaderView* header = horizontalHeader();
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const int column = i < shown.size() ? shown[i] : widths_.last;
        const auto at = static_cast<std::size_t>(column);
        // A column of no width is hidden in the view, not just made 0
        // wide: the header would keep a border to grab there, and the
        // keyboard could walk into cells no one sees. The user's own choice
        // of columns is not touched.
        const bool collapse = widths[i] == 0 && i < columns.whole.size() && columns.whole[i];
        if (collapse != (at < collapsed_.size() && collapsed_[at])) {
            collapsed_[at] = collapse;
            header->setSectionHidden(column, collapse);
        }
        if (!collapse && header->sectionSize(column) != widths[i]) header->resizeSection(column, widths[i]);
    }
}

void ProxyTableView::on_section_resized(int column, int new_width) {
    if (fitting_) return;
    // A section hidden straight on the header goes to 0 before it counts
    // as hidden: that is no width the column wants, and the others share
    // its room now.
    if (new_width == 0) {
        const QScopedValueRollback hiding(hiding_, column);
        fit_columns();
        return;
    }
    const QHeaderView* header = horizontalHeader();
    if (column == widths_.last || header->isSectionHidden(column) ||
        static_cast<std::size_t>(column) >= widths_.preferred.size()) {
        fit_columns();
        return;
    }
    // A border the user dragged: that width is what the column wants, as
    // far as the others can give way; then every width shown is what its
    // column wants, so the table keeps this look at this width.
    widths_.preferred[static_cast<std::size_t>(column)] = new_width;
    fit_columns(column);
    std::vector<int> shown;
    plan(shown);
    for (const int other : shown) {
        // A collapsed column keeps the width it comes back at.
        if (!collapsed_[static_cast<std::size_t>(other)])
            widths_.preferred[static_cast<std::size_t>(other)] = header->sectionSize(other);
    }
    updateGeometry();
    emit columns_changed();
}

void ProxyTableView::on_section_moved() {
    if (fitting_) return;
    keep_last_column_last();
    fit_columns();
    emit columns_changed();
}

// If a column is dropped at the far right of five, the last one is pushed to position 3; moving it
// back to 4 leaves the dropped column just before it. The guard stops this move from calling
// on_section_moved() again.
void ProxyTableView::keep_last_column_last() {
    QHeaderView* header = horizontalHeader();
    const QScopedValueRollback guard(fitting_, true);
    const int at = header->visualIndex(widths_.last);
    if (at != header->count() - 1) header->moveSection(at, header->count() - 1);
}

void ProxyTableView::show_column_menu(QPoint pos) {
    QHeaderView* header = horizontalHeader();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("column_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (column == widths_.last) continue;
        QAction* action = menu->addAction(model()->headerData(column, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!hidden_by_user(column));
        connect(action, &QAction::toggled, this, [this, column](bool shown) {
            set_column_shown(column, shown);
            emit columns_changed();
        });
    }
    menu->addSeparator();
    QAction* unsorted = menu->addAction(QString::fromUtf8("Bỏ sắp xếp (thứ tự thêm vào)"));
    unsorted->setEnabled(header->sortIndicatorSection() >= 0);
    connect(unsorted, &QAction::triggered, this,
            [header] { header->setSortIndicator(-1, header->sortIndicatorOrder()); });
    QAction* defaults = menu->addAction(QString::fromUtf8("Khôi phục cột mặc định"));
    connect(defaults, &QAction::triggered, this, [this] {
        reset_columns();
        emit columns_changed();
    });
    menu->popup(header->viewport()->mapToGlobal(pos));
}

}  // namespace korvane_pc
