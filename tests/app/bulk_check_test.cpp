// Checking many rows from the window: the check strip, F5 and Esc, in the
// real window with real clicks and keys, against real listeners on
// 127.0.0.1 and the local test service for the rows with an order id, and
// through real proxies (tinyproxy, microsocks) on 127.0.0.1 to the service.
#include <chrono>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

#include "app/checks_strip/bulk_check.h"
#include "app/checks_strip/check_settings.h"
#include "app/checks_strip/check_strip.h"
#include "app/table/check_age.h"
#include "common/json_value.h"
#include "tests/app/app_test_support.h"
#include "tests/checks/check_test_support.h"
#include "tests/client/client_test_support.h"
#include "tests/support/local_proxies.h"
#include "tools/local_service/local_service.h"

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::local_service::RecordedRequest;
using korvane::testing::HangingPort;
using korvane::testing::ListeningPort;
using korvane::testing::ProxyEndpoint;
using korvane::testing::RefusingPort;
using korvane::testing::TestProxies;
using korvane::testing::thread_count;
using korvane_pc::BatchSummary;
using korvane_pc::kCheckNumberSettings;
namespace setting = korvane_pc::setting;
using korvane_pc::check_setting::Index;
using namespace korvane_pc::testing;

namespace {

// A hang guard, not a verdict.
constexpr int kGuardMs = 60000;

QString port_text(int port) { return QString::number(port); }

// What the table shows in a cell, and the Live cell's tooltip.
QString shown(const TestWindow& w, int row, int column) {
    return w.app.table().model()->index(row, column).data().toString();
}
QString tooltip(const TestWindow& w, int row) {
    return w.app.table().model()->index(row, ProxyTableModel::Live).data(Qt::ToolTipRole).toString();
}

// Whether the row's Ping cell shows a whole number of milliseconds.
bool shows_ping(const TestWindow& w, int row) {
    bool number = false;
    const int ping = shown(w, row, ProxyTableModel::Ping).toInt(&number);
    return number && ping >= 0;
}

// A row whose Live cell holds `live`, as an earlier check left it.
QStringList with_live(QStringList cells, const QString& live) {
    cells[ProxyTableModel::Live] = live;
    return cells;
}

void wait_until_ended(const TestWindow& w) {
    QTRY_VERIFY_WITH_TIMEOUT(!w.app.checks().bulk_check().running(), kGuardMs);
}

// The window shown and active, so that its keyboard shortcuts work.
void show_active(TestWindow& w) {
    w.root.show();
    w.root.activateWindow();
    // F5 and Esc go to the active window's shortcuts, so a test that presses keys has to come
    // through here first.
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
}

QPushButton* strip_button(const TestWindow& w, const char* name) {
    return w.app.checks().strip()->findChild<QPushButton*>(QString::fromLatin1(name));
}

// The click is delivered synchronously: the button's handler has run by the time this returns, but
// queued events have not been processed yet. Tests use this gap to look at the table before a
// result can arrive.
void click_strip(TestWindow& w, const char* name) { QTest::mouseClick(strip_button(w, name), Qt::LeftButton); }

// Selects these rows as a user does: a click, then Ctrl+clicks.
void select_rows(TestWindow& w, const std::vector<int>& rows) {
    w.app.tree->clearSelection();
    bool first = true;
    for (const int row : rows) {
        const QRect box = w.app.tree->visualRect(
            w.app.table().sort_model()->mapFromSource(w.app.table().model()->index(row, ProxyTableModel::Ip)));
        QTest::mouseClick(w.app.tree->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                          box.center());
        first = false;
    }
}

// The status answers of the service rows: by port, live, dead, or a
// failed call.
Answer status_answer(const RecordedRequest& request) {
    // The port is compared in its text form, so the handler need not care how the JSON carries it.
    // A body without a port gives an empty text and ends in the failed answer below.
    const korvane::Json payload = korvane::parse_json(request.body);
    const std::string port =
        payload.contains("port") ? korvane::json_text_form(payload.at("port")) : std::string();
    if (port == "1001") return Answer::json(R"({"status": true, "live": true})");
    if (port == "1002") return Answer::json(R"({"status": true, "live": false})");
    // Port 1003 of the tests lands here: the HTTP status 500 is what the row's tooltip later
    // reports.
    return Answer::json(R"({"status": false, "msg": "busy"})", 500);
}

void point_client_at(TestWindow& w, const LocalService& service) {
    // Without this the rows with an order id would be asked about at whatever address the client
    // already had.
    w.app.client.api_base = service.base_url();
    w.app.client.api_token = "token-for-tests";
}

// Opens a row's context menu as a right-click on it does.
QMenu* open_row_menu(TestWindow& w, int row) {
    QWidget* viewport = w.app.tree->viewport();
    const QPoint at = w.app.tree
                          ->visualRect(w.app.table().sort_model()->mapFromSource(
                              w.app.table().model()->index(row, ProxyTableModel::Ip)))
                          .center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

void click_menu_action(QMenu* menu, QAction* action) {
    // actionGeometry is in the menu's own coordinates, so the menu itself is the target of the
    // click.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
}

// A row of one of the test proxies with this password.
QStringList proxy_row(const ProxyEndpoint& proxy, const std::string& password) {
    // The password is a separate argument so that a test can pair a proxy's real user name with a
    // wrong password.
    return manual_row(to_qstring(proxy.host), port_text(proxy.port), to_qstring(proxy.protocol),
                      to_qstring(proxy.user), to_qstring(password));
}

// The local service as the check URL: it answers the caller's address.
struct IpEcho {
    LocalService service;

    explicit IpEcho(TestWindow& w) {
        service.answer_with(Answer::text("127.0.0.1", "text/plain"));
        w.app.settings().set(setting::kCheckUrl, url());
    }
    QString url() const { return to_qstring(service.base_url() + "/ip"); }
};

// Rows whose checks hang until the time-out (a minute), after a refused one.
struct HangingBatch {
    // Gives one result quickly, so that a test can tell that the batch is under way while the
    // other rows still wait.
    RefusingPort refusing;
    HangingPort hanging;
    // What the hanging rows' Live cells held before.
    const QStringList held = {QStringLiteral("Live"), QStringLiteral("Die"), QString(), QStringLiteral("Live")};

    void add_rows(TestWindow& w) const {
        w.add_row(manual_row(QStringLiteral("127.0.0.1"), port_text(refusing.port())));
        for (const QString& live : held) {
            w.add_row(with_live(manual_row(QStringLiteral("127.0.0.1"), port_text(hanging.port())), live));
        }
        w.app.settings().set(setting::kTimeoutSeconds, 60);
    }
};

}  // namespace

class BulkCheckTest : public QObject {
    Q_OBJECT

private slots:
    void check_all_writes_each_rows_verdict();
    void check_selected_and_f5_take_the_selection();
    void stop_puts_back_what_the_unfinished_rows_held();
    void results_reach_the_table_in_batches();
    void closing_the_window_mid_batch_ends_every_thread();
    void checks_through_each_rows_proxy_with_its_account();
    void row_menu_checks_through_the_proxy();
    void settings_dialog_keeps_values_in_range_data();
    void settings_dialog_keeps_values_in_range();
    void settings_file_values_out_of_range_are_clamped();
    void pace_text_says_rate_elapsed_and_time_left_data();
    void pace_text_says_rate_elapsed_and_time_left();
    void age_text_says_how_long_ago_data();
    void age_text_says_how_long_ago();
    void a_batch_says_how_long_and_a_stopped_one_greys_old_results();
    void https_ways_and_protocols_found_through_real_proxies();
};

void BulkCheckTest::check_all_writes_each_rows_verdict() {
    const ListeningPort listening;
    const RefusingPort refusing;
    LocalService service;
    service.set_handler(status_answer);
    // A system proxy in use, which the batch's service calls leave on for
    // every other program: they go to the service without any proxy.
    auto platform = windows();
    platform->set_setting(std::uint64_t{1}, std::string("http=127.0.0.9:3128;https=127.0.0.9:3128"));
    TestWindow w(platform);
    const QAbstractItemModelTester tester(w.app.table().model());
    point_client_at(w, service);

    const QString local = QStringLiteral("127.0.0.1");
    const QString open = port_text(listening.port());
    struct Row {
        QStringList cells;
        QString live;     // shown once the batch has ended
        bool ping;        // a whole number of milliseconds in the Ping cell
        QString tooltip;  // a part of the Live cell's tooltip; empty: none
    };
    const std::vector<Row> rows = {
        {manual_row(local, open), u"Live"_s, true, {}},
        {manual_row(local, port_text(refusing.port())), u"Die"_s, false, u"refused"_s},
        {manual_row(local, QStringLiteral("80a")), u"Die"_s, false, u"port không hợp lệ"_s},
        // Rewritten in its text form, as the single Check's _update_row does.
        {manual_row(local, QStringLiteral("0") + open), u"Live"_s, true, {}},
        {service_row(QStringLiteral("7"), QStringLiteral("10.0.0.1"), QStringLiteral("1001")),
         u"Live"_s,
         true,
         {}},
        {service_row(QStringLiteral("7"), QStringLiteral("10.0.0.2"), QStringLiteral("1002")),
         u"Die"_s,
         false,
         {}},
        // A failed call leaves the verdict of an earlier check, and says why.
        {with_live(service_row(QStringLiteral("7"), QStringLiteral("10.0.0.3"), QStringLiteral("1003")),
                   QStringLiteral("Live")),
         u"Live"_s, false, u"API HTTP 500"_s},
    };
    for (const Row& row : rows) w.add_row(row.cells);
    // Fewer than eleven cells: its double-click does nothing, nor does the batch.
    w.app.table().model()->insert_row({"MANUAL", "127.0.0.1", open.toStdString()});
    w.new_log();

    click_strip(w, "check_all_button");
    // Waiting rows show "...", whatever they held.
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        QCOMPARE(shown(w, row, ProxyTableModel::Live), QStringLiteral("..."));
    }
    QCOMPARE(shown(w, 7, ProxyTableModel::Live), QString());
    QVERIFY(w.app.checks().bulk_check().running());
    wait_until_ended(w);

    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const Row& expected = rows[static_cast<std::size_t>(row)];
        QCOMPARE(shown(w, row, ProxyTableModel::Live), expected.live);
        QCOMPARE(shows_ping(w, row), expected.ping);
        if (expected.tooltip.isEmpty()) {
            QVERIFY2(tooltip(w, row).isEmpty(), qPrintable(tooltip(w, row)));
        } else {
            QVERIFY2(tooltip(w, row).contains(expected.tooltip), qPrintable(tooltip(w, row)));
        }
    }
    QCOMPARE(w.cells(3)[ProxyTableModel::Port], open);
    QCOMPARE(w.cells(7).size(), 3);

    // The strip and the status line end with the counts, and the log holds
    // the batch's start and end alone.
    QCOMPARE(w.app.checks().strip()->progress->text(), QStringLiteral("7 / 7"));
    QCOMPARE(w.app.checks().strip()->counts->text(), QString::fromUtf8("Live: 3   Die: 3   Lỗi: 1"));
    QVERIFY2(w.status().startsWith(QString::fromUtf8("[OK] Check xong 7 proxy: 3 Live, 3 Die, 1 lỗi API (")),
             qPrintable(w.status()));
    const QStringList lines = w.new_log().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString::fromUtf8("[CALL] Check 7 proxy (3 API status, 4 kết nối trực tiếp)..."));
    QCOMPARE(lines[1], w.status());
    QCOMPARE(service.requests().size(), 3U);
    QCOMPARE(platform->write_calls(), std::vector<std::string>());
}

