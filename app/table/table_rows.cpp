#include "app/korvane_pc_app.h"

#include <QComboBox>
#include <QLineEdit>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include "app/checks_strip/check_panel.h"
#include "app/checks_strip/check_strip.h"
#include "app/qt_text.h"
#include "app/relay/relay_control.h"
#include "app/table/proxy_table.h"
#include "app/watch/rotate_timer.h"
#include "app/window/window_calls.h"
#include "rows/action_cell.h"
#include "rows/row_rules.h"
#include "window/diagnostics.h"

// The window's row operations and the double-click dispatch, over the rows
// of its table.
namespace korvane_pc {

void KorvanePCApp::_build_table() {
    table_ = std::make_unique<ProxyTable>(ProxyTable::Window{
        root,
        *settings_,
        report_,
        [this](QPoint pos) { on_tree_dblclick(pos); },
        [this](RowAction action, const std::string& iid) {
            const auto info = _row_info(iid);
            if (!info) return;
            switch (action) {
            case RowAction::Use: handle_use(iid, *info); break;
            case RowAction::Rotate: handle_rotate(iid, *info); break;
            case RowAction::Check: handle_check(iid, *info); break;
            }
        },
        [this](QMenu& menu, const std::vector<std::string>& iids) {
            checks_->add_menu_entries(menu, iids);
            relay_->add_menu_entries(menu, iids);
            rotate_timer_->add_menu_entries(menu, iids);
        },
        [this] { return to_utf8(var_list_proto->currentText()); },
    });
    tree = table_->view();
    calls_->busy_pointer_over(tree->viewport());
    checks_ = std::make_unique<CheckPanel>(CheckPanel::Window{root, *table_, *settings_, report_, client});

    // Esc, wherever the focus is: first it abandons the calls that wait,
    // then it stops a running batch, then it empties the filter.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    escape->setObjectName(QStringLiteral("escape_shortcut"));
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, root, [this] {
        run_handler("on_escape", [this] {
            if (calls_->abandon_all()) return;
            if (checks_->bulk_check().running()) {
                checks_->on_stop_checks();
                return;
            }
            table_->filter_text()->clear();
        });
    });

    // Below the status line: the check strip, the table's bar, the table.
    auto* layout = static_cast<QVBoxLayout*>(var_status->parentWidget()->layout());
    layout->addWidget(checks_->strip(), 0);
    layout->addSpacing(4);
    layout->addWidget(table_->bar(), 0);
    layout->addSpacing(4);
    layout->addWidget(tree, 1);
}

std::optional<RowInfo> KorvanePCApp::_row_info(std::string_view iid) const {
    const ProxyTableModel& model = *table_->model();
    const auto row = model.row_of(iid);
    if (!row) return std::nullopt;
    const ProxyTableModel::Row& r = model.row_at(*row);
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
    ProxyTableModel& model = *table_->model();
    const auto row = model.row_of(iid);
    if (!row) return;
    CellChanges texts;
    texts.reserve(changes.size());
    for (const auto& [name, value] : changes) texts.emplace_back(name, cell_text(value));
    model.write_cells(iid, updated_cells(model.row_at(*row), texts));
}

void KorvanePCApp::_clear_using_all() { table_->model()->clear_using_all(); }

void KorvanePCApp::on_tree_dblclick(QPoint pos) {
    // Only a cell counts: not a heading, a column border, the frame or the
    // empty space below the last row.
    const QWidget* viewport = tree->viewport();
    if (!viewport->geometry().contains(pos)) return;
    const QPoint at = pos - viewport->geometry().topLeft();
    const QModelIndex index = tree->indexAt(at);
    if (!index.isValid() || index.column() != ProxyTableModel::Actions) return;

    // The row shown there, whatever the order and filter.
    const std::string iid = table_->model()->iid_at(table_->sort_model()->model_row(index.row()));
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
