#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "app/relay/relay_control.h"
#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;
using Window = ShownWindow;

namespace {

const QString kOffWindows = u"Auto System Proxy chỉ hỗ trợ Windows."_s;

// The row the Manual tab writes, marked in use.
QStringList used_row(const QString& ip, const QString& port, const QString& protocol, const QString& user,
                     const QString& pwd) {
    return manual_row(ip, port, protocol, user, pwd, u"Using"_s);
}

void type_proxy(Window& w, const QString& host, const QString& port, const QString& user = {},
                const QString& pass = {}, const QString& protocol = QStringLiteral("http")) {
    w.app.var_m_proto->setCurrentText(protocol);
    for (auto [field, text] : {std::pair{w.app.var_m_host, host}, std::pair{w.app.var_m_port, port},
                               std::pair{w.app.var_m_user, user}, std::pair{w.app.var_m_pass, pass}}) {
        field->clear();
        field->insert(text);  // keyClicks() takes ASCII only
    }
}

}  // namespace

class ManualTabTest : public QObject {
    Q_OBJECT

private slots:
    void builds_the_form();
    void use_refuses_missing_or_bad_input_data();
    void use_refuses_missing_or_bad_input();
    void use_switches_and_marks_the_manual_row_data();
    void use_switches_and_marks_the_manual_row();
    void use_twice_keeps_one_manual_row_with_the_second_proxy();
    void use_writes_to_the_first_manual_row_data();
    void use_writes_to_the_first_manual_row();
    void use_moves_the_mark();
    void use_failing_to_switch_leaves_the_table_data();
    void use_failing_to_switch_leaves_the_table();
    void disable_switches_off_and_clears_every_mark_data();
    void disable_switches_off_and_clears_every_mark();
};

void ManualTabTest::builds_the_form() {
    Window w;
    auto* frame = w.app.tab_manual->findChild<QGroupBox*>();
    QVERIFY(frame);
    QCOMPARE(frame->title(), QStringLiteral("Manual proxy"));
    QStringList labels;
    for (const QLabel* label : frame->findChildren<QLabel*>()) labels << label->text();
    labels.sort();
    QCOMPARE(labels, (QStringList{u"Host:"_s, u"Pass:"_s, u"Port:"_s, u"Protocol:"_s, u"User:"_s}));

    QCOMPARE(w.app.var_m_proto->count(), 3);
    QCOMPARE(w.app.var_m_proto->itemText(0), QStringLiteral("http"));
    QCOMPARE(w.app.var_m_proto->itemText(1), QStringLiteral("https"));
    QCOMPARE(w.app.var_m_proto->itemText(2), QStringLiteral("socks5"));
    QCOMPARE(w.app.var_m_proto->currentText(), QStringLiteral("http"));
    QVERIFY(!w.app.var_m_proto->isEditable());
    for (const QLineEdit* field : {w.app.var_m_host, w.app.var_m_port, w.app.var_m_user, w.app.var_m_pass}) {
        QVERIFY(field->text().isEmpty());
    }
    // Widths follow the character counts, Host and Pass 25, User 20, Port 8,
    // and all but Port's grow where there is room.
    QCOMPARE(w.app.var_m_host->minimumWidth(), w.app.var_m_pass->minimumWidth());
    QVERIFY(w.app.var_m_port->width() < w.app.var_m_user->minimumWidth());
    QVERIFY(w.app.var_m_user->minimumWidth() < w.app.var_m_host->minimumWidth());
    QCOMPARE(w.app.var_m_port->maximumWidth(), w.app.var_m_port->minimumWidth());

    QTest::keyClicks(w.app.var_m_pass, u"secret"_s);
    QCOMPARE(w.app.var_m_pass->text(), u"secret"_s);
    QCOMPARE(w.app.var_m_pass->displayText(), QStringLiteral("******"));

    // Use sits at the end of the first row, Disable below it.
    auto* use = frame->findChild<QPushButton*>(QStringLiteral("manual_use_button"));
    auto* disable = frame->findChild<QPushButton*>(QStringLiteral("manual_disable_button"));
    QVERIFY(use && disable);
    QCOMPARE(korvane_pc::shown_text(use->text()), QStringLiteral("Use"));
    QCOMPARE(korvane_pc::shown_text(disable->text()), QStringLiteral("Disable"));
    tab_area(w.app)->setCurrentWidget(w.app.tab_manual);
    QTRY_VERIFY(use->isVisible());
    QVERIFY(use->geometry().left() > w.app.var_m_port->geometry().right());
    QVERIFY(disable->geometry().top() > use->geometry().bottom());
}

