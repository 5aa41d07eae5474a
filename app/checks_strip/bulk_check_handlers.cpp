/*
 * Connects the check strip's buttons and shortcuts to bulk checks of many rows, and runs the
 * settings dialog. A request collects row indices, turns them into a batch in the chosen way, and
 * starts it on BulkCheck with a private copy of the service client's settings. From then on
 * BulkCheck calls back on the GUI thread, first with progress and at the end with a summary, and
 * these handlers redraw the strip and write the status line. One batch runs at a time; a second
 * request is answered with the progress of the first.
 */
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>

#include "app/checks_strip/check_settings_store.h"
#include "app/checks_strip/check_strip.h"
#include "app/checks_strip/check_ways.h"
#include "app/checks_strip/settings_dialog.h"
#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "window/diagnostics.h"
#include "window/form_widgets.h"

namespace korvane_pc {

namespace {

// One decimal is kept: 12345 ms becomes "12.3 s".
std::string seconds_text(std::chrono::milliseconds elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(elapsed.count()) / 1000.0);
    return text;
}

// "8 Live, 3 Die", and the failed service calls when there were any.
std::string counts_text(std::size_t live, std::size_t dead, std::size_t failed) {
    std::string text = std::to_string(live) + " Live, " + std::to_string(dead) + " Die";
    if (failed != 0) text += ", " + std::to_string(failed) + " lỗi API";
    return text;
}

}  // namespace

void KorvanePCApp::_build_check_strip() {
    check_strip = new CheckStrip(root);
    // The events capture this window object, so it has to stay alive for as long as bulk_check can
    // call them.
    bulk_check = std::make_unique<BulkCheck>(
        *model, BulkCheck::Events{[this] { _show_bulk_progress(); },
                                  [this](const BatchSummary& summary) { _bulk_check_finished(summary); }});

    on_clicked(check_strip->check_selected, "on_check_selected", [this] { on_check_selected(); });
    on_clicked(check_strip->check_all, "on_check_all", [this] { on_check_all(); });
    on_clicked(check_strip->stop, "on_stop_checks", [this] { on_stop_checks(); });
    on_clicked(check_strip->settings, "on_settings", [this] { on_settings(); });

    // Does the same as the button for the selected rows, under the same handler name, with F5
    // working anywhere in the window.
    act_check_selected = new QAction(QString::fromUtf8("Check các dòng đã chọn"), root);
    act_check_selected->setObjectName(QStringLiteral("act_check_selected"));
    act_check_selected->setShortcut(QKeySequence(Qt::Key_F5));
    act_check_selected->setShortcutContext(Qt::WindowShortcut);
    root->addAction(act_check_selected);
    QObject::connect(act_check_selected, &QAction::triggered, root,
                     [this] { run_handler("on_check_selected", [this] { on_check_selected(); }); });

    stop_shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    stop_shortcut->setContext(Qt::WindowShortcut);
    // Escape is taken only while a batch runs: _start_bulk_check enables the shortcut and
    // _bulk_check_finished disables it. Otherwise the key would be swallowed here with nothing to
    // stop.
    stop_shortcut->setEnabled(false);
    QObject::connect(stop_shortcut, &QShortcut::activated, root,
                     [this] { run_handler("on_stop_checks", [this] { on_stop_checks(); }); });
}

void KorvanePCApp::on_check_selected() {
    const std::vector<int> rows = _selected_rows();
    // While a batch runs, an empty selection goes on to _start_bulk_check, which reports the
    // running batch instead of asking for a selection.
    if (rows.empty() && !bulk_check->running()) {
        status_info("Chưa chọn proxy nào để check.");
        return;
    }
    _start_bulk_check(rows, _chosen_check_way());
}

void KorvanePCApp::on_check_all() {
    std::vector<int> rows(static_cast<std::size_t>(model->row_count()));
    // Row indices of the model from 0 up, whatever is selected in the view.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    if (rows.empty() && !bulk_check->running()) {
        status_info("Bảng chưa có proxy nào để check.");
        return;
    }
    _start_bulk_check(rows, _chosen_check_way());
}

const CheckWay& KorvanePCApp::_chosen_check_way() const {
    // A combo box without a current item reports -1, which becomes 0. The upper bound keeps the
    // index inside kCheckWays, whose order the combo box's items follow.
    const auto way = static_cast<std::size_t>(std::max(check_strip->way->currentIndex(), 0));
    return kCheckWays[std::min(way, kCheckWays.size() - 1)];
}