void BulkCheckTest::check_selected_and_f5_take_the_selection() {
    const ListeningPort listening;
    const RefusingPort refusing;
    TestWindow w;
    show_active(w);
    for (int i = 0; i < 4; ++i) {
        w.add_row(
            manual_row(QStringLiteral("127.0.0.1"), port_text(i % 2 == 0 ? listening.port() : refusing.port())));
    }
    const auto lives = [&w] {
        QStringList cells;
        for (int row = 0; row < w.rows(); ++row) cells << shown(w, row, ProxyTableModel::Live);
        return cells;
    };

    select_rows(w, {0, 1});
    click_strip(w, "check_selected_button");
    wait_until_ended(w);
    QCOMPARE(lives(), (QStringList{u"Live"_s, u"Die"_s, QString(), QString()}));
    QVERIFY2(w.status().startsWith(u"[OK] Check xong 2 proxy: 1 Live, 1 Die ("_s), qPrintable(w.status()));

    select_rows(w, {3});
    QTest::keyClick(w.app.tree, Qt::Key_F5);
    wait_until_ended(w);
    QCOMPARE(lives(), (QStringList{u"Live"_s, u"Die"_s, QString(), u"Die"_s}));

    w.app.tree->clearSelection();
    QTest::keyClick(w.app.tree, Qt::Key_F5);
    QCOMPARE(w.status(), QString::fromUtf8("[INFO] Chưa chọn proxy nào để check."));

    // The row menu offers it too, with its key.
    select_rows(w, {2});
    QMenu* menu = open_row_menu(w, 2);
    QVERIFY(menu != nullptr);
    QVERIFY(menu->actions().contains(w.app.checks().check_selected_action()));
    QCOMPARE(w.app.checks().check_selected_action()->shortcut(), QKeySequence(Qt::Key_F5));
    click_menu_action(menu, w.app.checks().check_selected_action());
    wait_until_ended(w);
    QCOMPARE(lives(), (QStringList{u"Live"_s, u"Die"_s, u"Live"_s, u"Die"_s}));
}

