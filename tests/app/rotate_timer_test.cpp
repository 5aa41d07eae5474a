// Rotation on a timer, driven by its own clock: the window's own Rotate
// against the local service, then a check through a real proxy on
// 127.0.0.1 (tinyproxy) with the local service as the check URL.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMenu>
#include <QTableView>
#include <QtTest>

#include "app/settings/window_settings.h"
#include "app/watch/rotate_timer.h"
#include "tests/app/app_test_support.h"
#include "tests/client/client_test_support.h"
#include "tests/support/local_proxies.h"
#include "tools/local_service/local_service.h"

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::testing::ProxyEndpoint;
using korvane::testing::RefusingPort;
using korvane::testing::TestProxies;
using korvane_pc::RotateTimer;
namespace setting = korvane_pc::setting;
using namespace korvane_pc::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kGuardMs = 60000;

// The window pointed at the service, and a timer over its table whose
// clock the test moves.
struct Timed {
    LocalService service;
    LocalService echo;
    TestWindow w;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    QStringList lines;
    RotateTimer timer{
        RotateTimer::Window{*w.app.table().model(), w.app.settings(),
                            [this](const std::string& iid) { w.app.handle_rotate(iid, *w.app._row_info(iid)); },
                            [this](std::string_view line) { lines << to_qstring(line); }},
        [this] { return now; }};

    Timed() {
        service.answer_with(Answer::json(R"({"status": true})"));
        echo.answer_with(Answer::text("127.0.0.1", "text/plain"));
        w.app.client.api_base = service.base_url();
        w.app.client.api_token = "token-for-tests";
        w.app.settings().set(setting::kCheckUrl, to_qstring(echo.base_url() + "/ip"));
    }

    // A row of this order at a proxy as the list load writes it.
    std::string add(const QString& order_id, int port, const QString& type = u"Rotate"_s,
                    const ProxyEndpoint* account = nullptr) {
        QStringList cells = service_row(order_id, u"127.0.0.1"_s, QString::number(port));
        cells[ProxyTableModel::Ptype] = type;
        if (account) {
            cells[ProxyTableModel::User] = to_qstring(account->user);
            cells[ProxyTableModel::Pwd] = to_qstring(account->password);
        }
        return w.add_row(cells);
    }
    int rotations() const {
        int count = 0;
        for (const auto& request : service.requests()) count += request.target == "/proxy/rotate";
        return count;
    }
    QString tooltip(const std::string& iid, int column) const {
        const ProxyTableModel& model = *w.app.table().model();
        return model.index(*model.row_of(iid), column).data(Qt::ToolTipRole).toString();
    }
    // One step, and the rotation it started runs to its end.
    void step() {
        timer.tick();
        QTRY_VERIFY_WITH_TIMEOUT(!timer.busy(), kGuardMs);
    }
};

}  // namespace

class RotateTimerTest : public QObject {
    Q_OBJECT

private slots:
    void a_due_order_is_rotated_row_by_row_with_its_exit_ips();
    void nothing_starts_while_a_load_or_a_rotate_runs();
    void minutes_data();
    void minutes();
    void the_row_menu_sets_an_order_on_a_timer();
};

void RotateTimerTest::a_due_order_is_rotated_row_by_row_with_its_exit_ips() {
    const ProxyEndpoint& http = TestProxies::shared().http();
    const RefusingPort dead;
    Timed t;
    const std::string live = t.add(u"7"_s, http.port, u"Rotate"_s, &http);
    const std::string gone = t.add(u"7"_s, dead.port());
    t.add(u"7"_s, http.port, u"Static"_s, &http);
    t.add(u"8"_s, http.port, u"Rotate"_s, &http);
    t.timer.set_minutes("7", 5);
    t.w.new_log();

    // Not before its time.
    t.now += 4min;
    t.step();
    QCOMPARE(t.rotations(), 0);

    // Due: one row at a time, by the row's own Rotate.
    t.now += 1min;
    t.step();
    QCOMPARE(t.rotations(), 1);
    QCOMPARE(t.w.status(), QString::fromUtf8("[OK] Rotate thành công cho Order 7 port %1.").arg(http.port));
    QCOMPARE(t.w.cell(live, ProxyTableModel::Rotate), std::string("OK"));
    QVERIFY2(t.tooltip(live, ProxyTableModel::Rotate).endsWith(u": IP ra trước chưa biết, sau 127.0.0.1."_s),
             qPrintable(t.tooltip(live, ProxyTableModel::Rotate)));
    QCOMPARE(t.tooltip(live, ProxyTableModel::ExitIp), t.tooltip(live, ProxyTableModel::Rotate));
    QCOMPARE(
        t.w.app.table().model()->index(*t.w.app.table().model()->row_of(live), ProxyTableModel::ExitIp).data(),
        QVariant(u"127.0.0.1"_s));
    t.step();
    QCOMPARE(t.rotations(), 2);
    QVERIFY(t.tooltip(gone, ProxyTableModel::Rotate).endsWith(u": IP ra trước chưa biết, sau chưa biết."_s));
    // The Rotate's own status lines, and one line of the timer's each.
    const QString log = t.w.new_log();
    QCOMPARE(log.count(u"[CALL] Rotate Order 7 port "_s), 2);
    const QStringList lines = {
        QString::fromUtf8("[ROTATE auto] Order 7 port %1: OK, IP ra chưa biết -> 127.0.0.1").arg(http.port),
        QString::fromUtf8("[ROTATE auto] Order 7 port %1: OK, IP ra chưa biết -> chưa biết").arg(dead.port())};
    QCOMPARE(t.lines, lines);

    // Nothing more until the next period, and not a line per step.
    for (int i = 0; i < 3; ++i) t.step();
    QCOMPARE(t.rotations(), 2);
    QCOMPARE(t.lines.size(), 2);

    // The next period: the IP found last is the one before; a refusal of
    // the service is the row's FAIL, and its IP stays.
    t.service.answer_with(Answer::json(R"({"status": false, "message": "Hết lượt"})"));
    t.now += 5min;
    t.step();
    QCOMPARE(t.w.cell(live, ProxyTableModel::Rotate), std::string("FAIL"));
    QCOMPARE(t.w.status(), QString::fromUtf8("[FAIL] Rotate thất bại: Hết lượt"));
    QVERIFY(t.tooltip(live, ProxyTableModel::Rotate).endsWith(u" thất bại: IP ra vẫn là 127.0.0.1."_s));
    QCOMPARE(t.lines.last(), u"[ROTATE auto] Order 7 port %1: FAIL, IP ra 127.0.0.1"_s.arg(http.port));

    // Off: the row queued next is passed over.
    t.timer.set_minutes("7", std::nullopt);
    t.step();
    QCOMPARE(t.rotations(), 3);
    QCOMPARE(t.lines.size(), 3);
}

