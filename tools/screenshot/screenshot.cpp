// Renders the main window, as a newcomer sees it after the first minute, to
// a PNG file: the demo service's list loaded with the button, one row in use
// and one row checked live. Then, as the option asks:
//   --sorted           the table sorted by port, highest first, and filtered
//                      to the order 10002 typed into the search box;
//   --checking         "Check all" running: the local rows done, the rows
//                      with an order id waiting for a service that holds its
//                      answers until the picture is taken;
//   --checked          "Check all" ended, every row's verdict and Ping in;
//   --through-proxies  (a build with the tests' proxy support) a table of
//                      proxies on 127.0.0.1, a tinyproxy and a microsocks
//                      started here, checked through each proxy to a local
//                      service that answers the caller's address;
//   --long-batch       (the same build) 30,000 rows on 127.0.0.1, a third
//                      listening, a third refusing and a third hanging,
//                      checked directly at the defaults: the strip's rate,
//                      time and estimate under way;
//   --checked-ages     "Check all" ended, seven minutes pass, the local row
//                      checked again: the Checked column sorted by time;
//   --dark             the window in the dark look after "Check all", the row
//                      in use and another one selected
//   --relay            (the same build) Use on a socks5 row with a login, a
//                      microsocks started here, through the relay, and a
//                      few pages fetched through the relay from a local
//                      service.
// Usage: korvane_screenshot OUTPUT.png [OPTION]
// It works in a temporary program folder, so no real configuration is read
// or written, and its services live in this process: nothing leaves
// 127.0.0.1.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "app/checks_strip/check_panel.h"
#include "app/checks_strip/check_strip.h"
#include "app/checks_strip/check_ways.h"
#include "app/korvane_pc_app.h"
#include "app/table/proxy_table.h"
#include "app/window/window_calls.h"
#include "client/korvane_client.h"
#include "common/program_dir.h"
#include "rows/row_rules.h"
#include "tools/demo_service/demo_service.h"
#include "tools/local_service/local_service.h"
#include "tools/screenshot/accepting_platform.h"
#ifdef KORVANE_SCREENSHOT_PROXIES
#include "app/relay/relay_control.h"
#include "bench/loopback_port.h"
#include "tests/relay/relay_test_support.h"
#include "tests/support/local_proxies.h"
#endif

namespace {

using korvane_pc::KorvanePCApp;
using korvane_pc::ProxyTableModel;

int fail(const std::string& why) {
    std::fprintf(stderr, "korvane_screenshot: %s\n", why.c_str());
    return 1;
}

// The first row whose cell in column equals text.
std::optional<std::string> row_where(const KorvanePCApp& app, int column, const std::string& text) {
    for (int row = 0; row < app.table().model()->row_count(); ++row) {
        if (app.table().model()->row_at(row).cell(column) == text) return app.table().model()->iid_at(row);
    }
    return std::nullopt;
}

bool status_starts_with(const KorvanePCApp& app, const char* prefix) {
    return app.var_status->text().startsWith(QString::fromUtf8(prefix));
}

// Runs the event loop until `done` holds; false after a minute (a hang
// guard: every wait here is for work on 127.0.0.1).
bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QEventLoop slice;
        QTimer::singleShot(10, &slice, &QEventLoop::quit);
        slice.exec();
    }
    return true;
}

// A status service that holds every answer until released, so that a batch
// stays running for the picture.
class HeldStatusService {
public:
    HeldStatusService() {
        service_.set_handler([this](const korvane::local_service::RecordedRequest&) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return open_; });
            return korvane::local_service::Answer::json(R"({"success": true, "live": true})");
        });
    }
    // Its thread waits in the handler until released.
    ~HeldStatusService() { release(); }
    HeldStatusService(const HeldStatusService&) = delete;
    HeldStatusService& operator=(const HeldStatusService&) = delete;

    std::string base_url() const { return service_.base_url(); }
    void release() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    korvane::local_service::LocalService service_;
};

void set_api_base(KorvanePCApp& app, const std::string& base) {
    const auto lock = app.client.settings_lock();
    app.client.api_base = base;
}

