#include "app/korvane_pc_app.h"

#include <chrono>

#include <QTableView>

#include "app/app_log.h"
#include "app/desktop/system_proxy_view.h"
#include "app/table/proxy_table.h"
#include "checks/direct_check.h"
#include "checks/liveness.h"
#include "rows/row_rules.h"
#include "window/diagnostics.h"

namespace korvane_pc {

namespace {

constexpr ServiceFailureWords kRotateFailure = {"handle_rotate", "Rotate thất bại: ", "Rotate lỗi: "};
constexpr ServiceFailureWords kCheckFailure = {"handle_check", "Check thất bại: ", "Check lỗi: "};

std::string address(const RowInfo& info) { return cell_text(info.ip) + ":" + cell_text(info.port); }

// The outcome of a check: the row's Live cell and the status line.
void show_liveness(KorvanePCApp& app, const std::string& iid, const RowInfo& info, bool live,
                   std::string_view how) {
    app._update_row(iid, {{"live", std::string(live ? kLiveVerdict : kDeadVerdict)}});
    app.table().model()->set_checked_at(iid, std::chrono::system_clock::now());
    if (live) {
        app.status_ok("Proxy " + address(info) + " => LIVE (" + std::string(how) + ").");
    } else {
        app.status_fail("Proxy " + address(info) + " => DIE (" + std::string(how) + ").");
    }
}

}  // namespace

void KorvanePCApp::handle_use(const std::string& iid, const RowInfo& info) {
    // First, so that no row stays marked whether or not the switch works.
    _clear_using_all();

    bool switched = false;
    const auto failure = failure_of([&] {
        const auto* port = std::get_if<std::int64_t>(&info.port);
        if (port == nullptr) {
            const std::string shown = korvane::dump_one_line(to_json(info.port), false);
            throw std::invalid_argument("port không phải số nguyên: " + shown);
        }
        switched = true;
        system_proxy_.set_system_proxy(cell_text(info.ip), *port);
    });
    if (switched) system_proxy_view_->refresh();
    if (failure) {
        status_fail("Không set được System Proxy: " + *failure);
        return;
    }

    status_ok("Dùng proxy " + address(info));
    _update_row(iid, {{"using", std::string(kUsingText)}});
    table_->model()->set_tags(iid, ProxyTableModel::TagUsing);
}

void KorvanePCApp::handle_rotate(const std::string& iid, const RowInfo& info) {
    if (!info.is_rotate) {
        status_fail("Proxy này không hỗ trợ Rotate.");
        return;
    }
    const std::string order_id = cell_text(info.order_id);
    const std::string port = cell_text(info.port);

    _update_row(iid, {{"rotate", std::string(kWaitingText)}});
    // Draw the "..." now: a synchronous repaint of the table handles no input,
    // timers or sockets, unlike a pass through the event loop.
    tree->viewport()->repaint();

    _status("CALL", "Rotate Order " + order_id + " port " + port + "...");
    const auto failure = service_failure_of(
        kRotateFailure, [&] { client.rotate_proxy(to_json(info.order_id), to_json(info.port)); });
    if (failure) {
        _update_row(iid, {{"rotate", std::string(kRotateFailed)}});
        status_fail(*failure);
        return;
    }
    _update_row(iid, {{"rotate", std::string(kRotateDone)}});
    status_ok("Rotate thành công cho Order " + order_id + " port " + port + ".");
}

void KorvanePCApp::handle_check(const std::string& iid, const RowInfo& info) {
    if (is_checked_directly(cell_text(info.order_id))) {
        const auto* port = std::get_if<std::int64_t>(&info.port);
        if (port == nullptr) {
            show_liveness(*this, iid, info, false, "port không hợp lệ");
            return;
        }
        const std::string target = address(info);
        _status("CALL", "Check kết nối " + target + "...");
        const auto failure = failure_of([&] { check_tcp_connect(cell_text(info.ip), *port, check_timeout); });
        if (failure) log("[CHECK manual] " + target + " error: " + *failure);
        show_liveness(*this, iid, info, !failure, "kết nối trực tiếp");
        return;
    }
    _status("CALL", "Check status Order " + cell_text(info.order_id) + " port " + cell_text(info.port) + "...");
    korvane::Json answer;
    const auto failure = service_failure_of(
        kCheckFailure, [&] { answer = client.status_proxy(to_json(info.order_id), to_json(info.port)); });
    if (failure) {
        status_fail(*failure);
        return;
    }
    show_liveness(*this, iid, info, is_live_answer(answer), "API status");
}

}  // namespace korvane_pc
