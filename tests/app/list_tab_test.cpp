#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;
using Window = ShownWindow;

namespace {

// A row the List tab adds.
QStringList pasted_row(const QString& ip, const QString& port, const QString& protocol = QStringLiteral("http")) {
    return manual_row(ip, port, protocol);
}

// "ip port" pairs, split at the last blank: an address may hold blanks itself.
QStringList pair_row(const QString& pair, bool pasted) {
    const qsizetype blank = pair.lastIndexOf(QLatin1Char(' '));
    const QString ip = pair.left(blank);
    const QString port = pair.mid(blank + 1);
    return pasted ? pasted_row(ip, port) : service_row(QStringLiteral("1"), ip, port);
}

void paste(Window& w, const QString& text) { w.app.txt_proxy_list->setPlainText(text); }

}  // namespace

class ListTabTest : public QObject {
    Q_OBJECT

private slots:
    void builds_the_form();
    void blank_text_is_refused_data();
    void blank_text_is_refused();
    void adds_the_pasted_proxies_data();
    void adds_the_pasted_proxies();
    void new_rows_take_the_protocol_after_the_existing_rows();
    void the_format_choice_changes_nothing_data();
    void the_format_choice_changes_nothing();
    void pressing_twice_skips_every_line();
    void a_paste_sees_the_table_as_it_is_now();
};

void ListTabTest::builds_the_form() {
    Window w;
    auto* frame = w.app.tab_list->findChild<QGroupBox*>();
    QVERIFY(frame);
    QCOMPARE(frame->title(), u"Proxy list (mỗi dòng một proxy)"_s);
    QStringList labels;
    for (const QLabel* label : frame->findChildren<QLabel*>()) labels << label->text();
    labels.sort();
    QCOMPARE(labels, (QStringList{u"Format:"_s, u"Protocol:"_s}));

    QCOMPARE(w.app.var_list_format->count(), 3);
    QCOMPARE(w.app.var_list_format->itemText(0), QStringLiteral("host:port:username:password"));
    QCOMPARE(w.app.var_list_format->itemText(1), QStringLiteral("host:port"));
    QCOMPARE(w.app.var_list_format->itemText(2), QStringLiteral("username:password@host:port"));
    QCOMPARE(w.app.var_list_format->currentText(), QStringLiteral("host:port:username:password"));
    QCOMPARE(w.app.var_list_proto->count(), 3);
    QCOMPARE(w.app.var_list_proto->itemText(2), QStringLiteral("socks5"));
    QCOMPARE(w.app.var_list_proto->currentText(), QStringLiteral("http"));
    QVERIFY(!w.app.var_list_format->isEditable());
    QVERIFY(!w.app.var_list_proto->isEditable());
    QVERIFY(w.app.txt_proxy_list->toPlainText().isEmpty());

    // Six lines high, ninety characters wide by nature; the button at the top
    // right of the text box.
    const QFontMetrics metrics = w.app.txt_proxy_list->fontMetrics();
    const QSize hint = w.app.txt_proxy_list->sizeHint();
    QVERIFY(hint.height() >= 6 * metrics.lineSpacing() && hint.height() < 7 * metrics.lineSpacing());
    QVERIFY(hint.width() >= 90 * metrics.horizontalAdvance(QLatin1Char('0')));
    w.app.tabs->setCurrentWidget(w.app.tab_list);
    auto* add = frame->findChild<QPushButton*>(QStringLiteral("list_add_button"));
    QVERIFY(add);
    QCOMPARE(add->text(), u"Thêm vào danh sách"_s);
    QTRY_VERIFY(add->isVisible());
    const QRect box = w.app.txt_proxy_list->geometry();
    QVERIFY(add->geometry().left() > box.right());
    QVERIFY(add->geometry().top() < box.top() + box.height() / 2);
    QVERIFY(w.app.txt_proxy_list->height() >= 6 * metrics.lineSpacing());
}

void ListTabTest::blank_text_is_refused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << u""_s;
    QTest::newRow("blanks and empty lines") << u"  \n\t\n \r\n   "_s;
    QTest::newRow("other white space") << u"\u3000\u2028\u00a0\u2029"_s;
}

