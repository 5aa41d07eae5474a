#include <algorithm>
#include <string>
#include <vector>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include "app/copy_text.h"
#include "app/korvane_pc_app.h"
#include "app/qt_text.h"

namespace korvane_pc {

namespace {

using Format = std::string (*)(const CopiedProxy&);

CopiedProxy copied_proxy(const ProxyTableModel::Row& row) {
    // Address and port as the table shows them elsewhere (080 is 80); the
    // user name and password exactly as stored, or they would not work.
    const auto cell = [&row](int column) {
        const std::string_view text = row.cell(column);
        return kProxyColumns[static_cast<std::size_t>(column)].copied_as_text_form ? normalised_cell(text)
                                                                                   : std::string(text);
    };
    return {cell(ProxyTableModel::Ip), cell(ProxyTableModel::Port), cell(ProxyTableModel::Protocol),
            cell(ProxyTableModel::User), cell(ProxyTableModel::Pwd)};
}

std::vector<int> selected_rows(const QTableView* tree) {
    std::vector<int> rows;
    for (const QModelIndex& index : tree->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// One line per row, in display order. Rows that went meanwhile are passed
// over.
void copy_rows(const ProxyTableModel& model, const std::vector<std::string>& iids, Format format) {
    std::string text;
    for (const std::string& iid : iids) {
        const auto row = model.row_of(iid);
        if (!row) continue;
        if (!text.empty()) text += '\n';
        text += format(copied_proxy(model.row_at(*row)));
    }
    if (!text.empty()) QGuiApplication::clipboard()->setText(to_qstring(text));
}

}  // namespace

void KorvanePCApp::on_row_menu(int row, QPoint global_pos) {
    if (row < 0 || row >= model->row_count()) return;
    // On a selected row the menu works on the whole selection, as Ctrl+C does.
    std::vector<int> rows = {row};
    if (tree->selectionModel()->isRowSelected(row, {})) rows = selected_rows(tree);
    std::vector<std::string> iids;
    bool credentials = false;
    for (const int r : rows) {
        iids.push_back(model->iid_at(r));
        credentials = credentials || has_credentials(copied_proxy(model->row_at(r)));
    }

    auto* menu = new QMenu(tree);
    menu->setObjectName(QStringLiteral("row_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char* label, Format format) {
        QAction* action = menu->addAction(to_qstring(label));
        QObject::connect(action, &QAction::triggered, menu,
                         [this, iids, format] { copy_rows(*model, iids, format); });
        return action;
    };
    add("Copy host:port", host_port_text);
    add("Copy user:pass", user_pass_text)->setEnabled(credentials);
    add("Copy as URL", proxy_url);
    // Checks the selection, whose F5 the menu shows.
    menu->addSeparator();
    menu->addAction(act_check_selected);
    menu->popup(global_pos);
}

void KorvanePCApp::on_copy_rows() {
    std::vector<std::string> iids;
    for (const int row : selected_rows(tree)) iids.push_back(model->iid_at(row));
    copy_rows(*model, iids, list_line);
}

}  // namespace korvane_pc