void BulkCheckTest::stop_puts_back_what_the_unfinished_rows_held() {
    const HangingBatch batch;
    const ListeningPort listening;
    TestWindow w;
    show_active(w);
    batch.add_rows(w);
    const int left_out = w.rows();
    w.add_row(manual_row(QStringLiteral("127.0.0.1"), port_text(listening.port())));
    const int batch_rows = left_out;
    const auto tooltips_before = [&] {
        QStringList tips;
        for (int row = 0; row < batch_rows; ++row) tips << tooltip(w, row);
        return tips;
    }();
    w.new_log();

    std::vector<int> rows(static_cast<std::size_t>(batch_rows));
    std::iota(rows.begin(), rows.end(), 0);
    select_rows(w, rows);
    click_strip(w, "check_selected_button");
    // The first result: the refused row.
    QTRY_COMPARE_WITH_TIMEOUT(shown(w, 0, ProxyTableModel::Live), QStringLiteral("Die"), kGuardMs);
    QCOMPARE(w.app.checks().strip()->progress->text(), QStringLiteral("1 / 5"));
    for (int row = 1; row < batch_rows; ++row)
        QCOMPARE(shown(w, row, ProxyTableModel::Live), QStringLiteral("..."));

    // One batch at a time: the Check buttons, F5 and the row menu's ways
    // wait while it runs, Stop is there.
    QVERIFY(!strip_button(w, "check_all_button")->isEnabled());
    QVERIFY(!strip_button(w, "check_selected_button")->isEnabled());
    QVERIFY(!w.app.checks().check_selected_action()->isEnabled());
    QVERIFY(strip_button(w, "stop_checks_button")->isEnabled());
    QTest::keyClick(w.app.tree, Qt::Key_F5);
    QMenu* menu = open_row_menu(w, left_out);
    QVERIFY(menu != nullptr);
    for (const char* way : {"menu_check_through_proxy", "menu_detect_protocol"})
        QVERIFY(!menu->findChild<QAction*>(QString::fromLatin1(way))->isEnabled());
    menu->close();
    QCOMPARE(w.status(), QString::fromUtf8("[CALL] Check 5 proxy (5 kết nối trực tiếp)..."));
    QVERIFY(w.app.checks().bulk_check().running());

    // The double-click's Check goes on as it always does meanwhile.
    double_click_action(w.app, left_out, 1, 2);
    QCOMPARE(w.status(), u"[OK] Proxy 127.0.0.1:%1 => LIVE (kết nối trực tiếp)."_s.arg(listening.port()));
    QCOMPARE(shown(w, left_out, ProxyTableModel::Live), QStringLiteral("Live"));
    // It says when, too.
    QCOMPARE(shown(w, left_out, ProxyTableModel::CheckedAt), QString::fromUtf8("vừa xong"));

    // Esc is the window's shortcut: the window is the active one again
    // after the row menu.
    show_active(w);
    QTest::keyClick(w.app.tree, Qt::Key_Escape);
    wait_until_ended(w);
    QCOMPARE(shown(w, 0, ProxyTableModel::Live), QStringLiteral("Die"));
    for (int row = 1; row < batch_rows; ++row) {
        QCOMPARE(shown(w, row, ProxyTableModel::Live), batch.held[row - 1]);
        QCOMPARE(tooltip(w, row), tooltips_before[row]);
    }
    QVERIFY2(w.status().startsWith(QString::fromUtf8("[INFO] Đã dừng check: 1/5 proxy, 0 Live, 1 Die (")),
             qPrintable(w.status()));
    QVERIFY(!strip_button(w, "stop_checks_button")->isEnabled());

    const QStringList lines = w.new_log().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QString::fromUtf8("[CALL] Check 5 proxy (5 kết nối trực tiếp)..."));
    QVERIFY(lines[1].startsWith(u"[CALL] Check kết nối"_s));
    QVERIFY(lines[2].startsWith(u"[OK] Proxy"_s));
    QCOMPARE(lines[3], w.status());
}

