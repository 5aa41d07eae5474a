#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/relay/relay_rules.h"
#include "app/settings/window_settings.h"
#include "app/window/status_report.h"
#include "relay/relay.h"
#include "relay/watchdog.h"
#include "system_proxy/direct_route_guard.h"
#include "system_proxy/platform.h"
#include "system_proxy/system_proxy_handback.h"
#include "system_proxy/system_proxy_switch.h"

class QAbstractNativeEventFilter;
class QLabel;
class QMenu;
class QPoint;
class QTimer;
class QWidget;

namespace korvane_pc {

class SettingsPage;

// Use through the local relay: the relay started on the row in use (or its
// upstream switched) where the system proxy cannot carry the row itself,
// the system proxy pointed at 127.0.0.1:P, and given back as the user had
// it whenever the relay lets go: Disable, Use of a row that goes direct,
// closing the program, the end of the Windows session; after a kill, the
// watchdog does it, else the next start. Owns the relay, its hand-back,
// the watchdog, the state line beside the system proxy and the relay's
// settings page. The relay runs on its own thread; what it says reaches
// this object (GUI thread) by queued calls.
class RelayControl final : public QObject {
public:
    struct Window {
        QWidget* root;
        WindowSettings& settings;
        StatusReport status;
        std::shared_ptr<korvane::SystemProxyPlatform> platform;
        std::shared_ptr<korvane::DirectRouteGuard> guard;
        korvane::SystemProxySwitch& system_proxy;
        // The registry was written: the system proxy shown is read again.
        std::function<void()> system_proxy_changed;
        // The model row's proxy, for the row menu; nothing for a row that
        // is not whole.
        std::function<std::optional<UseTarget>(const std::string& iid)> row_target;
        // The watchdog's program; empty: none is started (tests on an
        // in-memory "Windows").
        std::filesystem::path watchdog_program;
    };

    explicit RelayControl(Window window);
    // Hands the system proxy back, as closing the program does.
    ~RelayControl() override;
    RelayControl(const RelayControl&) = delete;
    RelayControl& operator=(const RelayControl&) = delete;

    // At start, before anything else reads the system proxy: what a killed
    // call or a killed program left is put back, and the status line says
    // so.
    void repair_at_start();

    // Use (a row, the Manual tab): switches the system proxy to the proxy,
    // through the relay where the mode and the proxy ask for it. Gives the
    // relay's port when it carries the proxy, nothing when the system proxy
    // names the proxy itself. Throws with the text for the user (the
    // switch's failures, a proxy the relay cannot speak, a port it cannot
    // have); the marks are the caller's.
    std::optional<std::uint16_t> use(const UseTarget& target);
    // The proxy in use changes to target (another row, chosen by the
    // window): while the relay carries the system proxy and target goes
    // through it too, only the relay's upstream changes and the registry is
    // left alone; otherwise as use().
    std::optional<std::uint16_t> switch_to(const UseTarget& target);

    // Disable Proxy (Token tab, tray), the Manual tab's Disable: before the
    // switch turns the system proxy off, the relay's hand-back puts back
    // the ProxyServer text it held; after, the relay stops.
    void before_disable();
    void after_disable();

    // Closing the program, the end of the Windows session: the system
    // proxy handed back while it points at the relay, the relay stopped,
    // the watchdog told. Idempotent.
    void hand_back_on_exit();

    // "Chạy relay qua proxy này" (where there is no system proxy): the relay
    // on target without touching the system proxy. Gives its port.
    std::uint16_t run_relay(const UseTarget& target);

    // The line beside the system proxy's, named "var_relay_state": shown
    // while the relay runs, with "Copy địa chỉ relay" in its menu.
    QLabel* state_label() const { return state_label_; }
    // The row menu's entries: "Copy địa chỉ relay" while it runs; "Chạy
    // relay qua proxy này" for one row where there is no system proxy.
    void add_menu_entries(QMenu& menu, const std::vector<std::string>& iids);
    // The relay's settings page, for the settings dialog to take;
    // applied() after the dialog kept its values.
    SettingsPage* make_settings_page() const;
    void applied();

    // Told of every state line shown (the tray's tooltip); empty when the
    // relay does not run.
    std::function<void(const std::string&)> shown;
    // How a row's https proxy worked when it was checked (the check panel
    // keeps it); unset: an HTTP proxy that carries HTTPS.
    std::function<korvane::HttpsWay(const std::string& iid)> https_way;

    // For tests and tools.
    korvane::Relay* relay() const { return relay_.get(); }
    korvane::Watchdog* watchdog() const { return watchdog_.get(); }
    bool holds_system_proxy() const;
    // "http://127.0.0.1:P"; empty while it does not run.
    std::string address() const;
    void copy_address() const;
    // Seam for tests: every test destination is on loopback, which the
    // relay otherwise connects directly.
    bool bypass_local_destinations = true;

private:
    korvane::RelaySettings relay_settings(const korvane::Upstream& upstream) const;
    // Starts the relay on upstream, or switches its upstream.
    void carry(const korvane::Upstream& upstream);
    void take_system_proxy();
    void start_watchdog();
    // The relay no longer holds the system proxy: hand-back, watchdog told,
    // relay stopped.
    void let_go();
    void stop_relay();
    void on_upstream_failure(const korvane::UpstreamFailure& failure);
    void show_state();
    void show_label_menu(const QPoint& pos);
    // The relay's log lines, written on the GUI thread in the order told.
    void write_log_lines();

    Window window_;
    korvane::SystemProxyHandback handback_;
    std::unique_ptr<korvane::Relay> relay_;
    std::unique_ptr<korvane::Watchdog> watchdog_;
    std::uint16_t watchdog_port_ = 0;
    // The relay was started by "Chạy relay qua proxy này", not by Use.
    bool run_by_hand_ = false;
    QLabel* state_label_ = nullptr;
    QTimer* state_timer_ = nullptr;
    std::unique_ptr<QAbstractNativeEventFilter> session_end_;
    std::mutex log_mutex_;
    std::vector<std::string> log_lines_;
};

}  // namespace korvane_pc
