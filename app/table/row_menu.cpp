// A row's context menu, and Enter on the current row.
#include <string>
#include <vector>

#include <QAction>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

#include "app/qt_text.h"
#include "app/table/proxy_table.h"
#include "list_formats/copy_text.h"
#include "rows/row_rules.h"
#include "table/proxy_table_view.h"
#include "table/row_copy.h"
#include "window/diagnostics.h"

namespace korvane_pc {

namespace {

// A menu entry's text with its key beside it, as menus show shortcuts.
QString with_keys(const char* label, const QKeySequence& keys) {
    return to_qstring(label) + QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
}

}  // namespace

void ProxyTable::on_row_menu(int row, QPoint global_pos) {
    if (row < 0 || row >= model_->row_count()) return;
    const std::string iid = model_->iid_at(row);
    // What the row's own actions need: a whole row, and Rotate a rotating one.
    const ProxyRow& clicked = model_->row_at(row);
    const bool whole = clicked.cell_count() == ProxyTableModel::kCellCount;
    const bool rotating = whole && is_rotate_type(clicked.cell(ProxyTableModel::Ptype));

    // On a selected row, copying and removing take the whole selection, as
    // Ctrl+C and Delete do; elsewhere the row alone.
    std::vector<int> rows = {row};
    const auto shown = sort_model_->shown_row(row);
    if (shown && view_->selectionModel()->isRowSelected(*shown, {})) rows = selected_rows();
    std::vector<std::string> iids;
    bool credentials = false;
    for (const int r : rows) {
        iids.push_back(model_->iid_at(r));
        credentials = credentials || has_credentials(copied_proxy(model_->row_at(r)));
    }

    auto* menu = new QMenu(view_);
    menu->setObjectName(QStringLiteral("row_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu](const QString& text, const char* name, auto handler) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        QObject::connect(action, &QAction::triggered, menu, handler);
        return action;
    };
    const auto copy = [this, iids](CopyFormat format) {
        return [this, iids, format] { copy_rows(*model_, iids, format); };
    };
    const auto run = [this, iid](RowAction action, const char* name) {
        return [this, iid, action, name] { run_handler(name, [&] { window_.row_action(action, iid); }); };
    };

    // The row's own actions, on this row whatever is selected.
    add(with_keys("Use", QKeySequence(Qt::Key_Enter)), "menu_use", run(RowAction::Use, "handle_use"))
        ->setEnabled(whole);
    add(QStringLiteral("Rotate"), "menu_rotate", run(RowAction::Rotate, "handle_rotate"))->setEnabled(rotating);
    add(QStringLiteral("Check"), "menu_check", run(RowAction::Check, "handle_check"))->setEnabled(whole);
    if (window_.menu_entries) window_.menu_entries(*menu, iids);
    menu->addSeparator();

    add(with_keys("Copy host:port:user:pass", QKeySequence::Copy), "menu_copy", copy(list_line));
    add(QStringLiteral("Copy host:port"), "menu_copy_host_port", copy(host_port_text));
    add(QStringLiteral("Copy user:pass"), "menu_copy_user_pass", copy(user_pass_text))->setEnabled(credentials);
    add(QStringLiteral("Copy dạng URL"), "menu_copy_url", copy(proxy_url));
    menu->addAction(export_action_);
    menu->addSeparator();

    add(with_keys("Chọn tất cả", QKeySequence::SelectAll), "menu_select_all", [this] { view_->selectAll(); });
    add(with_keys("Tìm...", QKeySequence::Find), "menu_find", [this] {
        filter_text_->setFocus(Qt::OtherFocusReason);
        filter_text_->selectAll();
    });
    menu->addSeparator();

    add(with_keys("Xoá khỏi danh sách", QKeySequence::Delete), "menu_remove", [this, iids] {
        run_handler("on_remove_selected", [&] {
            std::vector<int> gone;
            for (const std::string& id : iids) {
                if (const auto r = model_->row_of(id)) gone.push_back(*r);
            }
            if (!gone.empty()) remove_rows(std::move(gone), "");
        });
    });
    add(QString::fromUtf8("Xoá mọi proxy Die"), "menu_remove_dead",
        [this] { run_handler("on_remove_dead", [this] { on_remove_dead(); }); });
    menu->popup(global_pos);
}

void ProxyTable::on_use_current() { on_action_current(RowAction::Use); }

void ProxyTable::on_action_current(RowAction action) {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) {
        window_.status.info("Chọn một dòng trong bảng trước.");
        return;
    }
    window_.row_action(action, model_->iid_at(sort_model_->model_row(current.row())));
}

}  // namespace korvane_pc
