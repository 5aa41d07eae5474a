#include "app/korvane_pc_app.h"

#include <string>

#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "app/app_log.h"
#include "app/checks_strip/check_panel.h"
#include "app/desktop/desktop_shell.h"
#include "app/desktop/system_proxy_view.h"
#include "app/qt_text.h"
#include "app/settings/window_settings.h"
#include "app/table/proxy_table.h"
#include "app/tabs/list_import.h"
#include "app/window/mnemonics.h"
#include "app/window/status_line.h"
#include "app/window/window_calls.h"
#include "common/path_text.h"

namespace korvane_pc {

namespace {

std::shared_ptr<korvane::SystemProxyPlatform> platform_or_native(
    std::shared_ptr<korvane::SystemProxyPlatform> platform) {
    return platform ? std::move(platform) : korvane::make_native_platform();
}

}  // namespace

KorvanePCApp::KorvanePCApp(QWidget* root_window, std::shared_ptr<korvane::SystemProxyPlatform> platform)
    : root(root_window),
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
    calls_ = std::make_unique<WindowCalls>(report_);

    _build_ui();
    desktop_ = std::make_unique<DesktopShell>(DesktopShell::Window{
        root, tabs_, *settings_, [this] { on_disable_proxy(); }, [this] { system_proxy_view_->refresh(); }});
    system_proxy_view_->shown = [this](const korvane::SystemProxyState& state) {
        desktop_->show_system_proxy(state);
    };
    system_proxy_view_->refresh();
    apply_mnemonics(root, tabs_);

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

    tabs_ = new QTabWidget(root);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tab_token = new QWidget();
    tab_manual = new QWidget();
    tab_list = new QWidget();
    tabs_->addTab(tab_token, QStringLiteral("Token"));
    tabs_->addTab(tab_manual, QStringLiteral("Manual"));
    tabs_->addTab(tab_list, QStringLiteral("List"));
    tabs_->setCurrentIndex(0);
    tabs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    layout->addWidget(tabs_, 0);

    _build_token_tab();
    _build_manual_tab();
    _build_list_tab();

    // One line whatever its text: a long failure text must not widen the
    // window past the screen, nor a line break make it taller.
    var_status = new StatusLine(root);
    var_status->setObjectName(QStringLiteral("var_status"));
    var_status->show_status(QString::fromUtf8("Sẵn sàng."));
    var_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Beside it, while a call waits: a busy bar and "Huỷ".
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(6);
    status_row->addWidget(var_status, 1);
    status_row->addWidget(calls_->make_cue(root), 0);
    layout->addSpacing(4);
    layout->addLayout(status_row, 0);
    layout->addSpacing(4);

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