// "Check all" clicked; with `held`, the picture waits for the local rows
// while the service's answers are held, else for the batch's end.
bool check_all(KorvanePCApp& app, HeldStatusService* held) {
    if (held != nullptr) set_api_base(app, held->base_url());
    app.checks().strip()->check_all->click();
    if (held != nullptr) {
        return wait_for(
            [&] { return app.checks().bulk_check().running() && app.checks().bulk_check().progress().done == 3; });
    }
    return wait_for([&] { return !app.checks().bulk_check().running(); }) &&
           status_starts_with(app, "[OK] Check xong");
}

#ifdef KORVANE_SCREENSHOT_PROXIES
// Proxies on 127.0.0.1 with their accounts, with wrong passwords and with
// none, each checked through the proxy.
int shoot_through_proxies(const std::filesystem::path& output) {
    namespace testing = korvane::testing;
    const auto http = testing::ProxyProcess::tinyproxy(testing::kHttpProxyUser, testing::kHttpProxyPassword);
    const auto socks = testing::ProxyProcess::microsocks(testing::kSocksProxyUser, testing::kSocksProxyPassword);
    korvane::local_service::LocalService ip_service;
    ip_service.answer_with(korvane::local_service::Answer::text("127.0.0.1", "text/plain"));

    QWidget root;
    KorvanePCApp app(&root, std::make_shared<korvane::screenshot::AcceptingPlatform>());
    root.show();
    const std::string http_port = std::to_string(http->port());
    const std::string socks_port = std::to_string(socks->port());
    const std::vector<std::vector<std::string>> rows = {
        {"127.0.0.1", http_port, "http", testing::kHttpProxyUser, testing::kHttpProxyPassword},
        {"127.0.0.1", socks_port, "socks5", testing::kSocksProxyUser, testing::kSocksProxyPassword},
        {"127.0.0.1", http_port, "http", testing::kHttpProxyUser, "wrong-password"},
        {"127.0.0.1", socks_port, "socks5", testing::kSocksProxyUser, "wrong-password"},
        {"127.0.0.1", http_port, "http", "", ""},
    };
    std::vector<int> taken;
    for (const auto& cells : rows) {
        app.table().model()->insert_row({std::string(korvane_pc::kManualOrderId), cells[0], cells[1], cells[2],
                                         std::string(korvane_pc::kManualType), cells[3], cells[4], "", "", "",
                                         std::string(korvane_pc::kStaticActions)});
        taken.push_back(app.table().model()->row_count() - 1);
    }
    // The jobs as the strip's "through the proxy" way makes them.
    std::vector<int> inserted;
    inserted.swap(taken);
    korvane_pc::CheckBatch batch = korvane_pc::check_batch(
        *app.table().model(), inserted, korvane_pc::kCheckWays[korvane_pc::check_way::ThroughProxy], taken);
    // The strip shows the way these rows are checked.
    app.checks().strip()->way->setCurrentIndex(static_cast<int>(korvane_pc::check_way::ThroughProxy));
    korvane_pc::CheckSettings settings;
    settings.check_url = ip_service.base_url() + "/ip";
    if (app.checks().bulk_check().start(std::move(batch), taken, {}, settings) !=
        korvane_pc::StartResult::Started) {
        return fail("the batch did not start");
    }
    if (!wait_for([&] { return !app.checks().bulk_check().running(); })) return fail("the batch did not end");
    if (app.checks().bulk_check().progress().live != 2) {
        return fail("through the proxies: " + app.checks().strip()->counts->text().toStdString());
    }
    app.tree->clearSelection();
    QApplication::processEvents();
    if (!root.grab().save(QString::fromStdString(output.string()), "PNG")) {
        return fail("cannot write " + output.string());
    }
    return 0;
}

