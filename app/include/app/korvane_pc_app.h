#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPoint>

#include "app/table/row_info.h"
#include "app/window/status_line.h"
#include "app/window/status_report.h"
#include "client/korvane_client.h"
#include "rows/row_columns.h"
#include "system_proxy/system_proxy_switch.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTableView;
class QWidget;

namespace korvane_pc {

class CheckPanel;
class DesktopShell;
class ListImport;
class ProxyTable;
class ProxyWatch;
class RelayControl;
class RotateTimer;
class SystemProxyView;
class TableKeeper;
class WindowCalls;
class WindowSettings;

// Named cell changes for _update_row, e.g. {{"live", std::string("Live")}}.
using RowChanges = std::vector<std::pair<std::string_view, CellValue>>;

// The main window: tabs, status line and proxy table, and the handlers that
// tie them to the service client and the system proxy switch. Its member
// functions are spread over one source file per tab or concern. What the
// window does beyond them belongs to its parts, which own their widgets
// and state: the table (ProxyTable), bulk checks (CheckPanel), list files
// (ListImport), the system proxy shown (SystemProxyView), the window as a
// desktop program (DesktopShell) and korvane_pc.ini (WindowSettings).
class KorvanePCApp {
public:
    // platform: the system proxy layer, the native one unless a test gives
    // another. The client's calls and the switch share it, through the
    // process's one direct route guard built on it.
    // Neither copied nor moved: its parts hold it by reference.
    explicit KorvanePCApp(QWidget* root, std::shared_ptr<korvane::SystemProxyPlatform> platform = nullptr);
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

    // Token tab.
    void on_clear_list();
    void on_save_config();
    void on_load_list();
    void on_disable_proxy();

    // Manual tab.
    void on_manual_use();
    void on_manual_disable();

    // List tab.
    void on_add_list_to_table();

    // Row actions. Check asks the service about its rows and connects to
    // the others directly (the Manual and List tabs' rows, and rows without
    // an order id).
    void handle_use(const std::string& iid, const RowInfo& info);
    void handle_rotate(const std::string& iid, const RowInfo& info);
    void handle_check(const std::string& iid, const RowInfo& info);

    // The window's parts, for the tests and tools that drive it.
    ProxyTable& table() const { return *table_; }
    CheckPanel& checks() const { return *checks_; }
    ListImport& list_import() const { return *list_import_; }
    DesktopShell& desktop() const { return *desktop_; }
    WindowSettings& settings() const { return *settings_; }
    TableKeeper& keeper() const { return *keeper_; }
    ProxyWatch& watch() const { return *watch_; }
    RelayControl& relay() const { return *relay_; }
    // The load, Rotate and Check while they wait, off the GUI thread.
    WindowCalls& calls() const { return *calls_; }
    RotateTimer& rotate_timer() const { return *rotate_timer_; }

    static constexpr std::array<std::string_view, proxy_column::kCellCount> columns = kCellKeys;

    QWidget* root = nullptr;
    korvane_client::KorvaneClient client;

    QWidget* tab_token = nullptr;
    QWidget* tab_manual = nullptr;
    QWidget* tab_list = nullptr;
    StatusLine* var_status = nullptr;

    QLineEdit* var_api_base = nullptr;
    QLineEdit* var_api_token = nullptr;
    QLineEdit* var_order_id = nullptr;
    QLineEdit* var_cookie = nullptr;

    QComboBox* var_m_proto = nullptr;
    QLineEdit* var_m_host = nullptr;
    QLineEdit* var_m_port = nullptr;
    QLineEdit* var_m_user = nullptr;
    QLineEdit* var_m_pass = nullptr;

    QComboBox* var_list_format = nullptr;
    QComboBox* var_list_proto = nullptr;
    QPlainTextEdit* txt_proxy_list = nullptr;

    // The table's view (ProxyTable).
    QTableView* tree = nullptr;

    // Seam for tests: the limit of one direct connection attempt of Check
    // (5 s).
    std::chrono::milliseconds check_timeout{std::chrono::seconds(5)};

private:
    // handle_use, or with upstream_only the watch's move to another live
    // row: while the relay carries the system proxy and the row goes through
    // it too, only the relay's upstream changes and the registry is left.
    void use_row(const std::string& iid, const RowInfo& info, bool upstream_only);

    // The platform is the machine's own: the relay's watchdog may look
    // after it.
    bool native_platform_;
    std::shared_ptr<korvane::SystemProxyPlatform> platform_;
    std::shared_ptr<korvane::DirectRouteGuard> guard_;
    korvane::SystemProxySwitch system_proxy_;
    StatusReport report_;
    // korvane_pc.ini: what the window keeps of its own between runs.
    std::unique_ptr<WindowSettings> settings_;

    // The tab area and the table's, one above the other (_build_ui).
    QSplitter* split_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::unique_ptr<SystemProxyView> system_proxy_view_;
    std::unique_ptr<ListImport> list_import_;
    std::unique_ptr<ProxyTable> table_;
    std::unique_ptr<DesktopShell> desktop_;
    // Ends before the table whose row in use it watches.
    std::unique_ptr<ProxyWatch> watch_;
    // Ends before the parts it reports to, handing the system proxy back.
    std::unique_ptr<RelayControl> relay_;
    // After the table: it writes the rows left on close, before they go.
    std::unique_ptr<TableKeeper> keeper_;
    // Before the client it uses goes: ends its calls and waits for them.
    std::unique_ptr<WindowCalls> calls_;
    // Ends before the table whose rows it rotates.
    std::unique_ptr<RotateTimer> rotate_timer_;
    // Last: it ends first, stopping a running batch and waiting for its
    // threads.
    std::unique_ptr<CheckPanel> checks_;
};

}  // namespace korvane_pc