void BulkCheckTest::results_reach_the_table_in_batches() {
    const ListeningPort listening(1024);
    const RefusingPort refusing;
    TestWindow w;
    constexpr int kRows = 2000;
    for (int i = 0; i < kRows; ++i) {
        w.add_row(
            manual_row(QStringLiteral("127.0.0.1"), port_text(i % 2 == 0 ? listening.port() : refusing.port())));
    }
    QSignalSpy changes(w.app.table().model(), &QAbstractItemModel::dataChanged);
    const auto threads_before = thread_count();
    QVERIFY(threads_before.has_value());

    click_strip(w, "check_all_button");
    // A row that goes before its result comes: the result is passed over.
    w.app.table().model()->remove_rows({0});
    QCOMPARE(changes.size(), 1);  // the rows marked as waiting
    // Every result is handed over while the GUI thread is busy: the batch's
    // threads end after its last act.
    while (thread_count() != threads_before) QThread::yieldCurrentThread();
    wait_until_ended(w);

    // All of them reach the table in one update.
    QCOMPARE(changes.size(), 2);
    const korvane_pc::BulkCheck::Progress& progress = w.app.checks().bulk_check().progress();
    QCOMPARE(progress.done, static_cast<std::size_t>(kRows));
    QCOMPARE(w.rows(), kRows - 1);
    for (int row = 0; row < w.rows(); ++row) {
        QCOMPARE(shown(w, row, ProxyTableModel::Live), row % 2 == 0 ? u"Die"_s : u"Live"_s);
    }
    QVERIFY2(w.status().startsWith(u"[OK] Check xong 2000 proxy: 1000 Live, 1000 Die ("_s),
             qPrintable(w.status()));
}

void BulkCheckTest::closing_the_window_mid_batch_ends_every_thread() {
    const HangingBatch batch;
    // Before the window: the store's thread is one of its own as well.
    const auto threads_before = thread_count();
    auto w = std::make_unique<TestWindow>();
    batch.add_rows(*w);
    QVERIFY(threads_before.has_value());

    click_strip(*w, "check_all_button");
    QTRY_COMPARE_WITH_TIMEOUT(shown(*w, 0, ProxyTableModel::Live), QStringLiteral("Die"), kGuardMs);
    QVERIFY(w->app.checks().bulk_check().running());
    QVERIFY(*thread_count() > *threads_before);
    w.reset();
    QCOMPARE(*thread_count(), *threads_before);
}

