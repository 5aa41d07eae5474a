#include "app/relay/relay_control.h"

#include <utility>

#include <QAbstractNativeEventFilter>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>

#include "app/app_log.h"
#include "app/qt_text.h"
#include "app/settings/setting_keys.h"
#include "client/korvane_client.h"
#include "common/program_dir.h"
#include "relay/relay_settings_page.h"
#include "relay/session_end.h"

namespace korvane_pc {

namespace {

constexpr const char* kRelayHost = "127.0.0.1";

korvane::Upstream upstream_of(const UseTarget& target) {
    return korvane::upstream_for_row(target.protocol, target.host, target.port, target.user, target.password,
                                     target.https_way);
}

}  // namespace

RelayControl::RelayControl(Window window)
    : window_(std::move(window)),
      handback_(
          window_.platform, [](std::string_view line) { log(line); }, korvane::handback_journal_files(),
          window_.guard) {
    state_label_ = new QLabel(window_.root);
    state_label_->setObjectName(QStringLiteral("var_relay_state"));
    state_label_->setContextMenuPolicy(Qt::CustomContextMenu);
    state_label_->hide();
    connect(state_label_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { show_label_menu(pos); });

    // Counters change with every byte: the line is read again at most once
    // a second, and only while the relay runs.
    state_timer_ = new QTimer(this);
    state_timer_->setInterval(1000);
    connect(state_timer_, &QTimer::timeout, this, [this] { show_state(); });

    session_end_ = watch_session_end([this] { hand_back_on_exit(); });
}

RelayControl::~RelayControl() { hand_back_on_exit(); }

void RelayControl::repair_at_start() {
    const bool call_repaired = window_.guard && window_.guard->recover_interrupted_call();
    const korvane::HandbackResult relay = handback_.repair_left_over();
    std::string text;
    if (call_repaired) text = "Đã bật lại System Proxy mà một lần gọi API bị ngắt giữa chừng để tắt.";
    if (relay.kind == korvane::HandbackResult::Kind::HandedBack) {
        if (!text.empty()) text += ' ';
        text +=
            "Đã tắt System Proxy mà relay của lần chạy trước để lại trỏ vào 127.0.0.1 và trả lại ProxyServer "
            "như trước.";
    }
    if (relay.kind == korvane::HandbackResult::Kind::Failed) {
        window_.status.fail("Không trả lại được System Proxy mà relay của lần chạy trước để lại: " + relay.detail);
    } else if (!text.empty()) {
        window_.status.info(text);
    }
}

std::optional<std::uint16_t> RelayControl::use(const UseTarget& target) {
    const RelayMode mode = relay_mode_of(to_utf8(window_.settings.text(setting::kRelayMode)));
    if (!goes_through_relay(mode, target)) {
        window_.system_proxy.set_system_proxy(target.host, target.port);
        // Only once the registry names the row's proxy: the relay is not
        // needed and nothing points at it any more.
        let_go();
        return std::nullopt;
    }
    const korvane::Upstream upstream = upstream_of(target);
    const bool held = holds_system_proxy();
    try {
        carry(upstream);
        take_system_proxy();
    } catch (...) {
        // A relay started for this Use alone goes with it; one that still
        // carries the system proxy, or runs by hand, stays.
        if (!held && !run_by_hand_) let_go();
        throw;
    }
    run_by_hand_ = false;
    return relay_->port();
}

std::optional<std::uint16_t> RelayControl::switch_to(const UseTarget& target) {
    const RelayMode mode = relay_mode_of(to_utf8(window_.settings.text(setting::kRelayMode)));
    if (relay_ && holds_system_proxy() && goes_through_relay(mode, target)) {
        relay_->set_upstream(upstream_of(target));
        show_state();
        return relay_->port();
    }
    return use(target);
}

std::uint16_t RelayControl::run_relay(const UseTarget& target) {
    carry(upstream_of(target));
    if (!holds_system_proxy()) run_by_hand_ = true;
    return relay_->port();
}

void RelayControl::before_disable() {
    if (!holds_system_proxy()) return;
    const korvane::HandbackResult result = handback_.hand_back();
    if (result.kind == korvane::HandbackResult::Kind::Failed) {
        log("[WARN] Relay hand-back failed: " + result.detail);
    }
}

void RelayControl::after_disable() { let_go(); }

void RelayControl::hand_back_on_exit() {
    if (!relay_ && !watchdog_) return;
    let_go();
}

bool RelayControl::holds_system_proxy() const { return handback_.relay_server().has_value(); }

korvane::RelaySettings RelayControl::relay_settings(const korvane::Upstream& upstream) const {
    korvane::RelaySettings settings;
    const int asked = window_.settings.number(setting::kRelayPort);
    if (asked != 0) {
        // A port the user chose is theirs: taken, or Use says why not.
        settings.port = static_cast<std::uint16_t>(asked);
        settings.take_free_port_if_busy = false;
    } else {
        settings.port = static_cast<std::uint16_t>(window_.settings.number(setting::kRelayChosenPort));
        settings.take_free_port_if_busy = true;
    }
    settings.upstream = upstream;
    settings.bypass = relay_bypass(window_.settings);
    settings.bypass_local_destinations = bypass_local_destinations;
    return settings;
}

void RelayControl::carry(const korvane::Upstream& upstream) {
    if (relay_) {
        relay_->set_upstream(upstream);
        show_state();
        return;
    }
    korvane::RelayCallbacks callbacks;
    callbacks.log = [this](std::string_view line) {
        const std::lock_guard lock(log_mutex_);
        log_lines_.emplace_back(line);
        if (log_lines_.size() == 1) {
            QMetaObject::invokeMethod(
                this, [this] { write_log_lines(); }, Qt::QueuedConnection);
        }
    };
    callbacks.upstream_failure = [this](const korvane::UpstreamFailure& failure) {
        QMetaObject::invokeMethod(
            this, [this, failure] { on_upstream_failure(failure); }, Qt::QueuedConnection);
    };
    relay_ = korvane::Relay::start(relay_settings(upstream), std::move(callbacks));
    if (window_.settings.number(setting::kRelayPort) == 0 &&
        window_.settings.number(setting::kRelayChosenPort) != relay_->port()) {
        // Kept, so that programs pointed at the relay find it again.
        window_.settings.set(setting::kRelayChosenPort, relay_->port());
        window_.settings.save();
    }
    state_timer_->start();
    show_state();
}

void RelayControl::take_system_proxy() {
    const std::uint16_t port = relay_->port();
    // First: what ProxyServer holds now waits in the journal before the
    // relay's address replaces it.
    handback_.before_take(kRelayHost, port);
    try {
        window_.system_proxy.set_system_proxy(kRelayHost, port);
    } catch (...) {
        if (window_.system_proxy_changed) window_.system_proxy_changed();
        throw;
    }
    start_watchdog();
}

void RelayControl::start_watchdog() {
    const std::uint16_t port = relay_->port();
    if (watchdog_ && watchdog_port_ == port) return;
    if (watchdog_) watchdog_->release();
    watchdog_.reset();
    if (window_.watchdog_program.empty()) return;
    try {
        watchdog_ = korvane::Watchdog::start({window_.watchdog_program, port, korvane::handback_journal_files(),
                                              korvane_client::guard_journal_files(),
                                              korvane::program_dir() / "korvane_watchdog.log"});
        watchdog_port_ = port;
    } catch (const std::exception& error) {
        // The hand-back on exit and the next start's repair still hold.
        log(std::string("[WARN] Watchdog not started: ") + error.what());
    }
}

void RelayControl::let_go() {
    if (holds_system_proxy()) {
        const korvane::HandbackResult result = handback_.hand_back();
        if (result.kind == korvane::HandbackResult::Kind::Failed) {
            // The journal stays: the watchdog, or the next start, tries again.
            log("[WARN] Relay hand-back failed: " + result.detail);
        } else if (result.kind == korvane::HandbackResult::Kind::HandedBack && window_.system_proxy_changed) {
            window_.system_proxy_changed();
        }
    }
    if (!holds_system_proxy() && watchdog_) {
        watchdog_->release();
        watchdog_.reset();
    }
    stop_relay();
}

void RelayControl::stop_relay() {
    run_by_hand_ = false;
    if (!relay_) return;
    relay_->stop();
    relay_.reset();
    state_timer_->stop();
    write_log_lines();
    show_state();
}

void RelayControl::write_log_lines() {
    std::vector<std::string> lines;
    {
        const std::lock_guard lock(log_mutex_);
        lines.swap(log_lines_);
    }
    for (const std::string& line : lines) log(line);
}

void RelayControl::on_upstream_failure(const korvane::UpstreamFailure& failure) {
    // Once per upstream setting: the relay tells nothing more of it.
    window_.status.fail(failure.text);
    show_state();
}

}  // namespace korvane_pc
