#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QString>

#include "app/settings/window_settings.h"
#include "app/table/proxy_sort_filter_model.h"
#include "app/table/proxy_table_model.h"
#include "app/table/table_export.h"
#include "app/window/status_report.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTableView;
class QWidget;

namespace korvane_pc {

class ProxyTableView;
class RowUndo;

// The row actions a row's labels, its menu and Enter run.
enum class RowAction { Use, Rotate, Check };

// The proxy table as a part of the window: the view, the rows (the model)
// and the order and filter they are shown in (the sort model), the bar
// above it (filter, counts, "Xoá proxy Die", "Xuất..."), the row menu, the
// keys on the table (Enter, Delete, Ctrl+C, Ctrl+E, Ctrl+F), copy, remove
// and export, and the columns and sort order kept in korvane_pc.ini.
//
// The view shows rows of the sort model; every row below is a row of the
// model, found from a shown row by mapToSource.
class ProxyTable final : public QObject {
public:
    // What the table asks of the window it sits in.
    struct Window {
        QWidget* root;
        WindowSettings& settings;
        StatusReport status;
        // A double-click with the primary button on the view, the position
        // relative to the view's top-left corner.
        std::function<void(QPoint)> double_clicked;
        // Runs a row action on the row, as the double-click on its label does.
        std::function<void(RowAction, const std::string& iid)> row_action;
        // Adds other parts' entries for these rows to a row's menu, after the
        // row's own actions.
        std::function<void(QMenu& menu, const std::vector<std::string>& iids)> menu_entries;
        // The List tab's Protocol choice: what a line without a protocol
        // reads back with. An export writes the rows it would change as URLs.
        std::function<std::string()> list_protocol;
    };

    explicit ProxyTable(Window window);
    ~ProxyTable() override;
    ProxyTable(const ProxyTable&) = delete;
    ProxyTable& operator=(const ProxyTable&) = delete;

    ProxyTableModel* model() const { return model_; }
    ProxySortFilterModel* sort_model() const { return sort_model_; }
    QTableView* view() const;
    // The bar above the table.
    QWidget* bar() const { return bar_; }
    QLineEdit* filter_text() const { return filter_text_; }
    QComboBox* filter_live() const { return filter_live_; }
    QLabel* filter_count() const { return filter_count_; }
    // Undo of the rows that went (the bar's "Hoàn tác", Ctrl+Z).
    RowUndo& undo() const { return *undo_; }
    // Ctrl+E: shown with its key in the row menu.
    QAction* export_action() const { return export_action_; }

    // The model rows selected, in the order shown.
    std::vector<int> selected_rows() const;

    // A row's context menu: Use, Rotate and Check on that row, as its action
    // labels run them; the other parts' entries, copying, removing and the
    // like on the selection when the row is selected, else on the row alone.
    // What a copy takes goes to the clipboard alone: no log line, no status
    // text.
    void on_row_menu(int row, QPoint global_pos);
    // Ctrl+C: the selected rows.
    void on_copy_rows();
    // Enter: Use on the current row.
    void on_use_current();
    // The bar's Use, Check and Rotate: the action on the current row, as its
    // label runs it.
    void on_action_current(RowAction action);
    void on_filter_changed();
    // Delete: the selected rows go. Removing the row in use leaves the
    // system proxy as it is, and the status line says so.
    void on_remove_selected();
    // Every row whose Live cell reads "Die", shown or not.
    void on_remove_dead();
    // A load's rows take the place of the service's rows; the user's own
    // rows (Manual and List tabs, with their results) follow them. Undo
    // brings the rows replaced back. How many of the user's rows stayed.
    std::size_t apply_loaded_list(RowBuffer&& loaded);
    // "Clear list": every row goes, and undo brings them back.
    void clear_all();
    // Export, from the bar, the row menu and Ctrl+E: a dialog asks which
    // rows, in which format, to the clipboard or to a file. What is exported
    // goes there alone: no log line, no status text beyond how many rows
    // went where.
    void on_export();
    void export_rows(const ExportChoice& choice);
    // The model rows a choice of rows takes, in the order shown.
    std::vector<int> rows_to_export(ExportScope scope) const;

    // Seam for tests: the file an export to a file writes, given the name
    // suggested and the file dialog's filter; a save dialog asks unless it
    // is set. An empty text: nothing was chosen.
    std::function<QString(const QString& suggested, const QString& filter)> choose_export_file;

private:
    void build_view();
    void build_bar();
    void show_counts();
    void remove_rows(std::vector<int> rows, std::string_view what);
    // Columns and sort order, kept in korvane_pc.ini.
    void restore_state();
    void save_state();

    Window window_;
    ProxyTableModel* model_ = nullptr;
    ProxySortFilterModel* sort_model_ = nullptr;
    ProxyTableView* view_ = nullptr;
    QWidget* bar_ = nullptr;
    QLineEdit* filter_text_ = nullptr;
    QComboBox* filter_live_ = nullptr;
    QLabel* filter_count_ = nullptr;
    QAction* export_action_ = nullptr;
    RowUndo* undo_ = nullptr;
};

}  // namespace korvane_pc