void ListTabTest::blank_text_is_refused() {
    QFETCH(QString, text);
    Window w;
    w.add_row(service_row(u"1"_s, u"127.0.0.1"_s, u"80"_s));
    w.new_log();
    paste(w, text);
    w.click("list_add_button");

    const QString status = u"[FAIL] Danh sách proxy trống."_s;
    QCOMPARE(w.app.var_status->text(), status);
    QCOMPARE(w.new_log(), status + u"\n"_s);
    QCOMPARE(w.boxes.shown().size(), 1u);
    QCOMPARE(w.boxes.shown()[0].title, QStringLiteral("Proxy list"));
    QCOMPARE(w.boxes.shown()[0].text, u"Không có proxy nào để thêm."_s);
    QCOMPARE(w.boxes.shown()[0].status, status);
    QCOMPARE(w.rows(), 1);
}

void ListTabTest::adds_the_pasted_proxies_data() {
    QTest::addColumn<QStringList>("table");  // "ip port" of rows already there
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("added");  // "ip port" of the new rows, in order
    QTest::addColumn<QStringList>("parse");  // the [PARSE] log lines
    QTest::addColumn<QString>("status");

    const auto bad_port = [](int n) { return u"[PARSE] Lỗi dòng %1: port không hợp lệ"_s.arg(n); };
    const auto ok = [](int added, int skipped) {
        QString message = u"[OK] Đã thêm %1 proxy mới"_s.arg(added);
        if (skipped) message += u", bỏ qua %1 bản trùng"_s.arg(skipped);
        return message + QLatin1Char('.');
    };

    QTest::newRow("two proxies") << QStringList{} << u"1.2.3.4:8080\n5.6.7.8:3128"_s
                                 << QStringList{u"1.2.3.4 8080"_s, u"5.6.7.8 3128"_s} << QStringList{} << ok(2, 0);
    QTest::newRow("the same line twice") << QStringList{} << u"1.2.3.4:8080\n1.2.3.4:8080"_s
                                         << QStringList{u"1.2.3.4 8080"_s} << QStringList{} << ok(1, 1);
    QTest::newRow("a line that matches a loaded row")
        << QStringList{u"1.2.3.4 8080"_s} << u"5.6.7.8:3128\n1.2.3.4:8080"_s << QStringList{u"5.6.7.8 3128"_s}
        << QStringList{} << ok(1, 1);
    QTest::newRow("ports compare as numbers")
        << QStringList{u"1.2.3.4 8080"_s} << u"1.2.3.4:08080\n1.2.3.4:+8080"_s << QStringList{} << QStringList{}
        << ok(0, 2);
    QTest::newRow("a loaded port cell 08080")
        << QStringList{u"1.2.3.4 08080"_s} << u"1.2.3.4:8080"_s << QStringList{} << QStringList{} << ok(0, 1);
    QTest::newRow("a loaded ip cell that reads as a number")
        << QStringList{u"0123 80"_s} << u"123:80\n0123:80"_s << QStringList{u"0123 80"_s} << QStringList{}
        << ok(1, 1);
    QTest::newRow("a loaded port cell that is no number")
        << QStringList{u"1.2.3.4 x"_s, u"1.2.3.4 "_s} << u"1.2.3.4:80"_s << QStringList{u"1.2.3.4 80"_s}
        << QStringList{} << ok(1, 0);
    QTest::newRow("same port, other address") << QStringList{u"1.2.3.4 8080"_s} << u"1.2.3.5:8080"_s
                                              << QStringList{u"1.2.3.5 8080"_s} << QStringList{} << ok(1, 0);
    QTest::newRow("user name and password fields ignored")
        << QStringList{} << u"1.2.3.4:8080:alice:s3cret"_s << QStringList{u"1.2.3.4 8080"_s} << QStringList{}
        << ok(1, 0);
    QTest::newRow("user:pass@host:port fails the port reading")
        << QStringList{} << u"alice:s3cret@1.2.3.4:8080\n5.6.7.8:3128"_s << QStringList{u"5.6.7.8 3128"_s}
        << QStringList{bad_port(1)} << ok(1, 0);
    QTest::newRow("a line without a colon is left out silently")
        << QStringList{} << u"1.2.3.4\n5.6.7.8:3128\nlocalhost"_s << QStringList{u"5.6.7.8 3128"_s}
        << QStringList{} << ok(1, 0);
    QTest::newRow("blank after the colon")
        << QStringList{} << u"1.2.3.4: 8080"_s << QStringList{u"1.2.3.4 8080"_s} << QStringList{} << ok(1, 0);
    QTest::newRow("blank before the colon stays in the address")
        << QStringList{} << u"1.2.3.4 :8080\n1.2.3.4:8080"_s << QStringList{u"1.2.3.4  8080"_s, u"1.2.3.4 8080"_s}
        << QStringList{} << ok(2, 0);
    QTest::newRow("keys keep letter case")
        << QStringList{u"ProxyA 80"_s} << u"proxya:80\nPROXYA:80\nProxyA:80"_s
        << QStringList{u"proxya 80"_s, u"PROXYA 80"_s} << QStringList{} << ok(2, 1);
    QTest::newRow("IPv6 addresses are cut at their colons")
        << QStringList{} << u"2001:db8::1:8080\n[::1]:8080\nfe80:0::1"_s << QStringList{u"fe80 0"_s}
        << QStringList{bad_port(1), bad_port(2)} << ok(1, 0);
    QTest::newRow("no range check") << QStringList{} << u"a.test:0\nb.test:-1\nc.test:70000"_s
                                    << QStringList{u"a.test 0"_s, u"b.test -1"_s, u"c.test 70000"_s}
                                    << QStringList{} << ok(3, 0);
    QTest::newRow("empty address or port field")
        << QStringList{} << u":8080\n1.2.3.4:\n1.2.3.4::8080"_s << QStringList{u" 8080"_s}
        << QStringList{bad_port(2), bad_port(3)} << ok(1, 0);
    QTest::newRow("positions count no blank lines")
        << QStringList{} << u"\n1.1.1.1:80\n\n   \n2.2.2.2:81\n\t\nbad:port\n\n3.3.3.3:8o\n"_s
        << QStringList{u"1.1.1.1 80"_s, u"2.2.2.2 81"_s} << QStringList{bad_port(3), bad_port(4)} << ok(2, 0);
    QTest::newRow("lines trimmed, inner white space kept")
        << QStringList{} << u"  a\u00a0b c.test:80 \t\n\u3000d.test:\u00a081\u00a0"_s
        << QStringList{u"a\u00a0b c.test 80"_s, u"d.test 81"_s} << QStringList{} << ok(2, 0);
    QTest::newRow("every line break")
        << QStringList{}
        << u"a:1\rb:2\r\nc:3\u2028d:4\u2029e:5\vf:6\fg:7\u0085h:8\u001ci:9\u001dj:10\u001ek:11\nl:12"_s
        << QStringList{u"a 1"_s, u"b 2"_s, u"c 3"_s, u"d 4"_s,  u"e 5"_s,  u"f 6"_s,
                       u"g 7"_s, u"h 8"_s, u"i 9"_s, u"j 10"_s, u"k 11"_s, u"l 12"_s}
        << QStringList{} << ok(12, 0);
    QTest::newRow("nothing new still ends in OK") << QStringList{u"1.2.3.4 80"_s} << u"1.2.3.4:80\nno colon here"_s
                                                  << QStringList{} << QStringList{} << ok(0, 1);
    QTest::newRow("only unreadable lines") << QStringList{} << u"1.2.3.4:x\n5.6.7.8:"_s << QStringList{}
                                           << QStringList{bad_port(1), bad_port(2)} << ok(0, 0);
}