void BulkCheckTest::checks_through_each_rows_proxy_with_its_account() {
    const TestProxies& proxies = TestProxies::shared();
    TestWindow w;
    show_active(w);
    const IpEcho echo(w);
    // The rows with an order id go through their proxies too, never to the
    // service.
    point_client_at(w, echo.service);

    const ProxyEndpoint& http = proxies.http();
    const ProxyEndpoint& socks5 = proxies.socks5();
    QStringList with_order_id = proxy_row(proxies.odd_socks5(), proxies.odd_socks5().password);
    with_order_id[ProxyTableModel::OrderId] = QStringLiteral("7");
    QStringList no_account = proxy_row(http, {});
    no_account[ProxyTableModel::User].clear();
    struct Row {
        QStringList cells;
        QString live;
        QString exit_ip;
        QString tooltip;  // the start of the Live cell's tooltip; empty: none
    };
    const std::vector<Row> rows = {
        {proxy_row(http, http.password), u"Live"_s, u"127.0.0.1"_s, {}},
        {proxy_row(socks5, socks5.password), u"Live"_s, u"127.0.0.1"_s, {}},
        {with_order_id, u"Live"_s, u"127.0.0.1"_s, {}},
        // tinyproxy answers a wrong password with 401, none with 407.
        {with_live(proxy_row(http, "pw.wrong"), u"Live"_s), u"Die"_s, {}, u"proxy từ chối user/pass (401"_s},
        {no_account, u"Die"_s, {}, u"proxy cần đăng nhập (407 Proxy Authentication Required)"_s},
        {with_live(proxy_row(socks5, "pw.wrong"), u"Live"_s), u"Die"_s, {}, u"SOCKS5: proxy từ chối user/pass"_s},
    };
    for (const Row& row : rows) w.add_row(row.cells);
    w.new_log();

    // The strip offers the way once there are two, and keeps it chosen.
    QComboBox* way = w.app.checks().strip()->way;
    QVERIFY(way->isVisible());
    way->setFocus();
    QTest::keyClick(way, Qt::Key_Down);
    QCOMPARE(way->currentText(), QString::fromUtf8("Qua proxy (GET check URL)"));
    click_strip(w, "check_all_button");
    wait_until_ended(w);

    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const Row& expected = rows[static_cast<std::size_t>(row)];
        QCOMPARE(shown(w, row, ProxyTableModel::Live), expected.live);
        QCOMPARE(shows_ping(w, row), expected.live == u"Live"_s);
        QCOMPARE(shown(w, row, ProxyTableModel::ExitIp), expected.exit_ip);
        QVERIFY2(tooltip(w, row).startsWith(expected.tooltip), qPrintable(tooltip(w, row)));
        QCOMPARE(tooltip(w, row).isEmpty(), expected.tooltip.isEmpty());
    }
    QVERIFY2(w.status().startsWith(QString::fromUtf8("[OK] Check xong 6 proxy: 3 Live, 3 Die (")),
             qPrintable(w.status()));
    const QStringList lines = w.new_log().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString::fromUtf8("[CALL] Check 6 proxy (6 qua proxy)..."));
    QCOMPARE(lines[1], w.status());
    QCOMPARE(way->currentIndex(), 1);
    for (const RecordedRequest& request : echo.service.requests()) QCOMPARE(request.target, std::string("/ip"));
    QCOMPARE(echo.service.requests().size(), 3U);
}

void BulkCheckTest::row_menu_checks_through_the_proxy() {
    const TestProxies& proxies = TestProxies::shared();
    TestWindow w;
    show_active(w);
    const IpEcho echo(w);
    const ProxyEndpoint& socks5 = proxies.socks5();
    w.add_row(proxy_row(proxies.http(), proxies.http().password));
    w.add_row(proxy_row(socks5, socks5.password));
    w.add_row(proxy_row(socks5, "pw.wrong"));
    const auto lives = [&w] {
        QStringList cells;
        for (int row = 0; row < w.rows(); ++row) cells << shown(w, row, ProxyTableModel::Live);
        return cells;
    };
    const auto check_through_menu = [&w](int row) {
        QMenu* menu = open_row_menu(w, row);
        QVERIFY(menu != nullptr);
        auto* action = menu->findChild<QAction*>(u"menu_check_through_proxy"_s);
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), u"Check qua proxy"_s);
        click_menu_action(menu, action);
        wait_until_ended(w);
    };

    // A row outside the selection: that row alone.
    select_rows(w, {0, 2});
    check_through_menu(1);
    QCOMPARE(lives(), (QStringList{QString(), u"Live"_s, QString()}));
    QCOMPARE(shown(w, 1, ProxyTableModel::ExitIp), u"127.0.0.1"_s);

    // A selected row: the whole selection.
    check_through_menu(2);
    QCOMPARE(lives(), (QStringList{u"Live"_s, u"Live"_s, u"Die"_s}));
    QVERIFY2(w.status().startsWith(u"[OK] Check xong 2 proxy: 1 Live, 1 Die ("_s), qPrintable(w.status()));
    QVERIFY(tooltip(w, 2).startsWith(u"SOCKS5: proxy từ chối user/pass"_s));
    // The strip's own choice stays as it was.
    QCOMPARE(w.app.checks().strip()->way->currentIndex(), 0);
    QCOMPARE(echo.service.requests().size(), 2U);
}

namespace {

QString key_of(Index field) { return QString::fromLatin1(kCheckNumberSettings[field].key->name); }

QString range_problem(Index field) {
    const korvane_pc::NumberSetting& number = kCheckNumberSettings[field];
    return QString::fromUtf8("%1: phải là số nguyên từ %2 đến %3.")
        .arg(QString::fromUtf8(number.label))
        .arg(number.key->minimum)
        .arg(number.key->maximum);
}

// What the next batch reads for a field of the dialog.
QString next_batch_reads(const korvane_pc::WindowSettings& settings, const QString& key) {
    if (key == QString::fromLatin1(setting::kCheckUrl.name))
        return to_qstring(korvane_pc::check_settings(settings).check_url);
    for (const korvane_pc::NumberSetting& number : kCheckNumberSettings) {
        if (key == QString::fromLatin1(number.key->name)) {
            return QString::number(settings.number(*number.key));
        }
    }
    return {};
}

}  // namespace

