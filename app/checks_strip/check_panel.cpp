#include "app/checks_strip/check_panel.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "app/app_log.h"
#include "app/checks_strip/check_settings.h"
#include "app/checks_strip/check_settings_page.h"
#include "app/checks_strip/check_strip.h"
#include "app/checks_strip/check_ways.h"
#include "app/qt_text.h"
#include "app/settings/settings_dialog.h"
#include "app/settings/window_page.h"
#include "app/table/proxy_table.h"
#include "app/watch/watch_settings_page.h"
#include "window/diagnostics.h"
#include "window/form_widgets.h"

namespace korvane_pc {

namespace {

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

CheckPanel::CheckPanel(Window window) : window_(std::move(window)) {
    QWidget* root = window_.root;
    strip_ = new CheckStrip(root);
    bulk_check_ = std::make_unique<BulkCheck>(
        *window_.table.model(),
        BulkCheck::Events{[this] { show_progress(); }, [this](const BatchSummary& summary) { finished(summary); },
                          [this](const ConcurrencyNotice& notice) { limited(notice); }});
    pace_timer_ = new QTimer(this);
    pace_timer_->setInterval(std::chrono::seconds(1));
    connect(pace_timer_, &QTimer::timeout, this, [this] { show_progress(); });

    // Counts of rows that are no longer there would tell of nothing: an
    // emptied or reloaded table (a failed load empties it too) clears them.
    ProxyTableModel* model = window_.table.model();
    const auto table_emptied = [this, model] {
        if (!bulk_check_->running() && model->row_count() == 0) strip_->clear_progress();
    };
    connect(model, &QAbstractItemModel::modelReset, this, table_emptied);
    connect(model, &QAbstractItemModel::rowsRemoved, this, table_emptied);

    on_clicked(strip_->check_selected, "on_check_selected", [this] { on_check_selected(); });
    on_clicked(strip_->check_all, "on_check_all", [this] { on_check_all(); });
    on_clicked(strip_->stop, "on_stop_checks", [this] { on_stop_checks(); });
    on_clicked(strip_->settings, "on_settings", [this] { on_settings(); });

    check_selected_ = new QAction(QString::fromUtf8("Check các dòng đang chọn"), root);
    check_selected_->setObjectName(QStringLiteral("act_check_selected"));
    check_selected_->setShortcut(QKeySequence(Qt::Key_F5));
    check_selected_->setShortcutContext(Qt::WindowShortcut);
    root->addAction(check_selected_);
    connect(check_selected_, &QAction::triggered, this,
            [this] { run_handler("on_check_selected", [this] { on_check_selected(); }); });
}

CheckPanel::~CheckPanel() = default;

void CheckPanel::add_menu_entries(QMenu& menu, const std::vector<std::string>& iids) {
    menu.addAction(check_selected_);
    add_way_entry(menu, iids, "menu_check_through_proxy", "Check qua proxy", kCheckWays[check_way::ThroughProxy]);
    add_way_entry(menu, iids, "menu_detect_protocol", "Dò giao thức", kCheckWays[check_way::DetectProtocol]);
}

void CheckPanel::add_way_entry(QMenu& menu, const std::vector<std::string>& iids, const char* name,
                               const char* label, const CheckWay& way) {
    QAction* entry = menu.addAction(QString::fromUtf8(label));
    entry->setObjectName(QString::fromLatin1(name));
    // One batch at a time.
    entry->setEnabled(!bulk_check_->running());
    connect(entry, &QAction::triggered, &menu, [this, iids, name, &way] {
        run_handler(name, [&] {
            const ProxyTableModel& model = *window_.table.model();
            std::vector<int> checked;
            for (const std::string& id : iids) {
                if (const auto r = model.row_of(id)) checked.push_back(*r);
            }
            start(checked, way);
        });
    });
}

void CheckPanel::on_check_selected() {
    const std::vector<int> rows = window_.table.selected_rows();
    if (rows.empty() && !bulk_check_->running()) {
        window_.status.info("Chưa chọn proxy nào để check.");
        return;
    }
    start(rows, chosen_way());
}

void CheckPanel::on_check_all() {
    std::vector<int> rows(static_cast<std::size_t>(window_.table.model()->row_count()));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    if (rows.empty() && !bulk_check_->running()) {
        window_.status.info("Bảng chưa có proxy nào để check.");
        return;
    }
    start(rows, chosen_way());
}

const CheckWay& CheckPanel::chosen_way() const {
    const auto way = static_cast<std::size_t>(std::max(strip_->way->currentIndex(), 0));
    return kCheckWays[std::min(way, kCheckWays.size() - 1)];
}

void CheckPanel::start(const std::vector<int>& rows, const CheckWay& way) {
    if (bulk_check_->running()) {
        const BulkCheck::Progress& progress = bulk_check_->progress();
        window_.status.fail("Đang có một lượt check (" + std::to_string(progress.done) + "/" +
                            std::to_string(progress.total) + "): chờ xong hoặc bấm Dừng (Esc).");
        return;
    }
    std::vector<int> taken;
    CheckBatch batch = check_batch(*window_.table.model(), rows, way, taken);
    if (batch.empty()) {
        window_.status.info("Không có proxy nào check được trong các dòng này.");
        return;
    }
    std::size_t service = 0;
    std::size_t through_proxy = 0;
    std::size_t detect = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        service += batch[i].kind == CheckKind::Service ? 1 : 0;
        through_proxy += batch[i].kind == CheckKind::ThroughProxy ? 1 : 0;
        detect += batch[i].kind == CheckKind::DetectProtocol ? 1 : 0;
    }
    const std::size_t direct = batch.size() - service - through_proxy - detect;
    const std::size_t total = batch.size();

