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
#include "app/table/action_cell.h"
#include "app/table/proxy_table_delegate.h"
#include "common/text.h"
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
    auto* view = new ProxyTableView(root);
    tree = view;
    tree->setObjectName(QStringLiteral("tree"));
    tree->setModel(model);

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
    // reached, so the Actions column is always on screen: 260 px wide while
    // the window has room, taking up any width beyond that, and never
    // narrower than its labels; the other columns give way first, each down
    // to its heading's width.
    // The check results stand beside Live, Actions last: the plan goes by
    // what is shown, left to right.
    for (int visual = 0; visual < ProxyTableModel::kColumnCount; ++visual) {
        const int logical = kDisplayOrder[static_cast<std::size_t>(visual)];
        headings->moveSection(headings->visualIndex(logical), visual);
    }
    ColumnPlan plan;
    for (int visual = 0; visual + 1 < ProxyTableModel::kColumnCount; ++visual) {
        const int logical = kDisplayOrder[static_cast<std::size_t>(visual)];
        plan.preferred.push_back(kProxyColumns[static_cast<std::size_t>(logical)].width);
        plan.minimum.push_back(headings->sectionSizeHint(logical));
    }
    plan.last_wanted = kProxyColumns[ProxyTableModel::Actions].width;
    plan.last_needed = std::max(ProxyTableDelegate::actions_width_needed(tree->fontMetrics()),
                                headings->sectionSizeHint(ProxyTableModel::Actions));
    view->set_column_plan(std::move(plan));

    const auto dispatch = [this](QPoint pos) { on_tree_dblclick(pos); };
    tree->viewport()->installEventFilter(new DoubleClickFilter(tree, dispatch, false, tree));
    // A double-click on a heading or a column border does nothing, with any
    // button: the header would otherwise fit the column to its contents.
    headings->viewport()->installEventFilter(new DoubleClickFilter(tree, dispatch, true, tree));

    QObject::connect(view, &ProxyTableView::row_menu_requested, tree, [this](int row, QPoint global_pos) {
        run_handler("on_row_menu", [&] { on_row_menu(row, global_pos); });
    });
    QObject::connect(view, &ProxyTableView::copy_requested, tree,
                     [this] { run_handler("on_copy_rows", [this] { on_copy_rows(); }); });

    _build_check_strip();
    auto* layout = static_cast<QVBoxLayout*>(root->layout());
    layout->addWidget(check_strip, 0);
    layout->addSpacing(4);
    layout->addWidget(tree, 1);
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
    info.is_rotate = korvane::ascii_lower(cell_text(info.ptype)) == "rotate";
    return info;
}

void KorvanePCApp::_update_row(std::string_view iid, const RowChanges& changes) {
    auto cells = model->read_cells(iid);
    if (!cells) return;
    cells->resize(ProxyTableModel::kCellCount);
    // Unchanged cells go back as the values just read, so they are written
    // in their text form (a cell 080 becomes 80).
    for (auto& cell : *cells) cell = normalised_cell(cell);
    for (const auto& [name, value] : changes) {
        for (std::size_t column = 0; column < columns.size(); ++column) {
            if (columns[column] == name) (*cells)[column] = cell_text(value);
        }
    }
    model->write_cells(iid, *cells);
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

    const std::string iid = model->iid_at(index.row());
    const auto info = _row_info(iid);
    if (!info) return;

    const std::string cell = cell_text(info->actions);
    const auto pieces = action_pieces(cell);
    if (pieces.empty()) return;

    // The width at the moment of the double-click, cut into equal segments
    // whatever the position of the label texts inside the centred cell.
    const QRect box = tree->visualRect(model->index(index.row(), ProxyTableModel::Actions));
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
