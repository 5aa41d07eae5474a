#include "app/korvane_pc_app.h"

#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

// TODO(desktop issue): dispatch and row operations.
namespace korvane_pc {
void KorvanePCApp::_build_table() {
    model = new ProxyTableModel(root);
    tree = new QTableView(root);
    tree->setModel(model);
    static_cast<QVBoxLayout*>(root->layout())->addWidget(tree, 1);
}
std::optional<RowInfo> KorvanePCApp::_row_info(std::string_view) const { return std::nullopt; }
void KorvanePCApp::_update_row(std::string_view, const RowChanges&) {}
void KorvanePCApp::_clear_using_all() { model->clear_using_all(); }
void KorvanePCApp::on_tree_dblclick(QPoint) {}
}  // namespace korvane_pc
