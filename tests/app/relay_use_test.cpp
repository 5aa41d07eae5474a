// Use through the relay in the real window: real tinyproxy and microsocks on
// 127.0.0.1 as the rows' proxies, the local service as the destination,
// libcurl as the local program that follows the system proxy, and the
// in-memory "Windows" for the registry.

#include <memory>
#include <string>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QtTest>

#include "app/relay/relay_control.h"
#include "app/relay/relay_rules.h"
#include "app/settings/setting_keys.h"
#include "app/settings/settings_dialog.h"
#include "common/process_identity.h"
#include "system_proxy/guard_journal.h"
#include "system_proxy/system_proxy_handback.h"
#include "tests/app/app_test_support.h"
#include "tests/relay/relay_test_support.h"
#include "tests/support/local_proxies.h"
#include "tools/local_service/local_service.h"

using namespace korvane_pc::testing;
using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::testing::fetch_through;
using korvane::testing::ProxyProcess;
using korvane_pc::RelayMode;
using korvane_pc::UseTarget;

namespace {

using Window = TestWindow;

constexpr const char* kUserServer = "http=127.0.0.9:3128;https=127.0.0.9:3128";

QString relay_server(const Window& w) {
    return u"http=127.0.0.1:%1;https=127.0.0.1:%1"_s.arg(w.app.relay().relay()->port());
}

// The Windows setting of a user who had switched a proxy off before.
std::shared_ptr<FakeSystemProxyPlatform> users_windows() {
    auto platform = windows();
    platform->set_setting(std::uint64_t{0}, std::string(kUserServer));
    return platform;
}

// A window whose relay sends every destination through the upstream, as
// the test's destinations are all on loopback.
std::unique_ptr<Window> window_on(std::shared_ptr<FakeSystemProxyPlatform> platform) {
    auto w = std::make_unique<Window>(std::move(platform));
    w->app.relay().bypass_local_destinations = false;
    w->root.show();
    if (!QTest::qWaitForWindowExposed(&w->root)) qWarning("the window was not shown");
    return w;
}

void use_row(Window& w, int row) {
    w.app.table().view()->scrollToTop();
    double_click_action(w.app, row, 0, 2);
}

}  // namespace

class RelayUseTest : public QObject {
    Q_OBJECT

private slots:
    void init() { service_.answer_with(Answer::text("trang qua relay", "text/plain")); }

    void the_route_rule_data();
    void the_route_rule();
    void use_carries_a_login_through_the_relay_data();
    void use_carries_a_login_through_the_relay();
    void another_row_moves_the_relay_not_the_port();
    void letting_go_puts_back_the_users_setting_data();
    void letting_go_puts_back_the_users_setting();
    void a_refused_login_is_told_once();
    void a_protocol_the_relay_cannot_speak_is_refused();
    void the_start_says_what_it_repaired_data();
    void the_start_says_what_it_repaired();
    void without_a_system_proxy_the_menu_runs_the_relay();
    void the_bypass_list_is_checked_and_applied();

private:
    std::string url() const { return service_.base_url() + "/relay-page"; }

    LocalService service_;
};

