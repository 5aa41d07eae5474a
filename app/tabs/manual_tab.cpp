/*
 * Builds the form for a single hand-typed proxy and runs its Use and Disable buttons. Use checks
 * the fields, hands them to the relay to become the system proxy and, only if that succeeds,
 * records them in the table's MANUAL row and marks it as in use. Disable clears the system proxy
 * between two relay calls and then removes the marks. Both refresh the system proxy view before
 * they look at the outcome, so it is brought up to date after a failure too.
 */
#include <optional>
#include <string>
#include <string_view>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/system_proxy_view.h"
#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "app/relay/relay_control.h"
#include "app/table/proxy_table.h"
#include "common/text.h"
#include "rows/row_rules.h"
#include "window/diagnostics.h"
#include "window/error_box.h"
#include "window/form_widgets.h"

namespace korvane_pc {

namespace {

constexpr std::string_view kBoxTitle = "Manual proxy";

// The first whole row, in display order, whose order id reads MANUAL.
std::optional<std::string> find_manual_row(const ProxyTableModel& model) {
    for (int row = 0; row < model.row_count(); ++row) {
        const ProxyTableModel::Row& r = model.row_at(row);
        if (r.cell_count() < ProxyTableModel::kCellCount) continue;
        // Gives the row's id rather than its position, since _update_row() and set_tags() both
        // take an id.
        if (is_manual_order_id_any_case(r.cell(ProxyTableModel::OrderId))) return model.iid_at(row);
    }
    return std::nullopt;
}

}  // namespace

// Needs system_proxy_view_ to exist already; _build_token_tab() creates it, so that tab has to be
// built first.
void KorvanePCApp::_build_manual_tab() {
    auto* page = new QVBoxLayout(scrolled_page(tab_manual));
    page->setContentsMargins(0, 4, 0, 4);
    auto* frame = new QGroupBox(QStringLiteral("Manual proxy"), tab_manual);
    page->addWidget(frame);
    page->addStretch(1);

    // About 5 px around each field and 8 px beside each button. The fields
    // grow with the window up to a form about 170 characters wide.
    auto* grid = new QGridLayout(framed_form(frame, 170, QMargins(5, 3, 8, 3)));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    const auto add_label = [&](const char* text, int row, int column) {
        grid->addWidget(new QLabel(to_qstring(text), frame), row, column, Qt::AlignLeft);
    };

    // Widths in digits, as the layout asks for, and more where there is
    // room; the protocol and the port keep theirs.
    var_m_proto = make_choice(frame, "manual_protocol", 8, proxy_protocols());
    var_m_host = make_entry(frame, "manual_host", 25, EntryWidth::FromDigits);
    var_m_port = make_entry(frame, "manual_port", 8, EntryWidth::ExactDigits);
    var_m_user = make_entry(frame, "manual_user", 20, EntryWidth::FromDigits);
    var_m_pass = make_entry(frame, "manual_pass", 25, EntryWidth::FromDigits, /*masked=*/true);

    // Protocol above User, Host above Pass; Pass ends where Port does.
    add_label("Protocol:", 0, 0);
    grid->addWidget(var_m_proto, 0, 1, Qt::AlignLeft);
    add_label("Host:", 0, 2);
    grid->addWidget(var_m_host, 0, 3);
    add_label("Port:", 0, 4);
    grid->addWidget(var_m_port, 0, 5);
    add_label("User:", 1, 0);
    grid->addWidget(var_m_user, 1, 1);
    add_label("Pass:", 1, 2);
    grid->addWidget(var_m_pass, 1, 3, 1, 3);

    auto* use = make_button(frame, "manual_use_button", "Use");
    auto* disable = make_button(frame, "manual_disable_button", "Disable");
    grid->addWidget(use, 0, 6, Qt::AlignCenter);
    grid->addWidget(disable, 1, 6, Qt::AlignCenter);
    // User and Host (with Pass) share the room as their widths do.
    grid->setColumnStretch(1, 20);
    grid->setColumnStretch(3, 25);

    on_clicked(use, "on_manual_use", [this] { on_manual_use(); });
    on_clicked(disable, "on_manual_disable", [this] { on_manual_disable(); });
    // Registers this button with the same view as the Disable Proxy button of the token tab.
    system_proxy_view_->add_off_switch(disable);
}

void KorvanePCApp::on_manual_use() {
    const std::string protocol = field_text(var_m_proto);
    const std::string host = field_text(var_m_host);
    const std::string port_text = field_text(var_m_port);

    // User and password may stay empty; host and port may not. This return and the one for a bad
    // port come before the relay is called, so the system proxy, the table and its marks stay as
    // they were.
    if (host.empty() || port_text.empty()) {
        status_fail("Manual: thiếu host/port.");
        show_error_box(root, kBoxTitle, "Vui lòng nhập host và port.");
        return;
    }
    const std::optional<std::int64_t> port = korvane::read_whole_number(port_text);
    if (!port) {
        status_fail("Manual: port không hợp lệ.");
        show_error_box(root, kBoxTitle, "Port không hợp lệ.");
        return;
    }
    // Declared outside the lambda because the status text needs it afterwards. It stays empty if
    // use() throws.
    std::optional<std::uint16_t> relay_port;
    // failure_of() turns an exception from the relay into a text, so the steps below run on either
    // outcome.
    const auto error = failure_of([&] {
        relay_port = relay_->use({protocol, host, *port, field_text(var_m_user), field_text(var_m_pass)});
    });
    system_proxy_view_->refresh();
    // Leaves before the marks are cleared: after a failure the row marked earlier keeps its mark.
    if (error) {
        status_fail("Manual: không set được System Proxy: " + *error);
        show_error_box(root, kBoxTitle, "Không set được System Proxy:\n" + *error);
        return;
    }
    status_ok("Manual: set " + protocol + " " + host + ":" + std::to_string(*port) + " làm System Proxy" +
              through_relay(relay_port) + ".");

    // Must come before the new mark is set at the end; the other way round it would wipe that mark
    // as well.
    _clear_using_all();
    // In column order, so that a new row takes them as they stand.
    const RowChanges cells = {
        {"order_id", std::string(kManualOrderId)},
        {"ip", host},
        {"port", *port},
        {"protocol", protocol},
        {"ptype", std::string(kManualType)},
        {"user", field_text(var_m_user)},
        {"pwd", field_text(var_m_pass)},
        {"using", std::string(kUsingText)},
        {"live", std::string()},
        {"rotate", std::string()},
        {"actions", std::string(kStaticActions)},
    };
    ProxyTableModel& model = *table_->model();
    std::string iid;
    // Reusing the MANUAL row keeps repeated use from adding a row each time: a second proxy
    // overwrites the first in place.
    if (const auto manual_row = find_manual_row(model)) {
        iid = *manual_row;
        _update_row(iid, cells);
    } else {
        ProxyTableModel::Cells row;
        row.reserve(cells.size());
        // Only the values are kept here, so a new row depends on their order alone, while the
        // update above receives the column names too. A column added to the list must sit at its
        // place in the table.
        for (const auto& [column, value] : cells) row.push_back(cell_text(value));
        iid = model.insert_row(row, RowOrigin::Manual);
    }
    // By now iid names a row that exists, whether it was updated or just inserted.
    model.set_tags(iid, ProxyTableModel::TagUsing);
}

// The relay calls enclose the clearing and must keep this order. Since failure_of() catches what
// the clearing throws, after_disable() still runs when the system proxy could not be turned off.
void KorvanePCApp::on_manual_disable() {
    relay_->before_disable();
    const auto error = failure_of([this] { system_proxy_.clear_system_proxy(); });
    relay_->after_disable();
    system_proxy_view_->refresh();
    if (error) {
        status_fail("Manual: không tắt được System Proxy: " + *error);
        show_error_box(root, kBoxTitle, "Không tắt được System Proxy:\n" + *error);
    } else {
        status_ok("Manual: đã tắt System Proxy.");
    }
    // Reached on both outcomes, so no row stays marked as in use even if the switch failed.
    _clear_using_all();
}

}  // namespace korvane_pc