void RotateTimerTest::nothing_starts_while_a_load_or_a_rotate_runs() {
    Timed t;
    const RefusingPort dead;
    const RefusingPort other;
    const std::string first = t.add(u"7"_s, dead.port());
    const std::string second = t.add(u"7"_s, other.port());
    t.timer.set_minutes("7", 5);
    t.now += 5min;
    {
        // A load under way holds the due rotation back.
        const auto held = t.timer.hold();
        const auto again = t.timer.hold();
        t.step();
        QCOMPARE(t.rotations(), 0);
    }
    // A Rotate of the user's still under way on another row.
    t.w.app._update_row(second, {{"rotate", std::string("...")}});
    t.step();
    QCOMPARE(t.rotations(), 0);
    t.w.app._update_row(second, {{"rotate", std::string()}});
    t.step();
    QCOMPARE(t.rotations(), 1);
    QCOMPARE(t.w.cell(first, ProxyTableModel::Rotate), std::string("OK"));
    t.step();
    QCOMPARE(t.rotations(), 2);
}

void RotateTimerTest::minutes_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("minutes");
    const int off = -1;
    QTest::newRow("none") << QStringList() << off;
    QTest::newRow("as stored") << QStringList{u"8:30"_s, u"7:15"_s} << 15;
    QTest::newRow("below the range") << QStringList{u"7:1"_s} << 5;
    QTest::newRow("above the range") << QStringList{u"7:99999"_s} << 1440;
    QTest::newRow("blanks") << QStringList{u" 7 : 60 "_s} << 60;
    QTest::newRow("not a number") << QStringList{u"7:often"_s} << off;
    QTest::newRow("no order") << QStringList{u":5"_s} << off;
    QTest::newRow("no colon") << QStringList{u"7"_s} << off;
}

void RotateTimerTest::minutes() {
    QFETCH(QStringList, stored);
    QFETCH(int, minutes);
    TestWindow w;
    w.app.settings().set(setting::kRotateEvery, stored);
    const std::optional<int> read = w.app.rotate_timer().minutes("7");
    QCOMPARE(read.value_or(-1), minutes);
}

void RotateTimerTest::the_row_menu_sets_an_order_on_a_timer() {
    TestWindow w;
    ProxyTableModel& model = *w.app.table().model();
    QStringList rotating_cells = service_row(u"7"_s, u"127.0.0.1"_s, u"8001"_s);
    rotating_cells[ProxyTableModel::Ptype] = u"Rotate"_s;
    const std::string rotating = w.add_row(rotating_cells);
    const std::string fixed = w.add_row(service_row(u"9"_s, u"127.0.0.1"_s, u"8002"_s));
    // The row menu of a row, as a right click opens it.
    const auto menu_of = [&](const std::string& iid) {
        w.app.table().on_row_menu(*model.row_of(iid), QPoint());
        return std::unique_ptr<QMenu>(w.app.table().view()->findChild<QMenu*>(u"row_menu"_s));
    };
    const auto entry = [](const std::unique_ptr<QMenu>& menu, const QString& name) {
        return menu->findChild<QAction*>(name);
    };

    QVERIFY(!entry(menu_of(fixed), u"menu_rotate_every"_s)->isEnabled());
    {
        const auto menu = menu_of(rotating);
        QVERIFY(entry(menu, u"menu_rotate_every"_s)->isEnabled());
        QVERIFY(entry(menu, u"menu_rotate_off"_s)->isChecked());
        entry(menu, u"menu_rotate_every_15"_s)->trigger();
    }
    QCOMPARE(w.app.rotate_timer().minutes("7"), std::optional<int>(15));
    QVERIFY(w.app.settings().save());
    QCOMPARE(korvane_pc::WindowSettings(w.dir.file("korvane_pc.ini")).texts(setting::kRotateEvery),
             QStringList{u"7:15"_s});

    // A value set by hand is offered as it is, and can be turned off.
    w.app.settings().set(setting::kRotateEvery, QStringList{u"7:45"_s});
    {
        const auto menu = menu_of(rotating);
        QVERIFY(entry(menu, u"menu_rotate_every_45"_s)->isChecked());
        entry(menu, u"menu_rotate_off"_s)->trigger();
    }
    QCOMPARE(w.app.rotate_timer().minutes("7"), std::nullopt);
}

QTEST_MAIN(RotateTimerTest)
#include "rotate_timer_test.moc"