void RelayUseTest::the_route_rule_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("relay");
    QTest::newRow("auto: plain http as Windows writes it") << "auto"
                                                           << "http"
                                                           << ""
                                                           << "" << false << false;
    QTest::newRow("auto: no protocol is http") << "auto"
                                               << ""
                                               << ""
                                               << "" << false << false;
    QTest::newRow("auto: an https row that is an http proxy") << "auto"
                                                              << "HTTPS"
                                                              << ""
                                                              << "" << false << false;
    QTest::newRow("auto: a user name") << "auto"
                                       << "http"
                                       << "alice"
                                       << "" << false << true;
    QTest::newRow("auto: a password alone") << "auto"
                                            << "http"
                                            << ""
                                            << "pw" << false << true;
    QTest::newRow("auto: socks5 without login") << "auto"
                                                << "socks5"
                                                << ""
                                                << "" << false << true;
    QTest::newRow("auto: socks5h") << "auto"
                                   << "Socks5h"
                                   << ""
                                   << "" << false << true;
    QTest::newRow("auto: https with TLS to the proxy") << "auto"
                                                       << "https"
                                                       << ""
                                                       << "" << true << true;
    QTest::newRow("auto: a protocol nobody speaks goes to the relay, which refuses it") << "auto"
                                                                                        << "ftp"
                                                                                        << ""
                                                                                        << "" << false << true;
    QTest::newRow("always: even plain http") << "always"
                                             << "http"
                                             << ""
                                             << "" << false << true;
    QTest::newRow("never: a login as Windows writes it") << "never"
                                                         << "socks5"
                                                         << "a"
                                                         << "b" << false << false;
    QTest::newRow("a mode the file does not know reads as auto") << "sometimes"
                                                                 << "http"
                                                                 << "a"
                                                                 << "" << false << true;
}

void RelayUseTest::the_route_rule() {
    QFETCH(QString, mode);
    QFETCH(QString, protocol);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, tls);
    QFETCH(bool, relay);
    const UseTarget target{
        to_utf8(protocol), "127.0.0.1",       8080,
        to_utf8(user),     to_utf8(password), tls ? korvane::HttpsWay::Tls : korvane::HttpsWay::Connect};
    QCOMPARE(korvane_pc::goes_through_relay(korvane_pc::relay_mode_of(to_utf8(mode)), target), relay);
}

void RelayUseTest::use_carries_a_login_through_the_relay_data() {
    QTest::addColumn<QString>("protocol");
    QTest::newRow("http with BasicAuth (tinyproxy)") << "http";
    QTest::newRow("socks5 with a login (microsocks)") << "socks5";
}

void RelayUseTest::use_carries_a_login_through_the_relay() {
    QFETCH(QString, protocol);
    const bool http = protocol == u"http";
    const auto proxy = http ? ProxyProcess::tinyproxy("relay-user", "relay-pw", /*log_requests=*/true)
                            : ProxyProcess::microsocks("relay-user", "relay-pw");
    auto platform = users_windows();
    auto w = window_on(platform);
    const QString port = QString::number(proxy->port());
    w->add_row(manual_row(u"127.0.0.1"_s, port, protocol, u"relay-user"_s, u"relay-pw"_s));

    use_row(*w, 0);

    QVERIFY(w->app.relay().relay() != nullptr);
    const int relay_port = w->app.relay().relay()->port();
    QCOMPARE(w->status(), u"[OK] Dùng proxy 127.0.0.1:%1 (qua relay 127.0.0.1:%2)"_s.arg(port).arg(relay_port));
    QCOMPARE(proxy_enable(*platform), 1u);
    QCOMPARE(proxy_server(*platform), relay_server(*w));
    QVERIFY(w->marked(0));
    // The port chosen is kept for the next run.
    QCOMPARE(w->app.settings().number(korvane_pc::setting::kRelayChosenPort), relay_port);

    // A program that follows the system proxy gets the page, and the row's
    // proxy carried it.
    const auto fetched = fetch_through(relay_port, url());
    QCOMPARE(fetched.error, std::string());
    QCOMPARE(fetched.status, 200L);
    QCOMPARE(fetched.body, std::string("trang qua relay"));
    const std::string seen = http ? "/relay-page" : std::to_string(service_.port());
    QTRY_VERIFY(contains(proxy->log(), seen));

    // Its state beside the system proxy's, and in the tray's tooltip.
    QLabel* state = w->root.findChild<QLabel*>(u"var_relay_state"_s);
    QVERIFY(state != nullptr && !state->isHidden());
    const QString carried =
        u"127.0.0.1:%1 \u2192 %2 127.0.0.1:%3"_s.arg(relay_port).arg(http ? u"http"_s : protocol, port);
    QVERIFY2(state->text().contains(carried), qPrintable(state->text()));
    QVERIFY(w->app.desktop().tooltip().contains(carried));
    QTRY_VERIFY(
        !state->text().contains(u"\u2193"
                                "0 B"_s));
    QVERIFY(!state->text().contains(u"relay-pw"_s));

    w->app.relay().copy_address();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"http://127.0.0.1:%1"_s.arg(relay_port));
}

