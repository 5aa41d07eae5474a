#include "app/korvane_pc_app.h"

#include <chrono>
#include <memory>

#include <QTableView>

#include "app/app_log.h"
#include "app/desktop/system_proxy_view.h"
#include "app/relay/relay_control.h"
#include "app/table/proxy_table.h"
#include "app/window/window_calls.h"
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

// One call per row at a time: a second action on a row whose call still
// waits is refused rather than queued behind it.
bool refused_while_busy(KorvanePCApp& app, const std::string& iid, const RowInfo& info) {
    if (!app.calls().running(iid)) return false;
    app.status_info("Proxy " + address(info) + " đang chờ kết quả; hãy đợi hoặc bấm Huỷ (Esc).");
    return true;
}

// A row removed while its call ran takes no result.
bool row_gone(const KorvanePCApp& app, const std::string& iid) { return !app._row_info(iid).has_value(); }

}  // namespace

void KorvanePCApp::handle_use(const std::string& iid, const RowInfo& info) {
    if (refused_while_busy(*this, iid, info)) return;
    use_row(iid, info, false);
}

void KorvanePCApp::use_row(const std::string& iid, const RowInfo& info, bool upstream_only) {
    // First, so that no row stays marked whether or not the switch works.
    _clear_using_all();

    bool switched = false;
    std::optional<std::uint16_t> relay_port;
    const auto failure = failure_of([&] {
        std::optional<UseTarget> target = use_target_of(info);
        if (!target) {
            const std::string shown = korvane::dump_one_line(to_json(info.port), false);
            throw std::invalid_argument("port không phải số nguyên: " + shown);
        }
        if (relay_->https_way) target->https_way = relay_->https_way(iid);
        switched = true;
        // The row's own address, or the relay's where the system proxy
        // cannot carry the row.
        relay_port = upstream_only ? relay_->switch_to(*target) : relay_->use(*target);
    });
    if (switched) system_proxy_view_->refresh();
    if (failure) {
        status_fail("Không set được System Proxy: " + *failure);
        return;
    }

    status_ok("Dùng proxy " + address(info) + through_relay(relay_port));
    _update_row(iid, {{"using", std::string(kUsingText)}});
    table_->model()->set_tags(iid, ProxyTableModel::TagUsing);
}

void KorvanePCApp::handle_rotate(const std::string& iid, const RowInfo& info) {
    if (!info.is_rotate) {
        status_fail("Proxy này không hỗ trợ Rotate.");
        return;
    }
    if (refused_while_busy(*this, iid, info)) return;
    const std::string order_id = cell_text(info.order_id);
    const std::string port = cell_text(info.port);
    const std::string before = cell_text(info.rotate);

    _update_row(iid, {{"rotate", std::string(kWaitingText)}});
    // Draw the "..." now: a synchronous repaint of the table handles no input,
    // timers or sockets, unlike a pass through the event loop.
    tree->viewport()->repaint();

    _status("CALL", "Rotate Order " + order_id + " port " + port + "...");
    const korvane::Json order_value = to_json(info.order_id);
    const korvane::Json port_value = to_json(info.port);
    calls_->start({
        iid,
        "Đã huỷ Rotate Order " + order_id + " port " + port + ".",
        [this, order_value, port_value](std::stop_token stop) {
            client.rotate_proxy(order_value, port_value, std::move(stop));
        },
        [this, iid, order_id, port](const std::exception_ptr& error) {
            if (row_gone(*this, iid)) return;
            const auto failure = service_failure_of(kRotateFailure, [&] {
                if (error) std::rethrow_exception(error);
            });
            if (failure) {
                _update_row(iid, {{"rotate", std::string(kRotateFailed)}});
                status_fail(*failure);
                return;
            }
            _update_row(iid, {{"rotate", std::string(kRotateDone)}});
            status_ok("Rotate thành công cho Order " + order_id + " port " + port + ".");
        },
        // Nothing was learnt: the cell shows what it showed before.
        [this, iid, before] {
            _update_row(iid, {{"rotate", before}});
        },
        {},
    });
}

void KorvanePCApp::handle_check(const std::string& iid, const RowInfo& info) {
    if (refused_while_busy(*this, iid, info)) return;
    const std::string target = address(info);
    if (is_checked_directly(cell_text(info.order_id))) {
        const auto* port = std::get_if<std::int64_t>(&info.port);
        if (port == nullptr) {
            show_liveness(*this, iid, info, false, "port không hợp lệ");
            return;
        }
        _status("CALL", "Check kết nối " + target + "...");
        auto stop = std::make_shared<DirectCheckStop>();
        calls_->start({
            iid,
            "Đã huỷ Check " + target + ".",
            [stop, host = cell_text(info.ip), number = *port, timeout = check_timeout](const std::stop_token&) {
                check_tcp_connect(host, number, timeout, *stop);
            },
            [this, iid, info, target](const std::exception_ptr& error) {
                if (row_gone(*this, iid)) return;
                const auto failure = failure_of([&] {
                    if (error) std::rethrow_exception(error);
                });
                if (failure) log("[CHECK manual] " + target + " error: " + *failure);
                show_liveness(*this, iid, info, !failure, "kết nối trực tiếp");
            },
            {},
            [stop] { stop->stop(); },
        });
        return;
    }
    _status("CALL", "Check status Order " + cell_text(info.order_id) + " port " + cell_text(info.port) + "...");
    auto answer = std::make_shared<korvane::Json>();
    calls_->start({
        iid,
        "Đã huỷ Check " + target + ".",
        [this, answer, order_value = to_json(info.order_id), port_value = to_json(info.port)](
            std::stop_token stop) { *answer = client.status_proxy(order_value, port_value, std::move(stop)); },
        [this, iid, info, answer](const std::exception_ptr& error) {
            if (row_gone(*this, iid)) return;
            const auto failure = service_failure_of(kCheckFailure, [&] {
                if (error) std::rethrow_exception(error);
            });
            if (failure) {
                status_fail(*failure);
                return;
            }
            show_liveness(*this, iid, info, is_live_answer(*answer), "API status");
        },
        {},
        {},
    });
}

}  // namespace korvane_pc