void ListTabTest::adds_the_pasted_proxies() {
    QFETCH(QStringList, table);
    QFETCH(QString, text);
    QFETCH(QStringList, added);
    QFETCH(QStringList, parse);
    QFETCH(QString, status);
    Window w;
    for (const QString& pair : table) w.add_row(pair_row(pair, false));
    w.new_log();

    paste(w, text);
    w.click("list_add_button");

    QCOMPARE(w.app.var_status->text(), status);
    QVERIFY(w.boxes.shown().empty());
    // The log holds the parse lines, then the status line, and nothing else:
    // no part of a pasted line ever reaches it.
    QCOMPARE(w.new_log(), parse.join(QLatin1Char('\n')) + (parse.isEmpty() ? u""_s : u"\n"_s) + status + u"\n"_s);
    QCOMPARE(w.rows(), static_cast<int>(table.size() + added.size()));
    for (int i = 0; i < added.size(); ++i) {
        QCOMPARE(w.cells(static_cast<int>(table.size()) + i), pair_row(added[i], true));
        QVERIFY(!w.marked(static_cast<int>(table.size()) + i));
    }
    QCOMPARE(w.app.txt_proxy_list->toPlainText().isEmpty(), text.isEmpty());
}

void ListTabTest::new_rows_take_the_protocol_after_the_existing_rows() {
    Window w;
    w.add_row(service_row(u"9"_s, u"127.0.0.9"_s, u"9"_s));
    w.add_row({u"MANUAL"_s, u"127.0.0.1"_s});  // fewer than three cells: no key
    w.mark(0);
    w.app.var_list_proto->setCurrentText(QStringLiteral("socks5"));
    paste(w, u"127.0.0.1:1080:u:p\n127.0.0.9:9"_s);
    w.click("list_add_button");

    QCOMPARE(w.rows(), 3);
    QCOMPARE(w.cells(2), pasted_row(u"127.0.0.1"_s, u"1080"_s, u"socks5"_s));
    QVERIFY(w.marked(0));
    QCOMPARE(w.cells(0)[7], QStringLiteral("Using"));
    QVERIFY(!w.marked(2));
    QCOMPARE(w.app.var_status->text(), u"[OK] Đã thêm 1 proxy mới, bỏ qua 1 bản trùng."_s);
}