void RelayUseTest::another_row_moves_the_relay_not_the_port() {
    const auto tinyproxy = ProxyProcess::tinyproxy("relay-user", "relay-pw", /*log_requests=*/true);
    const auto microsocks = ProxyProcess::microsocks("socks-user", "socks-pw");
    auto platform = users_windows();
    auto w = window_on(platform);
    w->add_row(
        manual_row(u"127.0.0.1"_s, QString::number(tinyproxy->port()), u"http"_s, u"relay-user"_s, u"relay-pw"_s));
    w->add_row(manual_row(u"127.0.0.1"_s, QString::number(microsocks->port()), u"socks5"_s, u"socks-user"_s,
                          u"socks-pw"_s));
    use_row(*w, 0);
    const int relay_port = w->app.relay().relay()->port();

    use_row(*w, 1);

    QCOMPARE(int(w->app.relay().relay()->port()), relay_port);
    QCOMPARE(proxy_server(*platform), relay_server(*w));
    QVERIFY(w->marked(1));
    QVERIFY(!w->marked(0));
    QCOMPARE(w->app.relay().relay()->state().upstream_port, std::uint16_t(microsocks->port()));
    QCOMPARE(fetch_through(relay_port, url()).status, 200L);
    QTRY_VERIFY(contains(microsocks->log(), std::to_string(service_.port())));
    QVERIFY(!contains(tinyproxy->log(), "/relay-page"));

    // The other way in: the watch of the proxy in use moves the relay alone.
    const std::size_t writes = platform->write_calls().size();
    const auto moved =
        w->app.relay().switch_to({"http", "127.0.0.1", tinyproxy->port(), "relay-user", "relay-pw"});
    QCOMPARE(moved, std::optional<std::uint16_t>(relay_port));
    QCOMPARE(platform->write_calls().size(), writes);
    QCOMPARE(fetch_through(relay_port, url()).status, 200L);
    QTRY_VERIFY(contains(tinyproxy->log(), "/relay-page"));
}

void RelayUseTest::letting_go_puts_back_the_users_setting_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<std::uint64_t>("enable");
    QTest::addColumn<QString>("server");
    QTest::newRow("Disable Proxy") << "disable_proxy_button" << std::uint64_t{0}
                                   << QString::fromLatin1(kUserServer);
    QTest::newRow("the Manual tab's Disable")
        << "manual_disable_button" << std::uint64_t{0} << QString::fromLatin1(kUserServer);
    QTest::newRow("the tray's Disable Proxy") << "tray" << std::uint64_t{0} << QString::fromLatin1(kUserServer);
    QTest::newRow("Use of a row that goes direct")
        << "direct row" << std::uint64_t{1} << u"http=127.0.0.8:8080;https=127.0.0.8:8080"_s;
    QTest::newRow("closing the program") << "close" << std::uint64_t{0} << QString::fromLatin1(kUserServer);
}

