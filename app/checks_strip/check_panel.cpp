#include "app/checks_strip/check_panel.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include "app/checks_strip/check_settings.h"
#include "app/checks_strip/check_settings_page.h"
#include "app/checks_strip/check_strip.h"
#include "app/checks_strip/check_ways.h"
#include "app/qt_text.h"
#include "app/settings/settings_dialog.h"
#include "app/settings/window_page.h"
#include "app/table/proxy_table.h"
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
        *window_.table.model(), BulkCheck::Events{[this] { show_progress(); },
                                                  [this](const BatchSummary& summary) { finished(summary); }});

    on_clicked(strip_->check_selected, "on_check_selected", [this] { on_check_selected(); });
    on_clicked(strip_->check_all, "on_check_all", [this] { on_check_all(); });
    on_clicked(strip_->stop, "on_stop_checks", [this] { on_stop_checks(); });
    on_clicked(strip_->settings, "on_settings", [this] { on_settings(); });

    check_selected_ = new QAction(QString::fromUtf8("Check các dòng đã chọn"), root);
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
    QAction* through_proxy = menu.addAction(QStringLiteral("Check qua proxy"));
    through_proxy->setObjectName(QStringLiteral("menu_check_through_proxy"));
    connect(through_proxy, &QAction::triggered, &menu, [this, iids] {
        run_handler("on_check_through_proxy", [&] {
            const ProxyTableModel& model = *window_.table.model();
            std::vector<int> checked;
            for (const std::string& id : iids) {
                if (const auto r = model.row_of(id)) checked.push_back(*r);
            }
            start(checked, kCheckWays[check_way::ThroughProxy]);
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
    for (std::size_t i = 0; i < batch.size(); ++i) {
        service += batch[i].kind == CheckKind::Service ? 1 : 0;
        through_proxy += batch[i].kind == CheckKind::ThroughProxy ? 1 : 0;
    }
    const std::size_t direct = batch.size() - service - through_proxy;
    const std::size_t total = batch.size();

    if (bulk_check_->start(std::move(batch), taken, service_calls(), check_settings(window_.settings)) !=
        StartResult::Started) {
        return;
    }
    std::string kinds;
    if (service != 0) kinds += std::to_string(service) + " API status";
    if (direct != 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(direct) + " kết nối trực tiếp";
    if (through_proxy != 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(through_proxy) + " qua proxy";
    window_.status.call("Check " + std::to_string(total) + " proxy (" + kinds + ")...");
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
    batch_client->set_direct_route_guard(window_.guard);
    batch_client->set_request_timeout(client.request_timeout());
    if (auto ca_file = client.ca_file()) batch_client->set_ca_file(std::move(*ca_file));
    return {[batch_client](const korvane::Json& order_id, const korvane::Json& port, std::stop_token stop) {
                return batch_client->status_proxy(order_id, port, std::move(stop));
            },
            [batch_client]() -> std::shared_ptr<void> {
                return std::make_shared<korvane::DirectRouteHold>(batch_client->hold_direct_route());
            }};
}

void CheckPanel::on_stop_checks() {
    if (!bulk_check_->running()) return;
    bulk_check_->stop();
}

void CheckPanel::show_progress() {
    strip_->show_state(bulk_check_->running(), bulk_check_->stopping());
    strip_->show_progress(bulk_check_->progress());
}

void CheckPanel::finished(const BatchSummary& summary) {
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
    dialog.add_page(new WindowPage(settings));
    if (dialog.exec() != QDialog::Accepted) return;
    if (settings.save()) {
        window_.status.ok("Đã lưu cài đặt.");
        return;
    }
    // The values hold for this run all the same.
    const auto problem = settings.take_problem();
    window_.status.fail(problem ? *problem : std::string("Không lưu được korvane_pc.ini."));
}

}  // namespace korvane_pc