void ListTabTest::the_format_choice_changes_nothing_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("host:port:username:password") << 0;
    QTest::newRow("host:port") << 1;
    QTest::newRow("username:password@host:port") << 2;
}

void ListTabTest::the_format_choice_changes_nothing() {
    QFETCH(int, format);
    Window w;
    w.app.var_list_format->setCurrentIndex(format);
    paste(w, u"1.2.3.4:8080:alice:s3cret\nbob:pw@5.6.7.8:3128\n9.9.9.9:99"_s);
    w.new_log();
    w.click("list_add_button");

    QCOMPARE(w.rows(), 2);
    QCOMPARE(w.cells(0), pasted_row(u"1.2.3.4"_s, u"8080"_s));
    QCOMPARE(w.cells(1), pasted_row(u"9.9.9.9"_s, u"99"_s));
    QCOMPARE(w.new_log(), u"[PARSE] Lỗi dòng 2: port không hợp lệ\n[OK] Đã thêm 2 proxy mới.\n"_s);
}

void ListTabTest::pressing_twice_skips_every_line() {
    Window w;
    paste(w, u"1.2.3.4:8080\n\n5.6.7.8:3128\nbad\n1.2.3.4:x"_s);
    w.click("list_add_button");
    QCOMPARE(w.app.var_status->text(), u"[OK] Đã thêm 2 proxy mới."_s);
    w.click("list_add_button");
    QCOMPARE(w.app.var_status->text(), u"[OK] Đã thêm 0 proxy mới, bỏ qua 2 bản trùng."_s);
    QCOMPARE(w.rows(), 2);
    QCOMPARE(w.app.txt_proxy_list->toPlainText(), QStringLiteral("1.2.3.4:8080\n\n5.6.7.8:3128\nbad\n1.2.3.4:x"));
}

// Between pastes the table changes under the keys: rewritten rows, Clear
// list. Each paste reads the keys of the rows as they are at that moment.
void ListTabTest::a_paste_sees_the_table_as_it_is_now() {
    Window w;
    paste(w, u"1.1.1.1:80\n2.2.2.2:81"_s);
    w.click("list_add_button");
    QCOMPARE(w.rows(), 2);

    // The first row moves to another address; its old key is free again.
    w.app._update_row(w.iid(0), {{"ip", std::string("3.3.3.3")}, {"port", std::string("082")}});
    paste(w, u"1.1.1.1:80\n3.3.3.3:82\n2.2.2.2:81"_s);
    w.click("list_add_button");
    QCOMPARE(w.app.var_status->text(), u"[OK] Đã thêm 1 proxy mới, bỏ qua 2 bản trùng."_s);
    QCOMPARE(w.cells(2), pasted_row(u"1.1.1.1"_s, u"80"_s));

    // A port written as a number, as the Manual tab writes it.
    w.app._update_row(w.iid(0), {{"ip", std::string("4.4.4.4")}, {"port", std::int64_t{8080}}});
    paste(w, u"3.3.3.3:82\n4.4.4.4:8080"_s);
    w.click("list_add_button");
    QCOMPARE(w.app.var_status->text(), u"[OK] Đã thêm 1 proxy mới, bỏ qua 1 bản trùng."_s);

    w.click("clear_list_button");
    QCOMPARE(w.rows(), 0);
    paste(w, u"1.1.1.1:80\n2.2.2.2:81\n3.3.3.3:82\n4.4.4.4:8080"_s);
    w.click("list_add_button");
    QCOMPARE(w.app.var_status->text(), u"[OK] Đã thêm 4 proxy mới."_s);
}

QTEST_MAIN(ListTabTest)
#include "list_tab_test.moc"