void RelayUseTest::letting_go_puts_back_the_users_setting() {
    QFETCH(QString, way);
    QFETCH(std::uint64_t, enable);
    QFETCH(QString, server);
    auto platform = users_windows();
    auto w = window_on(platform);
    // Documentation-free loopback rows: nothing is sent through the relay.
    w->add_row(manual_row(u"127.0.0.1"_s, u"9"_s, u"socks5"_s, u"u"_s, u"p"_s));
    w->add_row(manual_row(u"127.0.0.8"_s, u"8080"_s));
    use_row(*w, 0);
    QCOMPARE(proxy_server(*platform), relay_server(*w));
    const auto journal = w->dir.file("korvane_relay_restore.json");
    QVERIFY(std::filesystem::exists(journal));

    if (way == u"close") {
        w.reset();
    } else if (way == u"direct row") {
        use_row(*w, 1);
        QVERIFY(w->marked(1));
    } else if (way == u"tray") {
        QAction* disable = w->root.findChild<QAction*>(u"tray_disable_proxy_action"_s);
        QVERIFY(disable != nullptr);
        disable->trigger();
    } else {
        w->click(way.toLatin1().constData());
    }

    QCOMPARE(proxy_enable(*platform), enable);
    QCOMPARE(proxy_server(*platform), server);
    if (!w) return;
    QVERIFY(w->app.relay().relay() == nullptr);
    QVERIFY(!std::filesystem::exists(journal));
    QVERIFY(w->root.findChild<QLabel*>(u"var_relay_state"_s)->isHidden());
}

void RelayUseTest::a_refused_login_is_told_once() {
    const auto proxy = ProxyProcess::tinyproxy("relay-user", "relay-pw");
    auto w = window_on(users_windows());
    const QString port = QString::number(proxy->port());
    w->add_row(manual_row(u"127.0.0.1"_s, port, u"http"_s, u"relay-user"_s, u"wrong"_s));
    use_row(*w, 0);
    w->new_log();

    // Tunnels, as browsers open for https; tinyproxy refuses a login with
    // 401 where other proxies say 407.
    const int relay_port = w->app.relay().relay()->port();
    korvane::testing::FetchOptions tunnel;
    tunnel.way = "http-tunnel";
    QVERIFY(fetch_through(relay_port, url(), tunnel).status != 200);
    const QString refused = u"[FAIL] Proxy 127.0.0.1:%1 từ chối đăng nhập (401)"_s.arg(port);
    QTRY_COMPARE(w->status(), refused);
    QVERIFY(fetch_through(relay_port, url(), tunnel).status != 200);
    w->app.relay().relay()->stop();  // what it had to say is out
    QCoreApplication::processEvents();
    QCOMPARE(w->new_log().count(refused), 1);
    QVERIFY(w->root.findChild<QLabel*>(u"var_relay_state"_s)->text().contains(u"từ chối đăng nhập"_s));
}

void RelayUseTest::a_protocol_the_relay_cannot_speak_is_refused() {
    auto platform = users_windows();
    auto w = window_on(platform);
    w->add_row(manual_row(u"127.0.0.1"_s, u"21"_s, u"ftp"_s, u"u"_s, u"p"_s));
    use_row(*w, 0);
    QVERIFY2(w->status().startsWith(u"[FAIL] Không set được System Proxy: "_s), qPrintable(w->status()));
    QVERIFY(w->status().contains(u"ftp"_s));
    QVERIFY(!w->marked(0));
    QVERIFY(w->app.relay().relay() == nullptr);
    QCOMPARE(proxy_enable(*platform), 0u);
    QCOMPARE(proxy_server(*platform), QString::fromLatin1(kUserServer));
}

void RelayUseTest::the_start_says_what_it_repaired_data() {
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("status");
    QTest::addColumn<std::uint64_t>("enable");
    QTest::addColumn<QString>("server");
    QTest::newRow("a killed program's relay")
        << "relay"
        << u"[INFO] Đã tắt System Proxy mà relay của lần chạy trước để lại trỏ vào 127.0.0.1 và trả lại "
           u"ProxyServer như trước."_s
        << std::uint64_t{0} << QString::fromLatin1(kUserServer);
    QTest::newRow("a killed guarded call")
        << "call" << u"[INFO] Đã bật lại System Proxy mà một lần gọi API bị ngắt giữa chừng để tắt."_s
        << std::uint64_t{1} << QString::fromLatin1(kUserServer);
    QTest::newRow("nothing left") << "" << u"Sẵn sàng."_s << std::uint64_t{0} << QString::fromLatin1(kUserServer);
}