void ManualTabTest::use_refuses_missing_or_bad_input_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("box");
    const QString missing = u"[FAIL] Manual: thiếu host/port."_s;
    const QString missing_box = u"Vui lòng nhập host và port."_s;
    const QString bad = u"[FAIL] Manual: port không hợp lệ."_s;
    const QString bad_box = u"Port không hợp lệ."_s;
    QTest::newRow("empty host") << u""_s << u"8080"_s << missing << missing_box;
    QTest::newRow("empty port") << u"127.0.0.1"_s << u""_s << missing << missing_box;
    QTest::newRow("host of blanks only") << u"   \t "_s << u"8080"_s << missing << missing_box;
    QTest::newRow("port of blanks only") << u"127.0.0.1"_s << u"   "_s << missing << missing_box;
    QTest::newRow("host of other white space") << u"\u3000\u00a0"_s << u"8080"_s << missing << missing_box;
    QTest::newRow("letter in port") << u"127.0.0.1"_s << u"80a"_s << bad << bad_box;
    QTest::newRow("decimal point") << u"127.0.0.1"_s << u"8080.0"_s << bad << bad_box;
    QTest::newRow("inner blank") << u"127.0.0.1"_s << u"80 80"_s << bad << bad_box;
    QTest::newRow("two signs") << u"127.0.0.1"_s << u"+-80"_s << bad << bad_box;
    QTest::newRow("beyond 64 bits") << u"127.0.0.1"_s << u"99999999999999999999"_s << bad << bad_box;
}

void ManualTabTest::use_refuses_missing_or_bad_input() {
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, status);
    QFETCH(QString, box);
    auto platform = std::make_shared<FakeSystemProxyPlatform>();
    Window w(platform);
    w.add_row(service_row(u"7"_s, u"127.0.0.7"_s, u"07"_s));
    w.mark(0);
    const QStringList before = w.cells(0);
    platform->clear_calls();
    w.new_log();

    type_proxy(w, host, port);
    w.click("manual_use_button");

    QCOMPARE(w.app.var_status->text(), status);
    QVERIFY(w.new_log().endsWith(status + u"\n"_s));
    QCOMPARE(w.boxes.shown().size(), 1u);
    QCOMPARE(w.boxes.shown()[0].title, QStringLiteral("Manual proxy"));
    QCOMPARE(w.boxes.shown()[0].text, box);
    QCOMPARE(w.boxes.shown()[0].status, status);  // the status line comes first
    // Neither the system proxy nor the table was touched (the window only
    // reads the system proxy again as it becomes active after the box).
    for (const std::string& call : platform->calls()) {
        QVERIFY2(call == "open_key(read)" || call.starts_with("read_value(") || call == "close_key", call.c_str());
    }
    QCOMPARE(w.rows(), 1);
    QCOMPARE(w.cells(0), before);
    QVERIFY(w.marked(0));
}

void ManualTabTest::use_switches_and_marks_the_manual_row_data() {
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<bool>("through_relay");
    // What was typed, then what the status line, the setting and the row
    // show: host and port as switched, user and password as written. A
    // login or socks5 goes through the relay, whose port the setting then
    // names.
    struct Typed {
        QString protocol, host, port, user, pass;
    };
    struct Shown {
        QString host, port, user, pass;
    };
    const auto add = [](const char* why, const Typed& typed, const Shown& shown) {
        const QString address = shown.host + u":"_s + shown.port;
        QTest::newRow(why) << typed.protocol << typed.host << typed.port << typed.user << typed.pass
                           << u"[OK] Manual: set %1 %2 làm System Proxy."_s.arg(typed.protocol, address)
                           << u"http=%1;https=%1"_s.arg(address)
                           << used_row(shown.host, shown.port, typed.protocol, shown.user, shown.pass)
                           << (!typed.user.isEmpty() || !typed.pass.isEmpty() || typed.protocol == u"socks5");
    };
    add("plain", {u"http"_s, u"127.0.0.1"_s, u"8080"_s, u"alice"_s, u"s3cret"_s},
        {u"127.0.0.1"_s, u"8080"_s, u"alice"_s, u"s3cret"_s});
    add("blanks around the port", {u"http"_s, u"localhost"_s, u" 8080 "_s, {}, {}},
        {u"localhost"_s, u"8080"_s, {}, {}});
    add("leading plus", {u"https"_s, u"localhost"_s, u"+8080"_s, {}, {}}, {u"localhost"_s, u"8080"_s, {}, {}});
    add("leading zeros", {u"http"_s, u"localhost"_s, u"0080"_s, {}, {}}, {u"localhost"_s, u"80"_s, {}, {}});
    add("the lowest port", {u"http"_s, u"localhost"_s, u"1"_s, {}, {}}, {u"localhost"_s, u"1"_s, {}, {}});
    add("the highest port", {u"http"_s, u"localhost"_s, u"65535"_s, {}, {}}, {u"localhost"_s, u"65535"_s, {}, {}});
    // The protocol reaches the status text and the cell, never the switch.
    add("socks5", {u"socks5"_s, u"127.0.0.1"_s, u"1080"_s, {}, {}}, {u"127.0.0.1"_s, u"1080"_s, {}, {}});
    add("fields trimmed, inner blanks kept",
        {u"http"_s, u"\u00a0 proxy.test "_s, u"8080"_s, u" bob smith\u3000"_s, u"\tp w "_s},
        {u"proxy.test"_s, u"8080"_s, u"bob smith"_s, u"p w"_s});
}

