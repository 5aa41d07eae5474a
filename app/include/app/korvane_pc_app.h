#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPoint>
#include <QString>

#include "app/checks_strip/bulk_check.h"
#include "app/table/proxy_sort_filter_model.h"
#include "app/table/proxy_table_model.h"
#include "app/table/row_info.h"
#include "app/table/table_export.h"
#include "app/window/status_line.h"
#include "app/window/window_settings.h"
#include "client/korvane_client.h"
#include "system_proxy/system_proxy_state.h"
#include "system_proxy/system_proxy_switch.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShortcut;
class QTabWidget;
class QTableView;
class QWidget;

namespace korvane_pc {

class DesktopShell;
class CheckStrip;
struct CheckWay;

// Named cell changes for _update_row, e.g. {{"live", std::string("Live")}}.
using RowChanges = std::vector<std::pair<std::string_view, CellValue>>;

// The main window: tabs, status line and proxy table, and the handlers that
// tie them to the service client and the system proxy switch. Its member
// functions are spread over one source file per tab or concern.
class KorvanePCApp {
public:
    // platform: the system proxy layer, the native one unless a test gives
    // another. The client's calls and the switch share it, through the
    // process's one direct route guard built on it.
    explicit KorvanePCApp(QWidget* root, std::shared_ptr<korvane::SystemProxyPlatform> platform = nullptr);
    KorvanePCApp(const KorvanePCApp&) = delete;
    KorvanePCApp& operator=(const KorvanePCApp&) = delete;
    ~KorvanePCApp();

    // Window and status line.
    void _build_ui();
    void _status(std::string_view prefix, std::string_view msg);
    void status_info(std::string_view msg);
    void status_ok(std::string_view msg);
    void status_fail(std::string_view msg);

    // Tabs.
    void _build_token_tab();
    void _build_manual_tab();
    void _build_list_tab();

    // Proxy table.
    void _build_table();
    std::optional<RowInfo> _row_info(std::string_view iid) const;
    void _update_row(std::string_view iid, const RowChanges& changes);
    void _clear_using_all();
    // pos: the pointer in pixels relative to the table's top-left corner.
    void on_tree_dblclick(QPoint pos);

    // The table as shown is sorted and filtered by sort_model; `row` below
    // is always a row of `model`, found from a shown row by mapToSource.

    // A row's context menu: Use, Rotate and Check on that row, as its action
    // labels run them; checking through the proxy, copying, removing and the
    // like on the selection when the row is selected, else on the row alone.
    // What a copy takes goes to the clipboard alone: no log line, no status
    // text.
    void on_row_menu(int row, QPoint global_pos);
    // Ctrl+C: the selected rows.
    void on_copy_rows();
    // Enter: Use on the current row.
    void on_use_current();
    // The model rows selected, in the order shown.
    std::vector<int> _selected_rows() const;

    // The bar above the table: filter, counts, and commands on many rows.
    void _build_table_bar();
    void on_filter_changed();
    // Delete: the selected rows go. Removing the row in use leaves the
    // system proxy as it is, and the status line says so.
    void on_remove_selected();
    // Every row whose Live cell reads "Die", shown or not.
    void on_remove_dead();
    void _remove_rows(std::vector<int> rows, std::string_view what);

    // Export, from the table's bar, the row menu and Ctrl+E: a dialog asks
    // which rows, in which format, to the clipboard or to a file. What is
    // exported goes there alone: no log line, no status text beyond how
    // many rows went where.
    void on_export();
    void _export(const ExportChoice& choice);
    // The model rows a choice of rows takes, in the order shown.
    std::vector<int> _export_rows(ExportScope scope) const;

    // Columns and sort order, kept in korvane_pc.ini.
    void _restore_table_state();
    void _save_table_state();

    // Checking many rows at once, off the GUI thread: the strip between the
    // status line and the table. Each row is checked as its double-click
    // Check would check it, or through its own proxy; one batch at a time.
    void _build_check_strip();
    // F5, also in the row menu: the selected rows.
    void on_check_selected();
    void on_check_all();
    // Esc while a batch runs.
    void on_stop_checks();
    // The settings dialog; what it keeps goes to korvane_pc.ini at once.
    void on_settings();
    // The way the strip's choice names.
    const CheckWay& _chosen_check_way() const;
    void _start_bulk_check(const std::vector<int>& rows, const CheckWay& way);
    // How a batch reaches the service: through a client of its own that
    // holds the settings of the moment the batch starts, and the window's
    // one direct route guard, held once for the batch's service checks.
    ServiceCalls _bulk_service_calls() const;
    void _show_bulk_progress();
    void _bulk_check_finished(const BatchSummary& summary);

