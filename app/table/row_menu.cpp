// A row's context menu, and Enter on the current row.
#include <string>
#include <vector>

#include <QAction>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

#include "app/checks_strip/check_ways.h"
#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "list_formats/copy_text.h"
#include "table/row_copy.h"
#include "window/diagnostics.h"

namespace korvane_pc {

namespace {

using RowAction = void (KorvanePCApp::*)(const std::string&, const RowInfo&);

// Runs a row action as a double-click on its label does: on the row read
// afresh by its identifier; nothing once the row has gone.
void run_row_action(KorvanePCApp& app, const std::string& iid, RowAction action, const char* name) {
    run_handler(name, [&] {
        if (const auto info = app._row_info(iid)) (app.*action)(iid, *info);
    });
}

// A menu entry's text with its key beside it, as menus show shortcuts.
QString with_keys(const char* label, const QKeySequence& keys) {
    return to_qstring(label) + QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
}

}  // namespace

void KorvanePCApp::on_row_menu(int row, QPoint global_pos) {
    if (row < 0 || row >= model->row_count()) return;
    const std::string iid = model->iid_at(row);
    const auto info = _row_info(iid);

    // On a selected row, copying and removing take the whole selection, as
    // Ctrl+C and Delete do; elsewhere the row alone.
    std::vector<int> rows = {row};
    const auto shown = sort_model->shown_row(row);
    if (shown && tree->selectionModel()->isRowSelected(*shown, {})) rows = _selected_rows();
    std::vector<std::string> iids;
    bool credentials = false;
    for (const int r : rows) {
        iids.push_back(model->iid_at(r));
        credentials = credentials || has_credentials(copied_proxy(model->row_at(r)));
    }

    auto* menu = new QMenu(tree);
    menu->setObjectName(QStringLiteral("row_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu](const QString& text, const char* name, auto handler) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        QObject::connect(action, &QAction::triggered, menu, handler);
        return action;
    };
    const auto copy = [this, iids](CopyFormat format) {
        return [this, iids, format] { copy_rows(*model, iids, format); };
    };

    // The row's own actions, on this row whatever is selected.
    add(with_keys("Use", QKeySequence(Qt::Key_Enter)), "menu_use", [this, iid] {
        run_row_action(*this, iid, &KorvanePCApp::handle_use, "handle_use");
    })->setEnabled(info.has_value());
    add(QStringLiteral("Rotate"), "menu_rotate", [this, iid] {
        run_row_action(*this, iid, &KorvanePCApp::handle_rotate, "handle_rotate");
    })->setEnabled(info && info->is_rotate);
    add(QStringLiteral("Check"), "menu_check", [this, iid] {
        run_row_action(*this, iid, &KorvanePCApp::handle_check, "handle_check");
    })->setEnabled(info.has_value());
    // The bulk check of the selection, with its F5, and through the proxies
    // themselves.
    menu->addAction(act_check_selected);
    add(QStringLiteral("Check qua proxy"), "menu_check_through_proxy", [this, iids] {
        run_handler("on_check_through_proxy", [&] {
            std::vector<int> checked;
            for (const std::string& id : iids) {
                if (const auto r = model->row_of(id)) checked.push_back(*r);
            }
            _start_bulk_check(checked, kCheckWays[check_way::ThroughProxy]);
        });
    });
    menu->addSeparator();

    add(with_keys("Copy host:port:user:pass", QKeySequence::Copy), "menu_copy", copy(list_line));
    add(QStringLiteral("Copy host:port"), "menu_copy_host_port", copy(host_port_text));
    add(QStringLiteral("Copy user:pass"), "menu_copy_user_pass", copy(user_pass_text))->setEnabled(credentials);
    add(QStringLiteral("Copy as URL"), "menu_copy_url", copy(proxy_url));
    menu->addAction(act_export);
    menu->addSeparator();

    add(with_keys("Chọn tất cả", QKeySequence::SelectAll), "menu_select_all", [this] { tree->selectAll(); });
    add(with_keys("Tìm...", QKeySequence::Find), "menu_find", [this] {
        var_filter_text->setFocus(Qt::OtherFocusReason);
        var_filter_text->selectAll();
    });
    menu->addSeparator();

    add(with_keys("Xoá khỏi danh sách", QKeySequence::Delete), "menu_remove", [this, iids] {
        run_handler("on_remove_selected", [&] {
            std::vector<int> gone;
            for (const std::string& id : iids) {
                if (const auto r = model->row_of(id)) gone.push_back(*r);
            }
            if (!gone.empty()) _remove_rows(std::move(gone), "");
        });
    });
    add(QString::fromUtf8("Xoá mọi proxy Die"), "menu_remove_dead",
        [this] { run_handler("on_remove_dead", [this] { on_remove_dead(); }); });
    menu->popup(global_pos);
}

void KorvanePCApp::on_use_current() {
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid()) return;
    const std::string iid = model->iid_at(sort_model->model_row(current.row()));
    if (const auto info = _row_info(iid)) handle_use(iid, *info);
}

}  // namespace korvane_pc