void BulkCheckTest::settings_dialog_keeps_values_in_range_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    // Why the dialog refuses the value; empty: kept.
    QTest::addColumn<QString>("problem");
    const QString url_key = QString::fromLatin1(setting::kCheckUrl.name);
    const QString url_problem = QString::fromUtf8(
        "Check URL (qua proxy): phải là địa chỉ http:// hoặc https:// có host, ví dụ "
        "https://api.ipify.org.");
    QTest::newRow("direct checks at once") << key_of(Index::DirectInFlight) << u"128"_s << QString();
    QTest::newRow("longest time-out") << key_of(Index::TimeoutSeconds) << u"60"_s << QString();
    QTest::newRow("checks through the proxy at once") << key_of(Index::ProxyInFlight) << u"2000"_s << QString();
    QTest::newRow("direct checks, the most at once") << key_of(Index::DirectInFlight) << u"10000"_s << QString();
    QTest::newRow("check URL over http") << url_key << u"http://127.0.0.1:8080/ip"_s << QString();
    QTest::newRow("no direct check at once")
        << key_of(Index::DirectInFlight) << u"0"_s << range_problem(Index::DirectInFlight);
    QTest::newRow("no service call at once")
        << key_of(Index::ServiceInFlight) << u"0"_s << range_problem(Index::ServiceInFlight);
    QTest::newRow("no time-out") << key_of(Index::TimeoutSeconds) << QString()
                                 << range_problem(Index::TimeoutSeconds);
    QTest::newRow("no check through the proxy at once")
        << key_of(Index::ProxyInFlight) << u"0"_s << range_problem(Index::ProxyInFlight);
    QTest::newRow("check URL over ftp") << url_key << u"ftp://x"_s << url_problem;
    QTest::newRow("check URL without host") << url_key << u"https:///ip"_s << url_problem;
    QTest::newRow("check URL without scheme") << url_key << u"api.ipify.org"_s << url_problem;
}

void BulkCheckTest::settings_dialog_keeps_values_in_range() {
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    TestWindow w;
    show_active(w);
    const QString before = next_batch_reads(w.app.settings(), key);

    // The dialog is modal: it is worked from a timer while it runs.
    bool open = false;
    QString shown_problem;
    bool still_open = false;
    QStringList button_texts;
    QTimer worker;
    worker.setInterval(5);
    QObject::connect(&worker, &QTimer::timeout, &worker, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        worker.stop();
        open = true;
        // A number's field is a spin box, the URL's a line edit.
        auto* entry = dialog->findChild<QLineEdit*>(key);
        if (entry == nullptr) entry = dialog->findChild<QSpinBox*>(key)->findChild<QLineEdit*>();
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Delete);
        QTest::keyClicks(entry, typed);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        for (const QAbstractButton* button : buttons->buttons()) button_texts << button->text();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        still_open = dialog->isVisible();
        if (still_open) {
            shown_problem = dialog->findChild<QLabel*>(u"settings_problem"_s)->text();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        }
    });
    worker.start();
    click_strip(w, "check_settings_button");
    QVERIFY(open);
    button_texts.sort();
    QCOMPARE(button_texts, (QStringList{u"Huỷ"_s, u"OK"_s}));

    const QSettings file(korvane_pc::to_qstring(w.dir.file("korvane_pc.ini").string()), QSettings::IniFormat);
    if (problem.isEmpty()) {
        QVERIFY(!still_open);
        QCOMPARE(file.value(key).toString(), typed);
        QCOMPARE(w.status(), QString::fromUtf8("[OK] Đã lưu cài đặt."));
        QCOMPARE(next_batch_reads(w.app.settings(), key), typed);
    } else {
        QVERIFY(still_open);
        QCOMPARE(shown_problem, problem);
        QVERIFY(!file.contains(key));
        QCOMPARE(next_batch_reads(w.app.settings(), key), before);
    }
}

void BulkCheckTest::settings_file_values_out_of_range_are_clamped() {
    korvane::testing::TempProgramDir dir;
    const auto ini = dir.file("korvane_pc.ini");
    korvane::testing::write_file(ini,
                                 "[checks]\ndirect_in_flight=abc\nservice_in_flight=99\ntimeout_seconds=7\n"
                                 "proxy_in_flight=5000\nproxy_timeout_seconds=30\ncheck_url=ftp://x/ip\n");
    const korvane_pc::WindowSettings settings(ini);
    const korvane_pc::CheckSettings checks = korvane_pc::check_settings(settings);
    // Not a number: the default; too many: as many as may be.
    QCOMPARE(checks.direct_in_flight, 1000U);
    QCOMPARE(checks.service_in_flight, 32U);
    QCOMPARE(checks.address_timeout, std::chrono::milliseconds(7000));
    QCOMPARE(checks.proxy_in_flight, 2000U);
    QCOMPARE(checks.proxy_timeout, std::chrono::milliseconds(30000));
    QCOMPARE(checks.check_url, std::string("https://api.ipify.org"));
}