void RelayUseTest::the_start_says_what_it_repaired() {
    QFETCH(QString, left);
    QFETCH(QString, status);
    QFETCH(std::uint64_t, enable);
    QFETCH(QString, server);
    korvane::testing::TempProgramDir dir;
    auto platform = users_windows();
    // A writer that has ended: this process's id with another start.
    korvane::ProcessIdentity gone = korvane::current_process();
    gone.started += 1;
    if (left == u"relay") {
        const std::string relay = "http=127.0.0.1:40000;https=127.0.0.1:40000";
        platform->set_setting(std::uint64_t{1}, relay);
        korvane::testing::write_file(
            dir.file("korvane_relay_restore.json"),
            korvane::handback_journal_text({relay, korvane::RegistryValue(std::string(kUserServer)), gone}));
    } else if (left == u"call") {
        platform->set_setting(std::uint64_t{0}, std::string());
        korvane::testing::write_file(dir.file("korvane_proxy_restore.json"),
                                     korvane::journal_text({std::uint64_t{1}, std::string(kUserServer)}, gone));
    }
    QWidget root;
    KorvanePCApp app(&root, platform);
    QCOMPARE(app.var_status->text(), status);
    QCOMPARE(proxy_enable(*platform), enable);
    QCOMPARE(proxy_server(*platform), server);
}

void RelayUseTest::without_a_system_proxy_the_menu_runs_the_relay() {
    const auto proxy = ProxyProcess::microsocks("socks-user", "socks-pw");
    auto platform = windows();
    platform->set_windows(false);
    auto w = window_on(platform);
    w->add_row(
        manual_row(u"127.0.0.1"_s, QString::number(proxy->port()), u"socks5"_s, u"socks-user"_s, u"socks-pw"_s));
    // Use fails as it always has there, and leaves no relay behind.
    use_row(*w, 0);
    QCOMPARE(w->status(), u"[FAIL] Không set được System Proxy: Auto System Proxy chỉ hỗ trợ Windows."_s);
    QVERIFY(w->app.relay().relay() == nullptr);

    QMenu menu;
    w->app.relay().add_menu_entries(menu, {w->iid(0)});
    QAction* run = menu.findChild<QAction*>(u"run_relay_action"_s);
    QVERIFY(run != nullptr);
    QCOMPARE(run->text(), u"Chạy relay qua proxy này"_s);
    run->trigger();

    QVERIFY(w->app.relay().relay() != nullptr);
    const int relay_port = w->app.relay().relay()->port();
    QVERIFY2(w->status().contains(u"http://127.0.0.1:%1"_s.arg(relay_port)), qPrintable(w->status()));
    QCOMPARE(fetch_through(relay_port, url()).status, 200L);
    QTRY_VERIFY(contains(proxy->log(), std::to_string(service_.port())));
    // Running, it offers its address.
    QMenu again;
    w->app.relay().add_menu_entries(again, {w->iid(0)});
    QVERIFY(again.findChild<QAction*>(u"copy_relay_address_action"_s) != nullptr);
}

void RelayUseTest::the_bypass_list_is_checked_and_applied() {
    auto w = window_on(users_windows());
    std::unique_ptr<korvane_pc::SettingsPage> page(w->app.relay().make_settings_page());
    auto* bypass = page->findChild<QPlainTextEdit*>(u"relay/bypass"_s);
    QVERIFY(bypass != nullptr);
    bypass->setPlainText(u"*.intranet.test\n10.20.0.0/16, not a host!"_s);
    const auto problem = page->problem();
    QVERIFY(problem && problem->contains(u"host!"_s));

    bypass->setPlainText(u"*.intranet.test\n10.20.0.0/16"_s);
    QVERIFY(!page->problem());
    page->store(w->app.settings());
    QCOMPARE(w->app.settings().texts(korvane_pc::setting::kRelayBypass),
             QStringList({u"*.intranet.test"_s, u"10.20.0.0/16"_s}));
}

QTEST_MAIN(RelayUseTest)
#include "relay_use_test.moc"
