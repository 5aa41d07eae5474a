#include "app/table/proxy_table.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "app/settings/window_settings.h"
#include "app/table/proxy_table_delegate.h"
#include "table/action_labels.h"
#include "table/proxy_table_view.h"
#include "window/diagnostics.h"

namespace korvane_pc {

namespace {

// Hands primary-button double-clicks on one widget to a callback, with the
// position in the coordinates of the widget `relative_to`, and keeps them
// from the widget itself; with `all_buttons`, those of the other buttons too.
class DoubleClickFilter final : public QObject {
public:
    DoubleClickFilter(QWidget* relative_to, std::function<void(QPoint)> on_double_click, bool all_buttons,
                      QObject* parent)
        : QObject(parent),
          relative_to_(relative_to),
          on_double_click_(std::move(on_double_click)),
          all_buttons_(all_buttons) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return all_buttons_;
        const auto* widget = static_cast<QWidget*>(watched);
        const QPoint pos = widget->mapTo(relative_to_, mouse->position().toPoint());
        run_handler("on_tree_dblclick", [&] { on_double_click_(pos); });
        return true;
    }

private:
    QWidget* relative_to_;
    std::function<void(QPoint)> on_double_click_;
    bool all_buttons_;
};

}  // namespace

ProxyTable::ProxyTable(Window window) : window_(std::move(window)) {
    QWidget* root = window_.root;
    model_ = new ProxyTableModel(root);
    sort_model_ = new ProxySortFilterModel(model_, root);
    view_ = new ProxyTableView(root);
    build_view();
    build_bar();
    restore_state();
    connect(view_, &ProxyTableView::columns_changed, this, [this] { save_state(); });
    connect(view_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] { save_state(); });
}

ProxyTable::~ProxyTable() = default;

QTableView* ProxyTable::view() const { return view_; }

void ProxyTable::build_view() {
    ProxyTableView* tree = view_;
    tree->setObjectName(QStringLiteral("tree"));
    tree->setModel(sort_model_);

    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab leave the table; the arrow keys move within it.
    tree->setTabKeyNavigation(false);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setWordWrap(false);
    tree->setCornerButtonEnabled(false);
    // No grid lines: a cell's box is then its column's full width.
    tree->setShowGrid(false);
    // The mouse wheel and the keyboard still scroll; only the bars are gone.
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // One fixed height for every row keeps a table of 100,000 rows cheap:
    // the header never measures rows one by one.
    QHeaderView* rows = tree->verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(tree->fontMetrics().height() + 6);

    QHeaderView* headings = tree->horizontalHeader();
    headings->setDefaultAlignment(Qt::AlignCenter);
    headings->setSectionResizeMode(QHeaderView::Interactive);
    headings->setHighlightSections(false);

    // Labels centred in their own segments; the in-use mark seen through
    // the selection.
    auto* delegate = new ProxyTableDelegate(tree);
    tree->setItemDelegate(delegate);

    // Without scroll bars a column cut off at the right edge could not be
    // reached, so the Actions column is always shown and last: 260 px wide,
    // or what its labels need if more, while the others can give way. A
    // narrow window takes its spare room first, then the other columns'
    // down to their headings' widths, then its labels' down to their short
    // form ("[U]   [C]"); what tells one proxy from another goes last. The
    // check results stand beside Live.
    ProxyTableView::ColumnWidths widths;
    ProxyTableView::ColumnLayout defaults;
    // Measured without room for the sort arrow, which only one column shows
    // at a time.
    headings->setSortIndicatorShown(false);
    for (int column = 0; column < ProxyTableModel::kColumnCount; ++column) {
        widths.preferred.push_back(kProxyColumns[static_cast<std::size_t>(column)].width);
        widths.minimum.push_back(headings->sectionSizeHint(column));
    }
    // "12 phút trước" cut to "12 phút tr..." would say nothing.
    int& checked = widths.minimum[ProxyTableModel::CheckedAt];
    checked = std::max(checked, tree->fontMetrics().horizontalAdvance(QString::fromUtf8("00 phút trước")) + 12);
    widths.last = ProxyTableModel::Actions;
    const int actions_heading = headings->sectionSizeHint(ProxyTableModel::Actions);
    const auto labels_need = [&](ProxyTableDelegate::LabelForm form) {
        return std::max(ProxyTableDelegate::actions_width_needed(tree->fontMetrics(), form), actions_heading);
    };
    widths.last_needed = labels_need(ProxyTableDelegate::LabelForm::Short);
    const int full = labels_need(ProxyTableDelegate::LabelForm::Full);
    widths.last_full = full;
    widths.last_wanted = std::max(kProxyColumns[ProxyTableModel::Actions].width, full);
    // A narrow window may take all the room of an empty result column.
    widths.none_while_empty = {ProxyTableModel::Rotate, ProxyTableModel::Ping, ProxyTableModel::ExitIp,
                               ProxyTableModel::CheckedAt};
    // What tells one proxy from another narrows last.
    widths.kept = {ProxyTableModel::Ip, ProxyTableModel::Port, ProxyTableModel::Protocol, ProxyTableModel::Live};
    headings->setSortIndicatorShown(true);
    // A heading wider than its column's initial width ("Ping (ms)") is not
    // drawn cut at the first start; the sort arrow's room included.
    for (int column = 0; column < ProxyTableModel::kColumnCount; ++column) {
        if (column == widths.last) continue;
        int& preferred = widths.preferred[static_cast<std::size_t>(column)];
        preferred = std::max(preferred, headings->sectionSizeHint(column));
    }
    defaults.order.assign(kDisplayOrder.begin(), kDisplayOrder.end());
    tree->set_columns(std::move(widths), std::move(defaults));

    // "5 phút trước" grows older on screen; the rows shown are drawn again,
    // the model and the sort hear of nothing.
    auto* ages = new QTimer(this);
    ages->setInterval(std::chrono::seconds(30));
    connect(ages, &QTimer::timeout, tree, [tree] { tree->viewport()->update(); });
    ages->start();

    const auto dispatch = [this](QPoint pos) { window_.double_clicked(pos); };
    tree->viewport()->installEventFilter(new DoubleClickFilter(tree, dispatch, false, this));
    // A double-click on a heading or a column border does nothing, with any
    // button: the header would otherwise fit the column to its contents.
    headings->viewport()->installEventFilter(new DoubleClickFilter(tree, dispatch, true, this));
    // Ahead of the double-click's filter: it sees the clicks first.
    new ActionLabels(
        tree, delegate, [this] { return window_.settings.flag(setting::kSingleClickActions); }, dispatch, this);

    // The view speaks of the rows it shows; the handlers of model rows.
    connect(tree, &ProxyTableView::row_menu_requested, this, [this](int row, QPoint global_pos) {
        run_handler("on_row_menu", [&] { on_row_menu(sort_model_->model_row(row), global_pos); });
    });
    connect(tree, &ProxyTableView::copy_requested, this,
            [this] { run_handler("on_copy_rows", [this] { on_copy_rows(); }); });
    connect(tree, &ProxyTableView::remove_requested, this,
            [this] { run_handler("on_remove_selected", [this] { on_remove_selected(); }); });
    connect(tree, &ProxyTableView::use_requested, this,
            [this] { run_handler("on_use_current", [this] { on_use_current(); }); });
}

}  // namespace korvane_pc
