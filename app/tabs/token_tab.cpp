#include "app/korvane_pc_app.h"

#include <array>
#include <memory>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/desktop/system_proxy_view.h"
#include "app/qt_text.h"
#include "app/relay/relay_control.h"
#include "app/table/proxy_table.h"
#include "app/watch/rotate_timer.h"
#include "app/window/window_calls.h"
#include "client/proxy_list_answer.h"
#include "common/text.h"
#include "rows/row_rules.h"
#include "window/diagnostics.h"
#include "window/form_widgets.h"
#include "window/reveal_button.h"

namespace korvane_pc {

namespace {

constexpr ServiceFailureWords kLoadFailure = {"on_load_list", "API Error: ", "Lỗi: "};
constexpr std::string_view kLoadRunning = "Đang tải danh sách proxy; hãy đợi hoặc bấm Huỷ (Esc).";

// One row for each item that list_proxies makes a record of, built from the
// item as it is read; the rows of each source wait aside until the answer
// says which source the records come from.
class RowsFromItems final : public korvane_client::ProxyItemSink {
public:
    void take(korvane_client::ItemSource source, const korvane::Json& item) override {
        const korvane_client::ProxyItemFields fields = korvane_client::proxy_item_fields(item);
        const ListedProxy proxy{*fields.order_id, *fields.ip,       *fields.port,     *fields.protocol,
                                *fields.username, *fields.password, *fields.proxyType};
        from(source).add([&proxy](RowWriter& row) {
            fill_row(proxy, row);
            row.set_origin(RowOrigin::Service);
        });
    }
    void drop(korvane_client::ItemSource source) override { from(source).clear(); }

