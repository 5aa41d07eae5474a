#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>

#include "app/qt_text.h"
#include "app/relay/relay_control.h"
#include "relay/relay_settings_page.h"
#include "window/diagnostics.h"

namespace korvane_pc {

namespace {

QAction* copy_action(QMenu& menu, const RelayControl& relay) {
    QAction* copy = menu.addAction(QString::fromUtf8("Copy địa chỉ relay"));
    copy->setObjectName(QStringLiteral("copy_relay_address_action"));
    QObject::connect(copy, &QAction::triggered, &menu, [&relay] { relay.copy_address(); });
    return copy;
}

}  // namespace

std::string RelayControl::address() const {
    if (!relay_) return {};
    return "http://127.0.0.1:" + std::to_string(relay_->port());
}

void RelayControl::copy_address() const {
    if (const std::string text = address(); !text.empty()) QGuiApplication::clipboard()->setText(to_qstring(text));
}

void RelayControl::show_state() {
    const std::string line = relay_ ? relay_state_line(relay_->state()) : std::string();
    state_label_->setText(to_qstring(line));
    state_label_->setVisible(!line.empty());
    if (shown) shown(line);
}

void RelayControl::show_label_menu(const QPoint& pos) {
    if (!relay_) return;
    QMenu menu(state_label_);
    copy_action(menu, *this);
    menu.exec(state_label_->mapToGlobal(pos));
}

void RelayControl::add_menu_entries(QMenu& menu, const std::vector<std::string>& iids) {
    const bool run_here = !window_.platform->is_windows() && iids.size() == 1;
    if (!relay_ && !run_here) return;
    menu.addSeparator();
    if (relay_) copy_action(menu, *this);
    if (!run_here) return;
    // Where Use cannot set a system proxy, programs can still be pointed at
    // the relay by hand.
    QAction* run = menu.addAction(QString::fromUtf8("Chạy relay qua proxy này"));
    run->setObjectName(QStringLiteral("run_relay_action"));
    connect(run, &QAction::triggered, &menu, [this, iid = iids.front()] {
        run_handler("run_relay", [&] {
            const std::optional<UseTarget> target = window_.row_target ? window_.row_target(iid) : std::nullopt;
            if (!target) return;
            try {
                const std::uint16_t port = run_relay(*target);
                window_.status.ok("Relay 127.0.0.1:" + std::to_string(port) + " chạy qua proxy " + target->host +
                                  ":" + std::to_string(target->port) +
                                  ": trỏ chương trình vào http://127.0.0.1:" + std::to_string(port));
            } catch (const std::exception& error) {
                window_.status.fail(std::string("Không chạy được relay: ") + error.what());
            }
        });
    });
}

SettingsPage* RelayControl::make_settings_page() const { return new RelaySettingsPage(window_.settings); }

void RelayControl::applied() {
    if (!relay_) return;
    relay_->set_bypass(relay_bypass(window_.settings));
}

}  // namespace korvane_pc