void KorvanePCApp::_start_bulk_check(const std::vector<int>& rows, const CheckWay& way) {
    if (bulk_check->running()) {
        const BulkCheck::Progress& progress = bulk_check->progress();
        status_fail("Đang có một lượt check (" + std::to_string(progress.done) + "/" +
                    std::to_string(progress.total) + "): chờ xong hoặc bấm Dừng (Esc).");
        return;
    }
    std::vector<int> taken;
    // check_batch may skip rows, so taken, not rows, names the ones to be marked as pending.
    CheckBatch batch = check_batch(*model, rows, way, taken);
    if (batch.empty()) {
        status_info("Không có proxy nào check được trong các dòng này.");
        return;
    }
    std::size_t service = 0;
    std::size_t through_proxy = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        service += batch[i].kind == CheckKind::Service ? 1 : 0;
        through_proxy += batch[i].kind == CheckKind::ThroughProxy ? 1 : 0;
    }
    // Whatever is neither a service check nor a check through the proxy is counted as direct, so a
    // new CheckKind would land here too.
    const std::size_t direct = batch.size() - service - through_proxy;
    // Both this and the counts by kind have to be read before the batch is moved into start().
    const std::size_t total = batch.size();

    if (bulk_check->start(std::move(batch), taken, _bulk_service_calls(), check_settings(*window_settings)) !=
        StartResult::Started) {
        return;
    }
    std::string kinds;
    // Kinds with no jobs are left out, and the comma comes only after an earlier part: 2 service
    // and 3 direct jobs give "2 API status, 3 kết nối trực tiếp".
    if (service != 0) kinds += std::to_string(service) + " API status";
    if (direct != 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(direct) + " kết nối trực tiếp";
    if (through_proxy != 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(through_proxy) + " qua proxy";
    _status("CALL", "Check " + std::to_string(total) + " proxy (" + kinds + ")...");
    // Enabled only after a successful start. The end of the batch arrives by a queued call on this
    // thread, so it cannot overtake these lines and leave the shortcut on.
    stop_shortcut->setEnabled(true);
    _show_bulk_progress();
}

ServiceCalls KorvanePCApp::_bulk_service_calls() const {
    // The Token tab rewrites the window's client while the batch runs; the
    // batch's calls read a copy of its settings of this moment.
    auto batch_client = std::make_shared<korvane_client::KorvaneClient>();
    batch_client->api_base = client.api_base;
    batch_client->api_token = client.api_token;
    batch_client->order_id = client.order_id;
    batch_client->cookie = client.cookie;
    batch_client->config_file = client.config_file;
    batch_client->set_direct_route_guard(guard_);
    batch_client->set_request_timeout(client.request_timeout());
    if (auto ca_file = client.ca_file()) batch_client->set_ca_file(std::move(*ca_file));
    // Both functions share ownership of the copied client, so it lives until the last of them is
    // gone, even if the window's client changes meanwhile.
    return {[batch_client](const korvane::Json& order_id, const korvane::Json& port, std::stop_token stop) {
                return batch_client->status_proxy(order_id, port, std::move(stop));
            },
            [batch_client]() -> std::shared_ptr<void> {
                // The hold is passed on as an untyped pointer: its holder needs only to keep it,
                // and releasing the last reference ends the hold.
                return std::make_shared<korvane::DirectRouteHold>(batch_client->hold_direct_route());
            }};
}

void KorvanePCApp::on_stop_checks() {
    if (!bulk_check->running()) return;
    // This only asks for the stop. The strip shows that it is stopping until the batch's threads
    // have ended their work and _bulk_check_finished runs.
    bulk_check->stop();
}

void KorvanePCApp::_show_bulk_progress() {
    check_strip->show_state(bulk_check->running(), bulk_check->stopping());
    check_strip->show_progress(bulk_check->progress());
}

void KorvanePCApp::_bulk_check_finished(const BatchSummary& summary) {
    stop_shortcut->setEnabled(false);
    // BulkCheck has already cleared its running state and taken the summary's totals by now, so
    // the strip returns to idle with the final figures.
    _show_bulk_progress();
    const std::string counts = counts_text(summary.live, summary.dead, summary.failed);
    const std::string elapsed = seconds_text(summary.elapsed);
    if (summary.stopped) {
        // Failed calls count as done: 30 live, 10 dead and 2 failed of 100 jobs read "42/100".
        const std::size_t done = summary.live + summary.dead + summary.failed;
        status_info("Đã dừng check: " + std::to_string(done) + "/" + std::to_string(summary.jobs) + " proxy, " +
                    counts + " (" + elapsed + ").");
    } else {
        status_ok("Check xong " + std::to_string(summary.jobs) + " proxy: " + counts + " (" + elapsed + ").");
    }
}

void KorvanePCApp::on_settings() {
    SettingsDialog dialog(*window_settings, root);
    // The tab widget takes ownership of the page, which is destroyed with the dialog.
    dialog.add_page(new CheckSettingsPage(*window_settings));
    if (dialog.exec() != QDialog::Accepted) return;
    if (window_settings->save()) {
        status_ok("Đã lưu cài đặt.");
        return;
    }
    // The values hold for this run all the same.
    const auto problem = window_settings->take_problem();
    status_fail(problem ? *problem : std::string("Không lưu được korvane_pc.ini."));
}

}  // namespace korvane_pc
