#include "app/korvane_pc_app.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "app/checks_strip/check_strip.h"
#include "app/table/proxy_table_delegate.h"
#include "rows/action_cell.h"
#include "rows/row_rules.h"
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

void KorvanePCApp::_build_table() {
    model = new ProxyTableModel(root);
    sort_model = new ProxySortFilterModel(model, root);
    auto* view = new ProxyTableView(root);
    tree = view;
    tree->setObjectName(QStringLiteral("tree"));
    tree->setModel(sort_model);

    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    tree->setItemDelegate(new ProxyTableDelegate(tree));

    // Without scroll bars a column cut off at the right edge could not be
    // reached, so the Actions column is always shown and last: 260 px wide,
    // or what its labels need if more, while the others can give way, and
    // never narrower than its labels; the others share the rest, giving way
    // down to their headings' widths. The check results stand beside Live.
    ProxyTableView::ColumnWidths widths;
    ProxyTableView::ColumnLayout defaults;
    // Measured without room for the sort arrow, which only one column shows
    // at a time.
    headings->setSortIndicatorShown(false);
    for (int column = 0; column < ProxyTableModel::kColumnCount; ++column) {
        widths.preferred.push_back(kProxyColumns[static_cast<std::size_t>(column)].width);
        widths.minimum.push_back(headings->sectionSizeHint(column));
    }
    widths.last = ProxyTableModel::Actions;
    widths.last_needed = std::max(ProxyTableDelegate::actions_width_needed(tree->fontMetrics()),
                                  headings->sectionSizeHint(ProxyTableModel::Actions));
    widths.last_wanted = std::max(kProxyColumns[ProxyTableModel::Actions].width, widths.last_needed);
    headings->setSortIndicatorShown(true);
    defaults.order.assign(kDisplayOrder.begin(), kDisplayOrder.end());
    view->set_columns(std::move(widths), std::move(defaults));

    const auto dispatch = [this](QPoint pos) { on_tree_dblclick(pos); };
    tree->viewport()->installEventFilter(new DoubleClickFilter(tree, dispatch, false, tree));
    // A double-click on a heading or a column border does nothing, with any
    // button: the header would otherwise fit the column to its contents.
    headings->viewport()->installEventFilter(new DoubleClickFilter(tree, dispatch, true, tree));

    // The view speaks of the rows it shows; the handlers of model rows.
    const auto model_row = [this](int shown_row) { return sort_model->model_row(shown_row); };
    QObject::connect(view, &ProxyTableView::row_menu_requested, tree,
                     [this, model_row](int row, QPoint global_pos) {
                         run_handler("on_row_menu", [&] { on_row_menu(model_row(row), global_pos); });
                     });
    QObject::connect(view, &ProxyTableView::copy_requested, tree,
                     [this] { run_handler("on_copy_rows", [this] { on_copy_rows(); }); });
    QObject::connect(view, &ProxyTableView::remove_requested, tree,
                     [this] { run_handler("on_remove_selected", [this] { on_remove_selected(); }); });
    QObject::connect(view, &ProxyTableView::use_requested, tree,
                     [this] { run_handler("on_use_current", [this] { on_use_current(); }); });

    // From the top: the status line, the check strip, the table's bar, the
    // table.
    _build_check_strip();
    _build_table_bar();
    auto* layout = static_cast<QVBoxLayout*>(root->layout());
    layout->addWidget(check_strip, 0);
    layout->addSpacing(4);
    layout->addWidget(table_bar, 0);
    layout->addSpacing(4);
    layout->addWidget(tree, 1);

    _restore_table_state();
    QObject::connect(view, &ProxyTableView::columns_changed, tree, [this] { _save_table_state(); });
    QObject::connect(headings, &QHeaderView::sortIndicatorChanged, tree, [this] { _save_table_state(); });
}

std::optional<RowInfo> KorvanePCApp::_row_info(std::string_view iid) const {
    const auto row = model->row_of(iid);
    if (!row) return std::nullopt;
    const ProxyTableModel::Row& r = model->row_at(*row);
    if (r.cell_count() < ProxyTableModel::kCellCount) return std::nullopt;
    const auto cell = [&](int column) { return read_cell(r.cell(column)); };
    RowInfo info;
    info.iid = std::string(iid);
    info.order_id = cell(ProxyTableModel::OrderId);
    info.ip = cell(ProxyTableModel::Ip);
    info.port = cell(ProxyTableModel::Port);
    info.proto = cell(ProxyTableModel::Protocol);
    info.ptype = cell(ProxyTableModel::Ptype);
    info.user = cell(ProxyTableModel::User);
    info.pwd = cell(ProxyTableModel::Pwd);
    info.using_ = cell(ProxyTableModel::Using);
    info.live = cell(ProxyTableModel::Live);
    info.rotate = cell(ProxyTableModel::Rotate);
    info.actions = cell(ProxyTableModel::Actions);
    info.is_rotate = is_rotate_type(r.cell(ProxyTableModel::Ptype));
    return info;
}

void KorvanePCApp::_update_row(std::string_view iid, const RowChanges& changes) {
    const auto row = model->row_of(iid);
    if (!row) return;
    CellChanges texts;
    texts.reserve(changes.size());
    for (const auto& [name, value] : changes) texts.emplace_back(name, cell_text(value));
    model->write_cells(iid, updated_cells(model->row_at(*row), texts));
}

void KorvanePCApp::_clear_using_all() { model->clear_using_all(); }

void KorvanePCApp::on_tree_dblclick(QPoint pos) {
    // Only a cell counts: not a heading, a column border, the frame or the
    // empty space below the last row.
    const QWidget* viewport = tree->viewport();
    if (!viewport->geometry().contains(pos)) return;
    const QPoint at = pos - viewport->geometry().topLeft();
    const QModelIndex index = tree->indexAt(at);
    if (!index.isValid() || index.column() != ProxyTableModel::Actions) return;

    // The row shown there, whatever the order and filter.
    const std::string iid = model->iid_at(sort_model->model_row(index.row()));
    const auto info = _row_info(iid);
    if (!info) return;

    const std::string cell = cell_text(info->actions);
    const auto pieces = action_pieces(cell);
    if (pieces.empty()) return;

    // The width at the moment of the double-click, cut into equal segments
    // whatever the position of the label texts inside the centred cell.
    const QRect box = tree->visualRect(index.siblingAtColumn(ProxyTableModel::Actions));
    if (!box.isValid()) return;
    const auto segment = action_segment(at.x(), box.x(), box.width(), pieces.size());
    if (!segment) return;

    const std::string label = action_label(pieces[*segment]);
    if (label == "use") {
        handle_use(iid, *info);
    } else if (label == "rotate") {
        handle_rotate(iid, *info);
    } else if (label == "check") {
        handle_check(iid, *info);
    }
}

}  // namespace korvane_pc
