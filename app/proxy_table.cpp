/*
 * Creates the proxy table's model and view and gives row access by identifier. _row_info reads a
 * row into a snapshot and _update_row writes named cells back through the model; an identifier
 * without a row gives nullopt or no change. _build_table has to run first, since the others use
 * the model it creates.
 */
#include "app/korvane_pc_app.h"

#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include "common/text.h"

namespace korvane_pc {

// TODO(desktop issue): the table's look and the double-click dispatch.
void KorvanePCApp::_build_table() {
    model = new ProxyTableModel(root);
    tree = new QTableView(root);
    tree->setModel(model);
    // The cast is unchecked, so root must already have a QVBoxLayout.
    static_cast<QVBoxLayout*>(root->layout())->addWidget(tree, 1);
}

std::optional<RowInfo> KorvanePCApp::_row_info(std::string_view iid) const {
    const auto row = model->row_of(iid);
    if (!row) return std::nullopt;
    const ProxyTableModel::Row& r = model->row_at(*row);
    // A row with fewer than eleven cells is answered like an unknown identifier, so the reads
    // below stay within the cells it has.
    if (r.cell_count < ProxyTableModel::kCellCount) return std::nullopt;
    const auto cell = [&](int column) { return read_cell(r.cells[static_cast<std::size_t>(column)]); };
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
    // Letter case is ignored, so "ROTATE" counts too.
    info.is_rotate = korvane::ascii_lower(text_form(info.ptype)) == "rotate";
    return info;
}

void KorvanePCApp::_update_row(std::string_view iid, const RowChanges& changes) {
    auto cells = model->read_cells(iid);
    if (!cells) return;
    // A short row is padded with empty cells, so a change can reach any column.
    cells->resize(ProxyTableModel::kCellCount);
    // Unchanged cells go back as the values just read, so they are written
    // in their text form (a cell 080 becomes 80).
    for (auto& cell : *cells) cell = normalised_cell(cell);
    // Applied after normalising, so a changed value replaces the old text; a name that matches no
    // column has no effect.
    for (const auto& [name, value] : changes) {
        for (std::size_t column = 0; column < columns.size(); ++column) {
            if (columns[column] == name) (*cells)[column] = text_form(value);
        }
    }
    // One write for all changes, hence one change signal; the row's tags stay.
    model->write_cells(iid, *cells);
}

void KorvanePCApp::_clear_using_all() { model->clear_using_all(); }

void KorvanePCApp::on_tree_dblclick(QPoint) {}

}  // namespace korvane_pc
