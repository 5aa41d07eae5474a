#include "app/korvane_pc_app.h"

#include <string>

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "app/app_log.h"
#include "app/checks_strip/check_panel.h"
#include "app/desktop/desktop_shell.h"
#include "app/desktop/system_proxy_view.h"
#include "app/qt_text.h"
#include "app/relay/relay_control.h"
#include "app/settings/settings_dialog.h"
#include "app/settings/window_settings.h"
#include "app/store/table_keeper.h"
#include "app/table/proxy_table.h"
#include "app/tabs/list_import.h"
#include "app/watch/proxy_watch.h"
#include "app/watch/rotate_timer.h"
#include "app/window/mnemonics.h"
#include "app/window/status_line.h"
#include "app/window/window_calls.h"
#include "common/path_text.h"
#include "common/program_dir.h"

namespace korvane_pc {

namespace {

std::shared_ptr<korvane::SystemProxyPlatform> platform_or_native(
    std::shared_ptr<korvane::SystemProxyPlatform> platform) {
    return platform ? std::move(platform) : korvane::make_native_platform();
}

// korvane_watchdog beside the program.
std::filesystem::path watchdog_program() {
#ifdef _WIN32
    return korvane::executable_path().parent_path() / "korvane_watchdog.exe";
#else
    return korvane::executable_path().parent_path() / "korvane_watchdog";
#endif
}

// Two rows that came with one paste (or one list file): the watch's
// "same list". Rows the user typed one by one share no list.
bool same_paste(const ProxyTableModel& model, const std::string& a, const std::string& b) {
    const auto row_a = model.row_of(a);
    const auto row_b = model.row_of(b);
    if (!row_a || !row_b) return false;
    const std::uint64_t paste = model.row_at(*row_a).paste_id();
    return paste != 0 && paste == model.row_at(*row_b).paste_id();
}

}  // namespace

KorvanePCApp::KorvanePCApp(QWidget* root_window, std::shared_ptr<korvane::SystemProxyPlatform> platform)
    : root(root_window),
      native_platform_(platform == nullptr),
      platform_(platform_or_native(std::move(platform))),
      guard_(korvane_client::make_direct_route_guard(platform_)),
      system_proxy_(
          platform_, [](std::string_view line) { log(line); }, guard_),
      report_([this](std::string_view prefix, std::string_view msg) { _status(prefix, msg); }) {
    root->setWindowTitle(QString::fromUtf8("Korvane \u2013 PC Client"));
    root->resize(1180, 680);

    client.set_direct_route_guard(guard_);
    client.load_config();
    settings_ = std::make_unique<WindowSettings>();
    relay_ = std::make_unique<RelayControl>(RelayControl::Window{
        root, *settings_, report_, platform_, guard_, system_proxy_, [this] { system_proxy_view_->refresh(); },
        [this](const std::string& iid) -> std::optional<UseTarget> {
            const auto info = _row_info(iid);
            auto target = info ? use_target_of(*info) : std::nullopt;
            if (target && relay_->https_way) target->https_way = relay_->https_way(iid);
            return target;
        },
        native_platform_ ? watchdog_program() : std::filesystem::path()});
    calls_ = std::make_unique<WindowCalls>(report_);

    _build_ui();
    // Before anything reads the system proxy: what a killed call or program
    // left is put back first.
    relay_->repair_at_start();
    desktop_ = std::make_unique<DesktopShell>(DesktopShell::Window{root, tabs_, split_, *settings_,
                                                                   [this] { on_disable_proxy(); },
                                                                   [this] { system_proxy_view_->refresh(); }});
    system_proxy_view_->shown = [this](const korvane::SystemProxyState& state) {
        desktop_->show_system_proxy(state);
    };
    relay_->shown = [this](const std::string& line) { desktop_->show_relay(line); };
    // The way a check found to work is the way the relay takes; an https
    // row not checked yet is taken as most such proxies are: CONNECT.
    relay_->https_way = [this](const std::string& iid) {
        return table_->model()->https_way(iid) == HttpsWay::Tls ? korvane::HttpsWay::Tls
                                                                : korvane::HttpsWay::Connect;
    };
    checks_->more_settings = [this](SettingsDialog& dialog) { dialog.add_page(relay_->make_settings_page()); };
    checks_->settings_kept = [this] { relay_->applied(); };
    system_proxy_view_->refresh();
    // A service call switches the system proxy off for its length: what the
    // window read meanwhile is read again once the last call has put it back.
    calls_->changed = [this] {
        if (calls_->idle()) system_proxy_view_->refresh();
    };
    // The rows as the last run left them, the mark where the system proxy
    // points now.
    keeper_ = std::make_unique<TableKeeper>(TableKeeper::Window{
        *table_->model(),
        report_,
        txt_proxy_list,
        [this] {
            const korvane::SystemProxyState& state = system_proxy_view_->state();
            return state.kind == korvane::SystemProxyState::Kind::On ? state.address : std::string();
        },
        {}});
    watch_ = std::make_unique<ProxyWatch>(ProxyWatch::Window{
        *table_->model(), *settings_, report_,
        [this](const QString& title, const QString& text) {
            if (QSystemTrayIcon* tray = desktop_->tray()) tray->showMessage(title, text, QSystemTrayIcon::Warning);
        },
        [this](const std::string& iid) {
            if (const auto info = _row_info(iid)) use_row(iid, *info, true);
        },
        [this](const std::string& a, const std::string& b) { return same_paste(*table_->model(), a, b); }});
    apply_mnemonics(root, tabs_);
    rotate_timer_ = std::make_unique<RotateTimer>(RotateTimer::Window{*table_->model(), *settings_,
                                                                      [this](const std::string& iid) {
                                                                          if (const auto info = _row_info(iid))
                                                                              handle_rotate(iid, *info);
                                                                      },
                                                                      [](std::string_view line) { log(line); }});

    if (const auto problem = settings_->take_problem()) status_fail(*problem);

    // A settings file that is there but did not load is no "ready": the
    // user learns why before a save keeps it aside as the .bak file.
    if (const auto& error = client.config_load_error()) {
        status_fail("Không đọc được cấu hình " + korvane::path_to_utf8(client.config_file.filename()) + ": " +
                    *error);
    }
}

KorvanePCApp::~KorvanePCApp() = default;

void KorvanePCApp::_build_ui() {
    auto* layout = new QVBoxLayout(root);
    // Tabs 8 px below the top edge; status line 4 px below the tabs; table
    // 4 px below the status line and 8 px above the bottom edge.
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(0);

    // The tab area above, the table and its commands below: a short window
    // takes the height from the table and the tab pages (which then
    // scroll), never from a row of commands; the user may move the border.
    split_ = new QSplitter(Qt::Vertical, root);
    split_->setObjectName(QStringLiteral("window_split"));
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(4);
    layout->addWidget(split_, 1);

    tabs_ = new QTabWidget(split_);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tab_token = new QWidget();
    tab_manual = new QWidget();
    tab_list = new QWidget();
    tabs_->addTab(tab_token, QStringLiteral("Token"));
    tabs_->addTab(tab_manual, QStringLiteral("Manual"));
    tabs_->addTab(tab_list, QStringLiteral("List"));
    tabs_->setCurrentIndex(0);
    split_->addWidget(tabs_);

    _build_token_tab();
    _build_manual_tab();
    _build_list_tab();

    auto* lower = new QWidget(split_);
    lower->setObjectName(QStringLiteral("table_area"));
    auto* lower_layout = new QVBoxLayout(lower);
    lower_layout->setContentsMargins(0, 0, 0, 0);
    lower_layout->setSpacing(0);
    split_->addWidget(lower);
    // A taller window gives its room to the table.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);

    // One line whatever its text: a long failure text must not widen the
    // window past the screen, nor a line break make it taller.
    var_status = new StatusLine(lower);
    var_status->setObjectName(QStringLiteral("var_status"));
    var_status->show_status(QString::fromUtf8("Sẵn sàng."));
    var_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Beside it, while a call waits: a busy bar and "Huỷ".
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(6);
    status_row->addWidget(var_status, 1);
    status_row->addWidget(calls_->make_cue(lower), 0);
    lower_layout->addLayout(status_row, 0);
    lower_layout->addSpacing(4);

    _build_table();
}

void KorvanePCApp::_status(std::string_view prefix, std::string_view msg) {
    std::string text;
    text.reserve(prefix.size() + msg.size() + 3);
    text += '[';
    text += prefix;
    text += "] ";
    text += msg;
    log(text);
    var_status->show_status(to_qstring(text));
}

void KorvanePCApp::status_info(std::string_view msg) { _status("INFO", msg); }
void KorvanePCApp::status_ok(std::string_view msg) { _status("OK", msg); }
void KorvanePCApp::status_fail(std::string_view msg) { _status("FAIL", msg); }

}  // namespace korvane_pc