    // Token tab.
    void on_clear_list();
    void on_save_config();
    void on_load_list();
    void on_disable_proxy();
    // Reads what the system proxy is now and shows it beside "Disable
    // Proxy" and in the tray: at start, after every switch and whenever the
    // window becomes active again. It only shows; the rows' in-use marks
    // stay as Use set them.
    void _show_system_proxy();

    // Manual tab.
    void on_manual_use();
    void on_manual_disable();

    // List tab.
    void on_add_list_to_table();
    // "Mở file...": the lines of a list file chosen in a file dialog, added
    // as the lines of a paste are; the text box keeps its text.
    void on_open_list_file();
    // The same for a file named directly (a file dropped on the tab).
    void _add_list_file(const QString& path);
    // A list's text, from the text box or a file, added to the table.
    void _add_proxy_list(std::string_view text);

    // Row actions.
    void handle_use(const std::string& iid, const RowInfo& info);
    void handle_rotate(const std::string& iid, const RowInfo& info);
    // Check asks the service about its rows and connects to the others
    // directly (the Manual and List tabs' rows, and rows without an order id).
    void handle_check(const std::string& iid, const RowInfo& info);
    void _check_by_service(const std::string& iid, const RowInfo& info);
    void _check_direct(const std::string& iid, const RowInfo& info);

    static constexpr std::array<std::string_view, ProxyTableModel::kCellCount> columns = kCellKeys;

    QWidget* root = nullptr;
    korvane_client::KorvaneClient client;
    // korvane_pc.ini: what the window keeps of its own between runs.
    std::unique_ptr<WindowSettings> window_settings;

    QTabWidget* tabs = nullptr;
    QWidget* tab_token = nullptr;
    QWidget* tab_manual = nullptr;
    QWidget* tab_list = nullptr;
    StatusLine* var_status = nullptr;

    QLineEdit* var_api_base = nullptr;
    QLineEdit* var_api_token = nullptr;
    QLineEdit* var_order_id = nullptr;
    QLineEdit* var_cookie = nullptr;
    QLabel* var_system_proxy = nullptr;
    korvane::SystemProxyState system_proxy_state;

    QComboBox* var_m_proto = nullptr;
    QLineEdit* var_m_host = nullptr;
    QLineEdit* var_m_port = nullptr;
    QLineEdit* var_m_user = nullptr;
    QLineEdit* var_m_pass = nullptr;

    QComboBox* var_list_format = nullptr;
    QComboBox* var_list_proto = nullptr;
    QPlainTextEdit* txt_proxy_list = nullptr;

    QWidget* table_bar = nullptr;
    QLineEdit* var_filter_text = nullptr;
    QComboBox* var_filter_live = nullptr;
    QLabel* lbl_filter_count = nullptr;

    QTableView* tree = nullptr;
    // The rows, in the order they were added.
    ProxyTableModel* model = nullptr;
    // What the table shows of them, and in which order.
    ProxySortFilterModel* sort_model = nullptr;

    // Seam for tests: the file that "Mở file..." opens; a file dialog asks
    // unless it is set. An empty text: nothing was chosen.
    std::function<QString()> choose_list_file;
    // Seam for tests: the file an export to a file writes, given the name
    // suggested and the file dialog's filter; a save dialog asks unless it
    // is set. An empty text: nothing was chosen.
    std::function<QString(const QString& suggested, const QString& filter)> choose_export_file;
    // Ctrl+E: shown with its key in the row menu.
    QAction* act_export = nullptr;

    // The window as a desktop program: icon, tray, look, what it remembers.
    std::unique_ptr<DesktopShell> desktop;

    CheckStrip* check_strip = nullptr;
    // F5: shown with its key in the row menu.
    QAction* act_check_selected = nullptr;
    // Esc, enabled while a batch runs.
    QShortcut* stop_shortcut = nullptr;
    // Declared after the client and the settings: it ends first, stopping a
    // running batch and waiting for its threads.
    std::unique_ptr<BulkCheck> bulk_check;

    // Seam for tests: the limit of one direct connection attempt (5 s).
    std::chrono::milliseconds check_timeout{std::chrono::seconds(5)};

private:
    std::shared_ptr<korvane::SystemProxyPlatform> platform_;
    std::shared_ptr<korvane::DirectRouteGuard> guard_;
    korvane::SystemProxySwitch system_proxy_;
};

}  // namespace korvane_pc
