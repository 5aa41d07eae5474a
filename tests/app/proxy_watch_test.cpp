// The watch of the row in use, driven by its own clock, checking through
// real proxies on 127.0.0.1 (tinyproxy) and at refusing ports, with the
// local service as the check URL.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QtTest>

#include "app/settings/window_settings.h"
#include "app/watch/proxy_watch.h"
#include "tests/app/app_test_support.h"
#include "tests/client/client_test_support.h"
#include "tests/support/local_proxies.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::testing::ProxyEndpoint;
using korvane::testing::RefusingPort;
using korvane::testing::TestProxies;
using korvane_pc::ProxyWatch;
namespace setting = korvane_pc::setting;
using namespace korvane_pc::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kGuardMs = 60000;

// A table, its settings and what the watch of its row in use says and does.
struct Watched {
    korvane::testing::TempProgramDir dir;
    LocalService echo;
    ProxyTableModel model;
    korvane_pc::WindowSettings settings{dir.file("korvane_pc.ini")};
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    QStringList statuses;
    QStringList notices;
    std::vector<std::string> used;
    // Use fails as on a system without the switch: no row is marked.
    bool use_fails = false;
    ProxyWatch watch;

    Watched()
        : watch(
              ProxyWatch::Window{
                  model, settings, korvane_pc::StatusReport([this](std::string_view prefix, std::string_view msg) {
                      statuses << u"[%1] %2"_s.arg(to_qstring(prefix), to_qstring(msg));
                  }),
                  [this](const QString& title, const QString& text) { notices << title + u": "_s + text; },
                  [this](const std::string& iid) {
                      used.push_back(iid);
                      if (!use_fails) return use(iid);
                      model.clear_using_all();
                      statuses << u"[FAIL] Không set được System Proxy"_s;
                  }},
              [this] { return now; }) {
        echo.answer_with(Answer::text("127.0.0.1", "text/plain"));
        settings.set(setting::kCheckUrl, to_qstring(echo.base_url() + "/ip"));
    }

    // A row of this order id at a proxy, found live that fast by a batch
    // (or never checked).
    std::string add(const QString& order_id, int port, const ProxyEndpoint* account = nullptr,
                    std::optional<std::int64_t> ping = std::nullopt) {
        QStringList cells = manual_row(u"127.0.0.1"_s, QString::number(port), u"http"_s,
                                       account ? to_qstring(account->user) : QString(),
                                       account ? to_qstring(account->password) : QString());
        cells[ProxyTableModel::OrderId] = order_id;
        std::string iid = model.insert_row(to_cells(cells));
        if (ping) found_live(iid, *ping);
        return iid;
    }
    void found_live(const std::string& iid, std::int64_t ping) {
        korvane_pc::CheckResult result;
        result.row_id = model.row_at(*model.row_of(iid)).id();
        result.outcome = korvane_pc::CheckOutcome::Live;
        result.latency_ms = ping;
        result.checked_at = std::chrono::system_clock::now();
        model.apply_check_results(std::span(&result, 1));
    }
    // As Use marks its row.
    void use(const std::string& iid) {
        model.clear_using_all();
        model.set_tags(iid, ProxyTableModel::TagUsing);
    }
    // An interval passes and its check runs to its end.
    void check_round() {
        now += std::chrono::seconds(settings.number(setting::kWatchIntervalSeconds));
        watch.tick();
        QVERIFY(watch.checking());
        QTRY_VERIFY_WITH_TIMEOUT(!watch.checking(), kGuardMs);
    }
};

}  // namespace

class ProxyWatchTest : public QObject {
    Q_OBJECT

private slots:
    void a_dead_row_in_use_is_told_once_and_left_for_the_fastest_live_row();
    void without_the_switch_the_row_stays_and_its_return_is_told();
    void a_switch_whose_use_fails_leaves_its_word();
};

