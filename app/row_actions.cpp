/*
 * Carries out three actions on one row: switching the system proxy to it, rotating it and checking
 * it. Each handler takes the row's identifier with its cells already read into a RowInfo, makes
 * one call that can fail, then reports the outcome in the status line. A result that belongs in
 * the table goes back through _update_row, under the same identifier. Standard exceptions from
 * that call become failure text there and do not leave the handler.
 */
#include "app/korvane_pc_app.h"

#include <QTableView>

#include "app/app_log.h"
#include "app/diagnostics.h"
#include "app/direct_check.h"
#include "app/liveness.h"

namespace korvane_pc {

using korvane_client::KorvaneError;

namespace {

// The order id that sends a row to the direct check: empty, or exactly
// "MANUAL" (letter case counts). A cell that read as a number never does.
bool is_manual_order(const CellValue& order_id) {
    const auto* text = std::get_if<std::string>(&order_id);
    return text != nullptr && (text->empty() || *text == "MANUAL");
}

std::string address(const RowInfo& info) { return cell_text(info.ip) + ":" + cell_text(info.port); }

}  // namespace

void KorvanePCApp::handle_use(const std::string& iid, const RowInfo& info) {
    // First, so that no row stays marked whether or not the switch works.
    _clear_using_all();

    std::optional<std::string> failure;
    try {
        // Only a cell held as an integer passes. Text in the port cell throws here, so it ends in
        // the same failure message as a switch that did not work.
        const auto* port = std::get_if<std::int64_t>(&info.port);
        if (port == nullptr) {
            const std::string shown = korvane::dump_one_line(to_json(info.port), false);
            throw std::invalid_argument("port không phải số nguyên: " + shown);
        }
        system_proxy_.set_system_proxy(cell_text(info.ip), *port);
    } catch (const std::exception& error) {
        failure = failure_text(error);
    }
    if (failure) {
        status_fail("Không set được System Proxy: " + *failure);
        return;
    }

    status_ok("Dùng proxy " + address(info));
    // Reached only after the switch worked. The cell and the tag both mark the row, and the
    // clearing at the top has already taken them off the others.
    _update_row(iid, {{"using", std::string("Using")}});
    model->set_tags(iid, ProxyTableModel::TagUsing);
}

void KorvanePCApp::handle_rotate(const std::string& iid, const RowInfo& info) {
    // Tested before the cell is touched, so a refused row keeps its rotate text and no request
    // goes out.
    if (!info.is_rotate) {
        status_fail("Proxy này không hỗ trợ Rotate.");
        return;
    }
    const std::string order_id = cell_text(info.order_id);
    const std::string port = cell_text(info.port);

    _update_row(iid, {{"rotate", std::string("...")}});
    // Draw the "..." now: a synchronous repaint of the table handles no input,
    // timers or sockets, unlike a pass through the event loop.
    tree->viewport()->repaint();

    _status("CALL", "Rotate Order " + order_id + " port " + port + "...");
    std::optional<std::string> failure;
    // KorvaneError is caught ahead of the general handler and gives just its own message; any
    // other standard exception is also written to the trace.
    try {
        client.rotate_proxy(to_json(info.order_id), to_json(info.port));
    } catch (const KorvaneError& error) {
        failure = "Rotate thất bại: " + error.message();
    } catch (const std::exception& error) {
        write_trace("handle_rotate", error);
        failure = "Rotate lỗi: " + failure_text(error);
    }
    if (failure) {
        // Both outcomes overwrite the "..." set before the call, so the cell does not stay
        // pending.
        _update_row(iid, {{"rotate", std::string("FAIL")}});
        status_fail(*failure);
        return;
    }
    _update_row(iid, {{"rotate", std::string("OK")}});
    status_ok("Rotate thành công cho Order " + order_id + " port " + port + ".");
}

void KorvanePCApp::handle_check(const std::string& iid, const RowInfo& info) {
    const std::string ip = cell_text(info.ip);

    // A row with a real order id is judged by the API's answer; an empty or "MANUAL" one falls
    // through to a direct connection.
    if (!is_manual_order(info.order_id)) {
        _status("CALL",
                "Check status Order " + cell_text(info.order_id) + " port " + cell_text(info.port) + "...");
        korvane::Json answer;
        std::optional<std::string> failure;
        try {
            answer = client.status_proxy(to_json(info.order_id), to_json(info.port));
        } catch (const KorvaneError& error) {
            failure = "Check thất bại: " + error.message();
        } catch (const std::exception& error) {
            write_trace("handle_check", error);
            failure = "Check lỗi: " + failure_text(error);
        }
        // A failed request tells nothing about the proxy, so the live cell keeps its old value.
        // The direct check below differs: there a failed connection itself means "Die".
        if (failure) {
            status_fail(*failure);
            return;
        }
        const bool live = is_live_answer(answer);
        _update_row(iid, {{"live", std::string(live ? "Live" : "Die")}});
        if (live) {
            status_ok("Proxy " + address(info) + " => LIVE (API status).");
        } else {
            status_fail("Proxy " + address(info) + " => DIE (API status).");
        }
        return;
    }

    const auto* port = std::get_if<std::int64_t>(&info.port);
    // Without an integer port there is nothing to connect to, so the row is marked dead with no
    // attempt made.
    if (port == nullptr) {
        _update_row(iid, {{"live", std::string("Die")}});
        status_fail("Proxy " + address(info) + " => DIE (port không hợp lệ).");
        return;
    }
    const std::string target = ip + ":" + std::to_string(*port);
    _status("CALL", "Check kết nối " + target + "...");
    // check_tcp_connect signals failure by throwing, so returning normally is what leaves this
    // true. The reason for a failure goes to the log; the status line gives only the verdict.
    bool live = true;
    try {
        check_tcp_connect(ip, *port, check_timeout);
    } catch (const std::exception& error) {
        live = false;
        log("[CHECK manual] " + target + " error: " + failure_text(error));
    }
    _update_row(iid, {{"live", std::string(live ? "Live" : "Die")}});
    if (live) {
        status_ok("Proxy " + target + " => LIVE (kết nối trực tiếp).");
    } else {
        status_fail("Proxy " + target + " => DIE (kết nối trực tiếp).");
    }
}

}  // namespace korvane_pc