void ManualTabTest::use_switches_and_marks_the_manual_row() {
    QFETCH(QString, protocol);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QString, status);
    QFETCH(QString, server);
    QFETCH(QStringList, row);
    QFETCH(bool, through_relay);
    auto platform = std::make_shared<FakeSystemProxyPlatform>();
    Window w(platform);
    w.add_row(service_row(u"7"_s, u"127.0.0.7"_s, u"8080"_s));
    w.new_log();

    type_proxy(w, host, port, user, pass, protocol);
    w.click("manual_use_button");
    if (through_relay) {
        QVERIFY(w.app.relay().relay() != nullptr);
        const QString relay = u"127.0.0.1:%1"_s.arg(w.app.relay().relay()->port());
        status = status.chopped(1) + u" (qua relay %1)."_s.arg(relay);
        server = u"http=%1;https=%1"_s.arg(relay);
    } else {
        QVERIFY(w.app.relay().relay() == nullptr);
    }

    QCOMPARE(w.app.var_status->text(), status);
    QCOMPARE(w.new_log(), status + u"\n"_s);
    QVERIFY(w.boxes.shown().empty());
    QCOMPARE(proxy_enable(*platform), 1u);
    QCOMPARE(proxy_server(*platform), server);
    QCOMPARE(w.rows(), 2);
    QCOMPARE(w.cells(1), row);
    QVERIFY(w.marked(1));
    QVERIFY(!w.marked(0));
    // The fields keep what was typed.
    QCOMPARE(w.app.var_m_port->text(), port);
    QCOMPARE(w.app.var_m_pass->text(), pass);
}

void ManualTabTest::use_twice_keeps_one_manual_row_with_the_second_proxy() {
    auto platform = std::make_shared<FakeSystemProxyPlatform>();
    Window w(platform);
    type_proxy(w, u"127.0.0.1"_s, u"8080"_s, u"alice"_s, u"one"_s);
    w.click("manual_use_button");
    type_proxy(w, u"127.0.0.2"_s, u"3128"_s, u""_s, u""_s, u"https"_s);
    w.click("manual_use_button");

    QCOMPARE(w.rows(), 1);
    QCOMPARE(w.cells(0), used_row(u"127.0.0.2"_s, u"3128"_s, u"https"_s, u""_s, u""_s));
    QVERIFY(w.marked(0));
    QCOMPARE(proxy_server(*platform), QStringLiteral("http=127.0.0.2:3128;https=127.0.0.2:3128"));
}

void ManualTabTest::use_writes_to_the_first_manual_row_data() {
    QTest::addColumn<QList<QStringList>>("table");
    QTest::addColumn<int>("written");  // -1: a new row at the end
    const QStringList a = manual_row(u"127.0.0.1"_s, u"1"_s);
    const QStringList b = manual_row(u"127.0.0.2"_s, u"2"_s);
    QStringList a_checked = a;
    a_checked[8] = QStringLiteral("Live");
    a_checked[9] = QStringLiteral("OK");
    QTest::newRow("rows added by the List tab: the first") << QList<QStringList>{a_checked, b} << 0;
    QTest::newRow("after service rows")
        << QList<QStringList>{service_row(u"5"_s, u"127.0.0.5"_s, u"5"_s), b, a} << 1;
    QTest::newRow("order id in any letter case")
        << QList<QStringList>{service_row(u"12"_s, u"127.0.0.5"_s, u"5"_s),
                              service_row(u"manual"_s, u"127.0.0.6"_s, u"6"_s), a}
        << 1;
    QTest::newRow("rows of fewer than eleven cells are passed over")
        << QList<QStringList>{{u"MANUAL"_s, u"127.0.0.9"_s, u"9"_s}, b} << 1;
    QTest::newRow("an order id with a blank is another id")
        << QList<QStringList>{service_row(u" MANUAL"_s, u"127.0.0.5"_s, u"5"_s),
                              service_row(u"MANUALS"_s, u"127.0.0.6"_s, u"6"_s)}
        << -1;
    QTest::newRow("empty table") << QList<QStringList>{} << -1;
}