    if (bulk_check_->start(std::move(batch), taken, service_calls(), check_settings(window_.settings)) !=
        StartResult::Started) {
        return;
    }
    std::string kinds;
    if (service != 0) kinds += std::to_string(service) + " API status";
    if (direct != 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(direct) + " kết nối trực tiếp";
    if (through_proxy != 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(through_proxy) + " qua proxy";
    if (detect != 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(detect) + " dò giao thức";
    window_.status.call("Check " + std::to_string(total) + " proxy (" + kinds + ")...");
    check_selected_->setEnabled(false);
    strip_->show_notice({});
    pace_timer_->start();
    show_progress();
}

ServiceCalls CheckPanel::service_calls() const {
    // The Token tab rewrites the window's client while the batch runs; the
    // batch's calls read a copy of its settings of this moment.
    const korvane_client::KorvaneClient& client = window_.client;
    auto batch_client = std::make_shared<korvane_client::KorvaneClient>();
    batch_client->api_base = client.api_base;
    batch_client->api_token = client.api_token;
    batch_client->order_id = client.order_id;
    batch_client->cookie = client.cookie;
    batch_client->config_file = client.config_file;
    // Straight to the service: the system proxy stays on for the other
    // programs while the batch runs.
    batch_client->set_unguarded(true);
    batch_client->set_request_timeout(client.request_timeout());
    if (auto ca_file = client.ca_file()) batch_client->set_ca_file(std::move(*ca_file));
    return {[batch_client](const korvane::Json& order_id, const korvane::Json& port, std::stop_token stop) {
                return batch_client->status_proxy(order_id, port, std::move(stop));
            },
            {}};
}

void CheckPanel::on_stop_checks() {
    if (!bulk_check_->running()) return;
    bulk_check_->stop();
}

void CheckPanel::show_progress() {
    strip_->show_state(bulk_check_->running(), bulk_check_->stopping());
    strip_->show_progress(bulk_check_->progress(), bulk_check_->elapsed(), bulk_check_->rate(),
                          bulk_check_->running());
}

void CheckPanel::limited(const ConcurrencyNotice& notice) {
    // Each kind the batch runs fewer of at once than its setting asks.
    const std::pair<std::size_t Concurrency::*, const char*> kinds[] = {
        {&Concurrency::direct, "kết nối trực tiếp"},
        {&Concurrency::service, "lệnh API status"},
        {&Concurrency::proxy, "check qua proxy"},
    };
    std::string text;
    for (const auto& [kind, words] : kinds) {
        const std::size_t used = notice.used.*kind;
        const std::size_t asked = notice.asked.*kind;
        if (used == asked || used == 0) continue;
        text += (text.empty() ? "Chỉ chạy " : ", ") + std::to_string(used) + " " + words + " cùng lúc thay vì " +
                std::to_string(asked);
    }
    if (text.empty()) return;
    text += ": " + notice.reason + ".";
    strip_->show_notice(to_qstring(text));
    log("[CHECK] " + text);
}

void CheckPanel::finished(const BatchSummary& summary) {
    check_selected_->setEnabled(true);
    pace_timer_->stop();
    show_progress();
    const std::string counts = counts_text(summary.live, summary.dead, summary.failed);
    const std::string elapsed = seconds_text(summary.elapsed);
    if (summary.stopped) {
        const std::size_t done = summary.live + summary.dead + summary.failed;
        window_.status.info("Đã dừng check: " + std::to_string(done) + "/" + std::to_string(summary.jobs) +
                            " proxy, " + counts + " (" + elapsed + ").");
    } else {
        window_.status.ok("Check xong " + std::to_string(summary.jobs) + " proxy: " + counts + " (" + elapsed +
                          ").");
    }
}

void CheckPanel::on_settings() {
    WindowSettings& settings = window_.settings;
    SettingsDialog dialog(settings, window_.root);
    dialog.add_page(new CheckSettingsPage(settings));
    dialog.add_page(new WatchSettingsPage(settings));
    if (more_settings) more_settings(dialog);
    dialog.add_page(new WindowPage(settings));
    if (dialog.exec() != QDialog::Accepted) return;
    if (settings_kept) settings_kept();
    if (settings.save()) {
        window_.status.ok("Đã lưu cài đặt.");
        return;
    }
    // The values hold for this run all the same.
    const auto problem = settings.take_problem();
    window_.status.fail(problem ? *problem : std::string("Không lưu được korvane_pc.ini."));
}

}  // namespace korvane_pc