    RowBuffer& from(korvane_client::ItemSource source) { return rows_[static_cast<std::size_t>(source)]; }

private:
    std::array<RowBuffer, korvane_client::kItemSourceCount> rows_;
};

}  // namespace

void KorvanePCApp::_build_token_tab() {
    auto* page = new QVBoxLayout(scrolled_page(tab_token));
    page->setContentsMargins(0, 4, 0, 0);
    page->setSpacing(4);

    auto* frame = new QGroupBox(QString::fromUtf8("Cấu hình API (Token)"), tab_token);
    frame->setObjectName(QStringLiteral("token_frame"));
    // 5 px beside and 3 px above and below every widget. The fields grow
    // with the window up to a form about 220 characters wide.
    auto* grid = new QGridLayout(framed_form(frame, 220, QMargins(5, 3, 5, 3)));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    // Widths in average characters, as the layout asks for; a narrow window
    // takes them down, a wide one gives them its room.
    var_api_base = make_entry(frame, "var_api_base", 50, EntryWidth::Average);
    var_cookie = make_entry(frame, "var_cookie", 40, EntryWidth::Average, /*masked=*/true);
    var_api_token = make_entry(frame, "var_api_token", 50, EntryWidth::Average, /*masked=*/true);
    var_order_id = make_entry(frame, "var_order_id", 20, EntryWidth::Average);
    auto* save = make_button(frame, "save_config_button", "Lưu cấu hình");

    const auto label = [frame](const char* text) { return new QLabel(to_qstring(text), frame); };
    grid->addWidget(label("API Base:"), 0, 0, Qt::AlignLeft);
    grid->addWidget(var_api_base, 0, 1);
    grid->addWidget(label("Cookie (optional):"), 0, 2, Qt::AlignRight);
    grid->addWidget(var_cookie, 0, 3);
    grid->addWidget(label("Authorization Token:"), 1, 0, Qt::AlignLeft);
    grid->addWidget(var_api_token, 1, 1);
    grid->addWidget(save, 1, 3, Qt::AlignRight);
    grid->addWidget(label("order_id (optional):"), 2, 0, Qt::AlignLeft);
    // A number: its 20 characters are room enough.
    grid->addWidget(var_order_id, 2, 1, Qt::AlignLeft);
    // The two columns of fields share the room as their widths do.
    grid->setColumnStretch(1, 5);
    grid->setColumnStretch(3, 4);
    page->addWidget(frame);

    auto* button_row = new QWidget(tab_token);
    auto* buttons = new QHBoxLayout(button_row);
    buttons->setContentsMargins(5, 2, 5, 2);
    buttons->setSpacing(10);
    auto* load = make_button(button_row, "load_list_button", "Tải danh sách (Token)");
    auto* clear = make_button(button_row, "clear_list_button", "Clear list");
    auto* disable = make_button(button_row, "disable_proxy_button", "Disable Proxy");
    // What the system proxy is now, whoever set it; filled once the window
    // is built.
    system_proxy_view_ = std::make_unique<SystemProxyView>(button_row, *platform_);
    buttons->addWidget(load);
    buttons->addWidget(clear);
    buttons->addWidget(disable);
    buttons->addSpacing(6);
    buttons->addWidget(system_proxy_view_->label());
    buttons->addSpacing(6);
    buttons->addWidget(relay_->state_label());
    buttons->addStretch(1);
    page->addWidget(button_row);
    page->addSpacing(2);
    // Content stays at the top when another tab makes the pages taller.
    page->addStretch(1);

    // Initial texts come from the client, which has read the configuration.
    var_api_base->setText(to_qstring(client.api_base.empty() ? korvane_client::DEFAULT_API_BASE
                                                             : std::string_view(client.api_base)));
    var_api_token->setText(to_qstring(client.api_token));
    var_order_id->setText(
        korvane::is_filled(client.order_id) ? to_qstring(korvane::json_text_form(client.order_id)) : QString());
    var_cookie->setText(korvane::is_filled(client.cookie) ? to_qstring(korvane::json_text_form(client.cookie))
                                                          : QString());

    add_reveal_button(var_api_token, "show_token_action", "Hiện token (giữ chuột hoặc bấm để bật/tắt)");

    // The keyboard follows the fields as they are read, then the buttons.
    QWidget::setTabOrder(var_api_base, var_api_token);
    QWidget::setTabOrder(var_api_token, var_order_id);
    QWidget::setTabOrder(var_order_id, var_cookie);
    QWidget::setTabOrder(var_cookie, save);
    QWidget::setTabOrder(save, load);
    QWidget::setTabOrder(load, clear);
    QWidget::setTabOrder(clear, disable);

    // While the list loads: no second load, and no emptying of a table the
    // load is about to fill.
    calls_->disable_while(load, std::string(WindowCalls::kListKey));
    calls_->disable_while(clear, std::string(WindowCalls::kListKey));

    on_clicked(save, "on_save_config", [this] { on_save_config(); });
    on_clicked(load, "on_load_list", [this] { on_load_list(); });
    on_clicked(clear, "on_clear_list", [this] { on_clear_list(); });
    on_clicked(disable, "on_disable_proxy", [this] { on_disable_proxy(); });
    system_proxy_view_->add_off_switch(disable);
}

void KorvanePCApp::on_save_config() {
    const std::string order_id = field_text(var_order_id);
    const std::string cookie = field_text(var_cookie);
    const auto failure = failure_of([&] {
        client.save_config(field_text(var_api_base), field_text(var_api_token),
                           order_id.empty() ? std::nullopt : std::optional<std::string>(order_id),
                           cookie.empty() ? std::nullopt : std::optional<std::string>(cookie));
    });
    if (failure) {
        status_fail("Lỗi lưu cấu hình: " + *failure);
    } else {
        status_ok("Đã lưu cấu hình.");
    }
}

void KorvanePCApp::on_load_list() {
    if (calls_->running(WindowCalls::kListKey)) {
        status_info(kLoadRunning);
        return;
    }
    const std::string cookie = field_text(var_cookie);
    const std::string order_id = field_text(var_order_id);
    bool order_id_valid = true;
    {
        // Calls in the background read the settings: changed in one step.
        const auto lock = client.settings_lock();
        client.api_base = field_text(var_api_base);
        client.api_token = field_text(var_api_token);
        client.cookie = cookie.empty() ? korvane::Json(nullptr) : korvane::Json(cookie);
        if (order_id.empty()) {
            client.order_id = nullptr;
        } else if (const auto number = korvane::read_whole_number(order_id)) {
            client.order_id = *number;
        } else {
            order_id_valid = false;
        }
    }
    if (!order_id_valid) {
        // The client keeps its order id and nothing is sent; the user is
        // told why instead of seeing nothing happen.
        status_fail("order_id không hợp lệ: " + order_id);
        return;
    }

    _status("CALL", "Đang tải danh sách proxy từ API...");
    // The rows are built on the call's thread as the answer is read, and
    // handed to the table on the GUI thread once it ends.
    struct Load {
        RowsFromItems rows;
        std::optional<korvane_client::ItemSource> source;
        // No timed rotation meets a load: held until the call has ended.
        std::shared_ptr<void> held;
    };
    auto load = std::make_shared<Load>();
    load->held = rotate_timer_->hold();
    calls_->start({
        std::string(WindowCalls::kListKey),
        "Đã huỷ tải danh sách proxy.",
        [this, load](std::stop_token stop) { load->source = client.list_proxies(load->rows, std::move(stop)); },
        [this, load](const std::exception_ptr& error) {
            const auto failure = service_failure_of(kLoadFailure, [&] {
                if (error) std::rethrow_exception(error);
            });
            if (failure) {
                status_fail(*failure);
                return;
            }
            // The rows of the source that the answer's records come from, if
            // any. Only an answer replaces rows: a failed load leaves the
            // table as it was, and the user's own rows stay after the new.
            RowBuffer none;
            RowBuffer& loaded = load->source ? load->rows.from(*load->source) : none;
            const std::size_t count = loaded.size();
            const std::size_t kept = table_->apply_loaded_list(std::move(loaded));
            std::string text = "Đã tải " + std::to_string(count) + " proxy từ API.";
            if (kept > 0)
                text += " Giữ lại " + std::to_string(kept) + " proxy tự thêm (Manual, List) ở cuối bảng.";
            status_ok(text);
        },
        {},
        {},
    });
}

void KorvanePCApp::on_clear_list() {
    // The load would fill the table again as soon as it ends.
    if (calls_->running(WindowCalls::kListKey)) {
        status_info(kLoadRunning);
        return;
    }
    table_->clear_all();
    status_info("Đã xoá toàn bộ danh sách proxy hiện tại.");
}

void KorvanePCApp::on_disable_proxy() {
    // The ProxyServer text the relay replaced goes back first; the switch
    // then turns the system proxy off as always.
    relay_->before_disable();
    const auto failure = failure_of([this] { system_proxy_.clear_system_proxy(); });
    relay_->after_disable();
    if (failure) {
        status_fail("Không tắt được System Proxy: " + *failure);
    } else {
        status_ok("Đã tắt System Proxy.");
    }
    // The marks go whether or not the switch worked.
    _clear_using_all();
    system_proxy_view_->refresh();
}

}  // namespace korvane_pc