void ManualTabTest::use_writes_to_the_first_manual_row() {
    QFETCH(QList<QStringList>, table);
    QFETCH(int, written);
    Window w(std::make_shared<FakeSystemProxyPlatform>());
    for (const QStringList& cells : table) w.add_row(cells);

    type_proxy(w, u"127.0.0.50"_s, u"8888"_s, u"u"_s, u"p"_s);
    w.click("manual_use_button");

    const QStringList expected = used_row(u"127.0.0.50"_s, u"8888"_s, u"http"_s, u"u"_s, u"p"_s);
    const int target = written < 0 ? static_cast<int>(table.size()) : written;
    QCOMPARE(w.rows(), static_cast<int>(table.size()) + (written < 0 ? 1 : 0));
    for (int row = 0; row < w.rows(); ++row) {
        if (row == target) {
            QCOMPARE(w.cells(row), expected);
            QVERIFY(w.marked(row));
        } else {
            QCOMPARE(w.cells(row), table[row]);
            QVERIFY(!w.marked(row));
        }
    }
}

void ManualTabTest::use_moves_the_mark() {
    Window w(std::make_shared<FakeSystemProxyPlatform>());
    w.add_row(service_row(u"5"_s, u"127.0.0.5"_s, u"5"_s));
    w.add_row(manual_row(u"127.0.0.1"_s, u"1"_s));
    w.add_row(service_row(u"6"_s, u"127.0.0.6"_s, u"6"_s));
    w.mark(2);

    type_proxy(w, u"127.0.0.50"_s, u"8888"_s);
    w.click("manual_use_button");

    QVERIFY(!w.marked(2));
    QCOMPARE(w.cells(2), service_row(u"6"_s, u"127.0.0.6"_s, u"6"_s));
    QVERIFY(w.marked(1));
    QCOMPARE(w.cells(1)[7], QStringLiteral("Using"));
    QVERIFY(!w.marked(0));
}

void ManualTabTest::use_failing_to_switch_leaves_the_table_data() {
    QTest::addColumn<bool>("native");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("registry_error");  // the fake registry refuses the key with this
    QTest::addColumn<QString>("error");
    // This system is not Windows: the real platform refuses.
    QTest::newRow("off Windows") << true << u"127.0.0.50"_s << u"8888"_s << QString() << kOffWindows;
    QTest::newRow("off Windows, before the address") << true << u"a;b"_s << u"0"_s << QString() << kOffWindows;
    QTest::newRow("registry refuses the key")
        << false << u"127.0.0.50"_s << u"8888"_s << u"Access is denied. (5)"_s << u"Access is denied. (5)"_s;
    // Refused before the registry is touched.
    for (const char* port : {"0", "-1", "70000"}) {
        QTest::newRow(qPrintable(u"port %1"_s.arg(QLatin1StringView(port))))
            << false << u"127.0.0.50"_s << QString::fromLatin1(port) << QString()
            << u"Port %1 không hợp lệ: chỉ nhận 1-65535."_s.arg(QLatin1StringView(port));
    }
    QTest::newRow("a host that adds entries of its own")
        << false << u"1.2.3.4:1;socks=203.0.113.9"_s << u"1080"_s << QString()
        << u"Host \"1.2.3.4:1;socks=203.0.113.9\" không hợp lệ: chỉ nhận tên máy hoặc địa chỉ IP."_s;
    QTest::newRow("a host with a scheme")
        << false << u"http://203.0.113.60"_s << u"1080"_s << QString()
        << u"Host \"http://203.0.113.60\" không hợp lệ: chỉ nhận tên máy hoặc địa chỉ IP."_s;
}