// A long batch under way: the pace and estimate in the strip, once the
// quick rows are done and the hanging ones come in waves of a time-out.
int shoot_long_batch(const std::filesystem::path& output) {
    const korvane::bench::LoopbackPort listening(true);
    const korvane::bench::LoopbackPort refusing(false);
    const korvane::bench::HangingLoopbackPort hanging;
    QWidget root;
    KorvanePCApp app(&root, std::make_shared<korvane::screenshot::AcceptingPlatform>());
    root.show();
    constexpr int kRows = 30000;
    app.table().model()->append_rows(kRows, [&](std::size_t i, korvane_pc::RowWriter& row) {
        const std::string& port = i % 3 == 0 ? listening.port() : i % 3 == 1 ? refusing.port() : hanging.port();
        const std::vector<std::string> cells = {std::string(korvane_pc::kManualOrderId),
                                                "127.0.0.1",
                                                port,
                                                "http",
                                                std::string(korvane_pc::kManualType),
                                                "",
                                                "",
                                                "",
                                                "",
                                                "",
                                                std::string(korvane_pc::kStaticActions)};
        for (int column = 0; column < ProxyTableModel::kCellCount; ++column)
            row.set(column, cells[static_cast<std::size_t>(column)]);
    });
    app.checks().strip()->check_all->click();
    // Two waves of hanging rows have timed out.
    if (!wait_for([&] { return app.checks().bulk_check().progress().done >= 22000; }))
        return fail("the batch did not get so far");
    QApplication::processEvents();
    const bool saved = root.grab().save(QString::fromStdString(output.string()), "PNG");
    app.checks().on_stop_checks();
    if (!wait_for([&] { return !app.checks().bulk_check().running(); })) return fail("the batch did not end");
    return saved ? 0 : fail("cannot write " + output.string());
}