void BulkCheckTest::pace_text_says_rate_elapsed_and_time_left_data() {
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("elapsed_ms");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing yet") << 0 << 5 << 0 << 0.0 << true << u"0.0 proxy/s · 0:00"_s;
    QTest::newRow("a fifth in two seconds")
        << 1 << 5 << 2000 << 0.5 << true << u"0.5 proxy/s · 0:02 · còn ~0:08"_s;
    QTest::newRow("minutes left") << 3000 << 30000 << 60000 << 50.0 << true << u"50 proxy/s · 1:00 · còn ~9:00"_s;
    QTest::newRow("hours left") << 3600 << 36000 << 3600000 << 1.0 << true
                                << u"1.0 proxy/s · 1:00:00 · còn ~9:00:00"_s;
    QTest::newRow("slower now than at first: the rate of late")
        << 20000 << 30000 << 10000 << 200.0 << true << u"200 proxy/s · 0:10 · còn ~0:50"_s;
    QTest::newRow("a part second left, rounded up")
        << 2 << 3 << 1000 << 2.0 << true << u"2.0 proxy/s · 0:01 · còn ~0:01"_s;
    QTest::newRow("stalled: no estimate") << 3 << 5 << 9000 << 0.0 << true << u"0.0 proxy/s · 0:09"_s;
    QTest::newRow("ended") << 5 << 5 << 2000 << 2.5 << false << u"2.5 proxy/s · 0:02"_s;
    QTest::newRow("stopped") << 1 << 5 << 2000 << 0.5 << false << u"0.5 proxy/s · 0:02"_s;
}

void BulkCheckTest::pace_text_says_rate_elapsed_and_time_left() {
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, elapsed_ms);
    QFETCH(double, rate);
    QFETCH(bool, running);
    QFETCH(QString, expected);
    QCOMPARE(korvane_pc::pace_text(static_cast<std::size_t>(done), static_cast<std::size_t>(total),
                                   std::chrono::milliseconds(elapsed_ms), rate, running),
             expected);
}

void BulkCheckTest::age_text_says_how_long_ago_data() {
    QTest::addColumn<qint64>("age_ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("now") << qint64(0) << u"vừa xong"_s;
    QTest::newRow("under a minute") << qint64(59999) << u"vừa xong"_s;
    QTest::newRow("a clock set back") << qint64(-5000) << u"vừa xong"_s;
    QTest::newRow("a minute") << qint64(60000) << u"1 phút trước"_s;
    QTest::newRow("five minutes") << qint64(5 * 60000 + 1) << u"5 phút trước"_s;
    QTest::newRow("an hour") << qint64(3600000) << u"1 giờ trước"_s;
    QTest::newRow("two days") << qint64(2 * 86400000LL + 5) << u"2 ngày trước"_s;
}

void BulkCheckTest::age_text_says_how_long_ago() {
    QFETCH(qint64, age_ms);
    QFETCH(QString, expected);
    QCOMPARE(korvane_pc::to_qstring(korvane_pc::age_text(age_ms)), expected);
}

void BulkCheckTest::a_batch_says_how_long_and_a_stopped_one_greys_old_results() {
    using namespace std::chrono_literals;
    const HangingBatch batch;
    TestWindow w;
    show_active(w);
    batch.add_rows(w);
    ProxyTableModel& model = *w.app.table().model();
    korvane_pc::CheckStrip& strip = *w.app.checks().strip();
    const auto column_data = [&](int row, int column, int role) { return model.index(row, column).data(role); };

    // Rows 1 and 2 were found live five minutes ago.
    const auto now = std::chrono::system_clock::now();
    model.set_clock([now] { return now; });
    std::vector<korvane_pc::CheckResult> earlier(2);
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        earlier[i].row_id = model.row_at(static_cast<int>(i) + 1).id();
        earlier[i].outcome = korvane_pc::CheckOutcome::Live;
        earlier[i].latency_ms = 12;
        earlier[i].checked_at = now - 5min;
    }
    model.apply_check_results(earlier);
    QCOMPARE(shown(w, 1, ProxyTableModel::CheckedAt), QString::fromUtf8("5 phút trước"));
    const QString earlier_time = column_data(1, ProxyTableModel::CheckedAt, Qt::ToolTipRole).toString();
    QVERIFY2(QDateTime::fromString(earlier_time, u"yyyy-MM-dd HH:mm:ss"_s).isValid(), qPrintable(earlier_time));

    // The batch's clock: two seconds pass after its first result.
    const auto batch_now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    w.app.checks().bulk_check().set_clock([batch_now] { return *batch_now; });
    click_strip(w, "check_all_button");
    QTRY_COMPARE_WITH_TIMEOUT(shown(w, 0, ProxyTableModel::Live), QStringLiteral("Die"), kGuardMs);
    *batch_now += 2s;
    QTRY_COMPARE(strip.pace->text(), QString::fromUtf8("0.5 proxy/s · 0:02 · còn ~0:08"));

    QTest::keyClick(w.app.tree, Qt::Key_Escape);
    wait_until_ended(w);
    QCOMPARE(strip.pace->text(), QString::fromUtf8("0.5 proxy/s · 0:02"));
    QVERIFY(strip_button(w, "check_all_button")->isEnabled());
    QVERIFY(w.app.checks().check_selected_action()->isEnabled());

    // The rows the stopped batch left keep what they held: an old result
    // with its old time, greyed; a row never checked has no time to show.
    const QColor grey = QPalette().color(QPalette::Disabled, QPalette::Text);
    const auto greyed = [&](int row) {
        return column_data(row, ProxyTableModel::Live, Qt::ForegroundRole).value<QColor>() == grey;
    };
    QCOMPARE(shown(w, 0, ProxyTableModel::CheckedAt), QString::fromUtf8("vừa xong"));
    QVERIFY(!greyed(0));
    for (const int row : {1, 2}) {
        QCOMPARE(shown(w, row, ProxyTableModel::Live), u"Live"_s);
        QCOMPARE(shown(w, row, ProxyTableModel::Ping), u"12"_s);
        QCOMPARE(shown(w, row, ProxyTableModel::CheckedAt), QString::fromUtf8("5 phút trước"));
        QCOMPARE(column_data(row, ProxyTableModel::CheckedAt, Qt::ToolTipRole).toString(), earlier_time);
        QVERIFY(greyed(row));
        QCOMPARE(tooltip(w, row), QString::fromUtf8("Lượt check lại đã dừng: kết quả cũ lúc ") + earlier_time);
    }
    for (const int row : {3, 4}) {
        QCOMPARE(shown(w, row, ProxyTableModel::CheckedAt), QString());
        QVERIFY(!greyed(row));
    }

    // Sorted by the time itself: oldest first, rows never checked last.
    w.app.table().sort_model()->sort(ProxyTableModel::CheckedAt, Qt::AscendingOrder);
    QList<int> order;
    for (int shown_row = 0; shown_row < w.rows(); ++shown_row)
        order << w.app.table().sort_model()->model_row(shown_row);
    QCOMPARE(order, (QList<int>{1, 2, 0, 3, 4}));

    // The strip's figures go with the rows they counted.
    QVERIFY(strip.counts->isVisible());
    model.remove_all_rows();
    QVERIFY(!strip.counts->isVisible());
    QVERIFY(!strip.progress->isVisible());
    QVERIFY(!strip.pace->isVisible());
}