void ManualTabTest::use_failing_to_switch_leaves_the_table() {
    QFETCH(bool, native);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, registry_error);
    QFETCH(QString, error);
    auto fake = std::make_shared<FakeSystemProxyPlatform>();
    if (!registry_error.isEmpty()) fake->fail_open(korvane::KeyAccess::SetValue, to_utf8(registry_error));
    Window w(native ? nullptr : fake);
    w.add_row(manual_row(u"127.0.0.1"_s, u"1"_s));
    w.add_row(service_row(u"6"_s, u"127.0.0.6"_s, u"6"_s));
    w.mark(1);
    const QStringList first = w.cells(0);
    const QStringList second = w.cells(1);
    fake->clear_calls();
    w.new_log();

    type_proxy(w, host, port);
    w.click("manual_use_button");

    const QString status = u"[FAIL] Manual: không set được System Proxy: "_s + error;
    QCOMPARE(w.app.var_status->text(), status);
    QCOMPARE(w.new_log(), status + u"\n"_s);
    QCOMPARE(w.boxes.shown().size(), 1u);
    QCOMPARE(w.boxes.shown()[0].title, QStringLiteral("Manual proxy"));
    QCOMPARE(w.boxes.shown()[0].text, u"Không set được System Proxy:\n"_s + error);
    QCOMPARE(w.boxes.shown()[0].status, status);
    QCOMPARE(w.rows(), 2);
    QCOMPARE(w.cells(0), first);
    QCOMPARE(w.cells(1), second);
    QVERIFY(!w.marked(0));
    QVERIFY(w.marked(1));
    if (registry_error.isEmpty()) QVERIFY(fake->write_calls().empty());
}

void ManualTabTest::disable_switches_off_and_clears_every_mark_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("with_rows");
    QTest::addColumn<QString>("error");  // empty: switching off succeeds
    QTest::newRow("Windows") << u"fake"_s << true << u""_s;
    QTest::newRow("Windows, empty table") << u"fake"_s << false << u""_s;
    QTest::newRow("off Windows") << u"native"_s << true << kOffWindows;
    QTest::newRow("registry refuses the key") << u"failing"_s << true << u"Access is denied. (5)"_s;
}

void ManualTabTest::disable_switches_off_and_clears_every_mark() {
    QFETCH(QString, platform);
    QFETCH(bool, with_rows);
    QFETCH(QString, error);
    auto fake = std::make_shared<FakeSystemProxyPlatform>();
    fake->set_value("ProxyEnable", std::uint64_t{1});
    fake->set_value("ProxyServer", std::string("http=127.0.0.1:8080;https=127.0.0.1:8080"));
    if (platform == QStringLiteral("failing")) fake->fail_open(korvane::KeyAccess::SetValue, to_utf8(error));
    Window w(platform == QStringLiteral("native") ? nullptr : fake);
    if (with_rows) {
        w.add_row(service_row(u"5"_s, u"127.0.0.5"_s, u"05"_s));
        w.add_row(used_row(u"127.0.0.50"_s, u"8888"_s, u"http"_s, u""_s, u""_s));
        w.mark(1);
    }
    w.new_log();

    w.click("manual_disable_button");

    if (error.isEmpty()) {
        const QString status = u"[OK] Manual: đã tắt System Proxy."_s;
        QCOMPARE(w.app.var_status->text(), status);
        QCOMPARE(w.new_log(), status + u"\n"_s);
        QVERIFY(w.boxes.shown().empty());
        QCOMPARE(proxy_enable(*fake), 0u);
        QCOMPARE(proxy_server(*fake), QStringLiteral("http=127.0.0.1:8080;https=127.0.0.1:8080"));
    } else {
        const QString status = u"[FAIL] Manual: không tắt được System Proxy: "_s + error;
        QCOMPARE(w.app.var_status->text(), status);
        QCOMPARE(w.new_log(), status + u"\n"_s);
        QCOMPARE(w.boxes.shown().size(), 1u);
        QCOMPARE(w.boxes.shown()[0].title, QStringLiteral("Manual proxy"));
        QCOMPARE(w.boxes.shown()[0].text, u"Không tắt được System Proxy:\n"_s + error);
        QCOMPARE(proxy_enable(*fake), 1u);
    }
    // The rows stay; only the marks go (and cells are written in their text form).
    QCOMPARE(w.rows(), with_rows ? 2 : 0);
    if (with_rows) {
        QCOMPARE(w.cells(0), service_row(u"5"_s, u"127.0.0.5"_s, u"5"_s));
        QStringList unmarked = used_row(u"127.0.0.50"_s, u"8888"_s, u"http"_s, u""_s, u""_s);
        unmarked[7].clear();
        QCOMPARE(w.cells(1), unmarked);
        QVERIFY(!w.marked(0));
        QVERIFY(!w.marked(1));
    }
}

QTEST_MAIN(ManualTabTest)
#include "manual_tab_test.moc"