// The relay carrying a socks5 row with its login: the demo list, a
// microsocks on 127.0.0.1 in use through the relay, pages fetched through it.
int shoot_relay(KorvanePCApp& app, QWidget& root, const std::filesystem::path& output) {
    namespace testing = korvane::testing;
    const auto socks = testing::ProxyProcess::microsocks(testing::kSocksProxyUser, testing::kSocksProxyPassword);
    korvane::local_service::LocalService pages;
    pages.answer_with(
        korvane::local_service::Answer::text(std::string(std::size_t{64} * 1024, 'k'), "text/plain"));
    // The page's service is on loopback too, which the relay would reach
    // directly.
    app.relay().bypass_local_destinations = false;
    const std::string iid = app.table().model()->insert_row(
        {std::string(korvane_pc::kManualOrderId), "127.0.0.1", std::to_string(socks->port()), "socks5",
         std::string(korvane_pc::kManualType), testing::kSocksProxyUser, testing::kSocksProxyPassword, "", "", "",
         std::string(korvane_pc::kStaticActions)});
    app.handle_use(iid, *app._row_info(iid));
    if (app.relay().relay() == nullptr) return fail("no relay: " + app.var_status->text().toStdString());
    for (int i = 0; i < 12; ++i) {
        if (testing::fetch_through(app.relay().relay()->port(), pages.base_url() + "/page").status != 200) {
            return fail("a page did not come through the relay");
        }
    }
    // The state line is read at most once a second.
    if (!wait_for([&] {
            return !root.findChild<QLabel*>(QStringLiteral("var_relay_state"))
                        ->text()
                        .contains(QStringLiteral("\u2193"
                                                 "0 B"));
        })) {
        return fail("the relay's state never showed the pages");
    }
    app.tree->clearSelection();
    QApplication::processEvents();
    if (!root.grab().save(QString::fromStdString(output.string()), "PNG"))
        return fail("cannot write " + output.string());
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string_view option = argc == 3 ? argv[2] : "";
    const bool sorted = option == "--sorted";
    const bool checking = option == "--checking";
    const bool checked = option == "--checked";
    const bool through_proxies = option == "--through-proxies";
    const bool long_batch = option == "--long-batch";
    const bool checked_ages = option == "--checked-ages";
    const bool relay = option == "--relay";
    const bool dark = option == "--dark";
    if (argc < 2 || argc > 3 ||
        (argc == 3 && !sorted && !checking && !checked && !through_proxies && !long_batch && !checked_ages &&
         !relay && !dark)) {
        std::fprintf(
            stderr,
            "usage: %s OUTPUT.png "
            "[--sorted|--checking|--checked|--through-proxies|--long-batch|--checked-ages|--relay|--dark]\n",
            argv[0]);
        return 2;
    }
    const std::filesystem::path output = std::filesystem::absolute(argv[1]);

    QApplication application(argc, argv);
    const QTemporaryDir folder;
    if (!folder.isValid()) return fail("no temporary folder");
    korvane::set_program_dir(folder.path().toStdString());
    if (through_proxies || long_batch) {
#ifdef KORVANE_SCREENSHOT_PROXIES
        return long_batch ? shoot_long_batch(output) : shoot_through_proxies(output);
#else
        return fail("--through-proxies needs a build with the tests (their proxy support)");
#endif
    }

    korvane::demo::DemoService service;
    // The demo configuration, written by the client's own code before the
    // window reads it, as the start script's copy is.
    korvane_client::KorvaneClient("", "", nullptr, std::nullopt, korvane_client::DEFAULT_CONFIG_FILE())
        .save_config(service.base_url(), std::string(korvane::demo::kDemoToken));

    QWidget root;
    KorvanePCApp app(&root, std::make_shared<korvane::screenshot::AcceptingPlatform>());
    root.show();
    QApplication::processEvents();

    root.findChild<QPushButton*>(QStringLiteral("load_list_button"))->click();
    app.calls().wait_until_idle();
    if (!status_starts_with(app, "[OK] Đã tải"))
        return fail("loading failed: " + app.var_status->text().toStdString());

    if (relay) {
#ifdef KORVANE_SCREENSHOT_PROXIES
        return shoot_relay(app, root, output);
#else
        return fail("--relay needs a build with the tests (their proxy support)");
#endif
    }
    const auto in_use = row_where(app, ProxyTableModel::Ip, "198.51.100.20");
    const auto local = row_where(app, ProxyTableModel::Ip, "127.0.0.1");
    if (!in_use || !local) return fail("the demo list lacks its sample rows");
    app.handle_use(*in_use, *app._row_info(*in_use));
    if (!status_starts_with(app, "[OK] Dùng proxy"))
        return fail("use failed: " + app.var_status->text().toStdString());
    app.handle_check(*local, *app._row_info(*local));
    app.calls().wait_until_idle();
    if (!status_starts_with(app, "[OK] Proxy 127.0.0.1:")) {
        return fail("check failed: " + app.var_status->text().toStdString());
    }
    if (sorted) {
        app.tree->horizontalHeader()->setSortIndicator(ProxyTableModel::Port, Qt::DescendingOrder);
        app.table().filter_text()->setText(QStringLiteral("10002"));
        if (app.table().sort_model()->shown_count() == 0) return fail("the filter hid every row");
    }
    std::optional<HeldStatusService> held;
    if (checking) held.emplace();
    if ((checking || checked || checked_ages || dark) && !check_all(app, held ? &*held : nullptr)) {
        return fail("Check all: " + app.var_status->text().toStdString());
    }
    if (checked_ages) {
        // Seven minutes later the local row is checked again.
        const auto later = std::chrono::system_clock::now() + std::chrono::minutes(7);
        app.table().model()->set_clock([later] { return later; });
        app.handle_check(*local, *app._row_info(*local));
        // Its result came at the picture's "now".
        app.table().model()->set_checked_at(*local, later);
        app.tree->horizontalHeader()->setSortIndicator(ProxyTableModel::CheckedAt, Qt::DescendingOrder);
    }
    if (dark) {
        // The dark look, the row in use and another one selected.
        root.findChild<QAction*>(QStringLiteral("theme_dark_action"))->trigger();
        QItemSelectionModel* selection = app.tree->selectionModel();
        for (const auto& iid : {*in_use, *local}) {
            const auto row = app.table().model()->row_of(iid);
            if (!row) return fail("a sample row went missing");
            const QModelIndex index = app.table().sort_model()->mapFromSource(app.table().model()->index(*row, 0));
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // The new palette reaches the widgets through posted events.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();

    if (!root.grab().save(QString::fromStdString(output.string()), "PNG")) {
        return fail("cannot write " + output.string());
    }
    if (held) {
        // The batch ends before the window goes.
        held->release();
        if (!wait_for([&] { return !app.checks().bulk_check().running(); })) return fail("the batch did not end");
    }
    return 0;
}