void ProxyWatchTest::a_dead_row_in_use_is_told_once_and_left_for_the_fastest_live_row() {
    const ProxyEndpoint& http = TestProxies::shared().http();
    const RefusingPort first_dead;
    const RefusingPort second_dead;
    Watched w;
    w.settings.set(setting::kWatchAutoSwitch, true);
    const std::string a = w.add(u"7"_s, first_dead.port());
    const std::string b = w.add(u"7"_s, http.port, &http, 50);
    const std::string c = w.add(u"7"_s, second_dead.port(), nullptr, 20);
    // Faster, but of another order.
    w.add(u"8"_s, http.port, &http, 5);
    w.use(a);
    w.watch.tick();
    QCOMPARE(w.watch.watched(), a);
    // Nothing is due before an interval has passed.
    w.watch.tick();
    QVERIFY(!w.watch.checking());

    // Two failures say nothing; the third tells, once, and moves Use to the
    // fastest live row of the same order.
    w.check_round();
    w.check_round();
    QCOMPARE(w.watch.failures(), 2);
    QVERIFY(w.statuses.isEmpty());
    QCOMPARE(w.model.index(0, ProxyTableModel::Live).data().toString(), u"Die"_s);
    w.check_round();
    QCOMPARE(w.notices.size(), 1);
    QVERIFY2(w.notices[0].startsWith(QString::fromUtf8("Proxy đang dùng đã chết: Proxy đang dùng 127.0.0.1:%1 "
                                                       "không hoạt động từ ")
                                         .arg(first_dead.port())),
             qPrintable(w.notices[0]));
    QCOMPARE(w.statuses.size(), 2);
    QVERIFY(w.statuses[0].contains(QString::fromUtf8("(3 lần check liên tiếp thất bại: ")));
    QVERIFY2(
        w.statuses[1].startsWith(
            QString::fromUtf8("[OK] Tự chuyển sang proxy sống 127.0.0.1:%1 (Ping 20 ms) thay cho 127.0.0.1:%2")
                .arg(second_dead.port())
                .arg(first_dead.port())),
        qPrintable(w.statuses[1]));
    QCOMPARE(w.used, std::vector<std::string>{c});

    // The row switched to dies too. The first row is the fastest now, but
    // it failed minutes ago: Use goes to the other one.
    w.watch.tick();
    QCOMPARE(w.watch.watched(), c);
    QCOMPARE(w.watch.failures(), 0);
    w.found_live(a, 1);
    for (int round = 0; round < 3; ++round) w.check_round();
    QCOMPARE(w.used, (std::vector<std::string>{c, b}));
    QCOMPARE(w.notices.size(), 2);

    // A live row in use says nothing, check after check.
    w.watch.tick();
    for (int round = 0; round < 2; ++round) w.check_round();
    QCOMPARE(w.watch.failures(), 0);
    QCOMPARE(w.statuses.size(), 4);
    QCOMPARE(w.model.index(*w.model.row_of(b), ProxyTableModel::Live).data().toString(), u"Live"_s);
}

void ProxyWatchTest::without_the_switch_the_row_stays_and_its_return_is_told() {
    const ProxyEndpoint& http = TestProxies::shared().http();
    const RefusingPort dead;
    Watched w;
    w.settings.set(setting::kWatchFailures, 2);
    const std::string a = w.add(u"MANUAL"_s, dead.port());
    w.add(u"MANUAL"_s, http.port, &http, 5);
    w.use(a);
    w.watch.tick();
    w.check_round();
    w.check_round();
    w.check_round();
    QCOMPARE(w.watch.failures(), 3);
    QCOMPARE(w.notices.size(), 1);
    QCOMPARE(w.statuses.size(), 1);
    QVERIFY(w.statuses[0].startsWith(u"[FAIL] "_s));
    QVERIFY(w.used.empty());

    // The proxy answers again: said once.
    QStringList cells = to_qstrings(*w.model.read_cells(a));
    cells[ProxyTableModel::Port] = QString::number(http.port);
    cells[ProxyTableModel::User] = to_qstring(http.user);
    cells[ProxyTableModel::Pwd] = to_qstring(http.password);
    w.model.write_cells(a, to_cells(cells));
    w.check_round();
    QCOMPARE(w.statuses.size(), 2);
    QCOMPARE(w.statuses[1], QString::fromUtf8("[OK] Proxy đang dùng 127.0.0.1:%1 sống lại.").arg(http.port));
    QCOMPARE(w.watch.failures(), 0);
}

void ProxyWatchTest::a_switch_whose_use_fails_leaves_its_word() {
    const ProxyEndpoint& http = TestProxies::shared().http();
    const RefusingPort dead;
    Watched w;
    w.settings.set(setting::kWatchFailures, 1);
    w.settings.set(setting::kWatchAutoSwitch, true);
    w.use_fails = true;
    const std::string a = w.add(u"MANUAL"_s, dead.port());
    const std::string b = w.add(u"MANUAL"_s, http.port, &http, 5);
    w.use(a);
    w.watch.tick();
    w.check_round();
    QCOMPARE(w.used, std::vector<std::string>{b});
    QCOMPARE(w.statuses.size(), 2);
    QCOMPARE(w.statuses[1], u"[FAIL] Không set được System Proxy"_s);
    // Nothing in use: nothing watched.
    w.watch.tick();
    QVERIFY(w.watch.watched().empty());
}

QTEST_MAIN(ProxyWatchTest)
#include "proxy_watch_test.moc"