void BulkCheckTest::https_ways_and_protocols_found_through_real_proxies() {
    const TestProxies& proxies = TestProxies::shared();
    TestWindow w;
    show_active(w);
    const IpEcho echo(w);
    const ProxyEndpoint& http = proxies.http();
    const ProxyEndpoint& socks5 = proxies.socks5();
    QStringList https_row = proxy_row(http, http.password);
    https_row[ProxyTableModel::Protocol] = u"https"_s;
    QStringList socks_as_http = proxy_row(socks5, socks5.password);
    socks_as_http[ProxyTableModel::Protocol] = u"http"_s;
    w.add_row(https_row);
    w.add_row(socks_as_http);
    ProxyTableModel& model = *w.app.table().model();

    // Through each row's proxy as the row says: an https row is an HTTP
    // proxy's CONNECT here; a proxy of another protocol is named.
    QComboBox* way = w.app.checks().strip()->way;
    way->setFocus();
    QTest::keyClick(way, Qt::Key_Down);
    click_strip(w, "check_all_button");
    wait_until_ended(w);
    QCOMPARE(shown(w, 0, ProxyTableModel::Live), u"Live"_s);
    QCOMPARE(tooltip(w, 0), QString::fromUtf8("Live qua CONNECT của proxy HTTP"));
    QCOMPARE(model.https_way(w.iid(0)), korvane_pc::HttpsWay::Connect);
    QCOMPARE(shown(w, 1, ProxyTableModel::Live), u"Die"_s);
    QCOMPARE(tooltip(w, 1), QString::fromUtf8("proxy trả lời như SOCKS5, không phải HTTP"));
    QCOMPARE(model.https_way(w.iid(1)), korvane_pc::HttpsWay::None);

    // The row menu's "Dò giao thức" writes the protocol that answered.
    select_rows(w, {1});
    QMenu* menu = open_row_menu(w, 1);
    QVERIFY(menu != nullptr);
    auto* detect = menu->findChild<QAction*>(u"menu_detect_protocol"_s);
    QVERIFY(detect != nullptr);
    QCOMPARE(detect->text(), QString::fromUtf8("Dò giao thức"));
    click_menu_action(menu, detect);
    wait_until_ended(w);
    QCOMPARE(shown(w, 1, ProxyTableModel::Protocol), u"socks5"_s);
    QCOMPARE(shown(w, 1, ProxyTableModel::Live), u"Live"_s);
    QCOMPARE(model.index(1, ProxyTableModel::Protocol).data(Qt::ToolTipRole).toString(),
             QString::fromUtf8("Dò giao thức: proxy trả lời như socks5"));
    QVERIFY2(w.status().startsWith(u"[OK] Check xong 1 proxy: 1 Live, 0 Die ("_s), qPrintable(w.status()));
    // The other row stays as it was.
    QCOMPARE(shown(w, 0, ProxyTableModel::Protocol), u"https"_s);
}

QTEST_MAIN(BulkCheckTest)
#include "bulk_check_test.moc"
