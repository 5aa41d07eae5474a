#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextCursor>
#include <QUrl>
#include <QtTest>

#include "common/path_text.h"
#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;
using Window = ShownWindow;

namespace {

// A row the List tab adds.
QStringList pasted_row(const QString& ip, const QString& port, const QString& protocol = QStringLiteral("http"),
                       const QString& user = {}, const QString& pwd = {}) {
    return manual_row(ip, port, protocol, user, pwd);
}

// "ip port" pairs, split at the last blank: an address may hold blanks itself.
QStringList pair_row(const QString& pair, bool pasted) {
    const qsizetype blank = pair.lastIndexOf(QLatin1Char(' '));
    const QString ip = pair.left(blank);
    const QString port = pair.mid(blank + 1);
    return pasted ? pasted_row(ip, port) : service_row(QStringLiteral("1"), ip, port);
}

QList<QStringList> pasted_rows(const QStringList& pairs) {
    QList<QStringList> rows;
    for (const QString& pair : pairs) rows << pair_row(pair, true);
    return rows;
}

void paste(Window& w, const QString& text) { w.app.txt_proxy_list->setPlainText(text); }

// The text in the file's encoding: UTF-8 with its byte-order mark, or
// UTF-16 with its mark, little- or big-endian.
QByteArray encoded(const QString& text, const QString& encoding) {
    if (encoding == u"UTF-8"_s) return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    const bool little = encoding == u"UTF-16LE"_s;
    QByteArray bytes = little ? QByteArrayLiteral("\xFF\xFE") : QByteArrayLiteral("\xFE\xFF");
    bytes.reserve(2 + 2 * text.size());
    for (const QChar c : text) {
        const auto low = static_cast<char>(c.unicode() & 0xFF);
        const auto high = static_cast<char>(c.unicode() >> 8);
        bytes.append(little ? low : high);
        bytes.append(little ? high : low);
    }
    return bytes;
}

QString write_file(const Window& w, const QString& name, const QByteArray& bytes) {
    QString path = to_qstring(korvane::path_to_utf8(w.dir.file(to_utf8(name))));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write the file");
    return path;
}

// Drags the file over the widget and drops it there, as a file manager does.
void drop_file(QWidget* target, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    data.setText(path);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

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
    void the_format_choice_reads_the_lines_data();
    void the_format_choice_reads_the_lines();
    void pressing_twice_skips_every_line();
    void the_offered_format_reads_the_logins_into_the_rows();
    void a_pasted_csv_keeps_its_line_breaks_inside_cells();
    void a_paste_sees_the_table_as_it_is_now();
    void opens_a_file_of_100000_lines_data();
    void opens_a_file_of_100000_lines();
    void a_dropped_file_is_added_data();
    void a_dropped_file_is_added();
    void a_file_that_cannot_be_read_data();
    void a_file_that_cannot_be_read();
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

    QCOMPARE(w.app.var_list_format->count(), 4);
    QCOMPARE(w.app.var_list_format->itemText(0), QString::fromUtf8("Tự nhận dạng"));
    QCOMPARE(w.app.var_list_format->itemText(1), QStringLiteral("host:port:username:password"));
    QCOMPARE(w.app.var_list_format->itemText(2), QStringLiteral("host:port"));
    QCOMPARE(w.app.var_list_format->itemText(3), QStringLiteral("username:password@host:port"));
    // Where korvane_pc.ini holds no Format yet, each line is read by its shape.
    QCOMPARE(w.app.var_list_format->currentText(), QString::fromUtf8("Tự nhận dạng"));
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
    tab_area(w.app)->setCurrentWidget(w.app.tab_list);
    auto* add = frame->findChild<QPushButton*>(QStringLiteral("list_add_button"));
    QVERIFY(add);
    QCOMPARE(korvane_pc::shown_text(add->text()), u"Thêm vào danh sách"_s);
    QTRY_VERIFY(add->isVisible());
    const QRect box = w.app.txt_proxy_list->geometry();
    QVERIFY(add->geometry().left() > box.right());
    QVERIFY(add->geometry().top() < box.top() + box.height() / 2);
    // "Mở file..." under it, beside the text box too.
    auto* open = frame->findChild<QPushButton*>(QStringLiteral("list_open_button"));
    QVERIFY(open);
    QCOMPARE(korvane_pc::shown_text(open->text()), u"Mở file..."_s);
    QVERIFY(open->isVisible());
    QVERIFY(open->geometry().left() > box.right());
    QVERIFY(open->geometry().top() > add->geometry().bottom());
    QVERIFY(open->geometry().bottom() < box.bottom());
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
    QTest::addColumn<QList<QStringList>>("added");  // the new rows, in order
    QTest::addColumn<QStringList>("parse");         // the [PARSE] log lines
    QTest::addColumn<QString>("status");

    const auto bad_port = [](int n) { return u"[PARSE] Lỗi dòng %1: port không hợp lệ"_s.arg(n); };
    // tail: what else the lines were, after the counts ("; 1 dòng ...").
    const auto ok = [](int added, int skipped, const QString& tail = {}) {
        QString message = u"[OK] Đã thêm %1 proxy mới"_s.arg(added);
        if (skipped) message += u", bỏ qua %1 bản trùng"_s.arg(skipped);
        return message + tail + QLatin1Char('.');
    };
    const auto unread = [](const char* lines, int count) {
        return u"; %1 dòng không đọc được (dòng %2)"_s.arg(count).arg(QString::fromUtf8(lines));
    };
    const auto no_colon = [](int count) { return u"; %1 dòng không có dấu \":\""_s.arg(count); };

    QTest::newRow("two proxies") << QStringList{} << u"1.2.3.4:8080\n5.6.7.8:3128"_s
                                 << pasted_rows(QStringList{u"1.2.3.4 8080"_s, u"5.6.7.8 3128"_s}) << QStringList{}
                                 << ok(2, 0);
    QTest::newRow("the same line twice")
        << QStringList{} << u"1.2.3.4:8080\n1.2.3.4:8080"_s << pasted_rows(QStringList{u"1.2.3.4 8080"_s})
        << QStringList{} << ok(1, 1);
    QTest::newRow("a line that matches a loaded row")
        << QStringList{u"1.2.3.4 8080"_s} << u"5.6.7.8:3128\n1.2.3.4:8080"_s
        << pasted_rows(QStringList{u"5.6.7.8 3128"_s}) << QStringList{} << ok(1, 1);
    QTest::newRow("ports compare as numbers")
        << QStringList{u"1.2.3.4 8080"_s} << u"1.2.3.4:08080\n1.2.3.4:+8080"_s << pasted_rows(QStringList{})
        << QStringList{} << ok(0, 2);
    QTest::newRow("a loaded port cell 08080") << QStringList{u"1.2.3.4 08080"_s} << u"1.2.3.4:8080"_s
                                              << pasted_rows(QStringList{}) << QStringList{} << ok(0, 1);
    QTest::newRow("a loaded ip cell that reads as a number")
        << QStringList{u"0123 80"_s} << u"123:80\n0123:80"_s << pasted_rows(QStringList{u"0123 80"_s})
        << QStringList{} << ok(1, 1);
    QTest::newRow("a loaded port cell that is no number")
        << QStringList{u"1.2.3.4 x"_s, u"1.2.3.4 "_s} << u"1.2.3.4:80"_s
        << pasted_rows(QStringList{u"1.2.3.4 80"_s}) << QStringList{} << ok(1, 0);
    QTest::newRow("same port, other address")
        << QStringList{u"1.2.3.4 8080"_s} << u"1.2.3.5:8080"_s << pasted_rows(QStringList{u"1.2.3.5 8080"_s})
        << QStringList{} << ok(1, 0);
    QTest::newRow("user name and password fill their cells")
        << QStringList{} << u"1.2.3.4:8080:alice:s3:cret"_s
        << QList<QStringList>{pasted_row(u"1.2.3.4"_s, u"8080"_s, u"http"_s, u"alice"_s, u"s3:cret"_s)}
        << QStringList{} << ok(1, 0);
    QTest::newRow("a URL line takes its own protocol and decoded credentials")
        << QStringList{u"::1 443"_s} << u"socks5h://u%40x:p%3Aw@h.test:1080\nhttps://[::1]:443"_s
        << QList<QStringList>{pasted_row(u"h.test"_s, u"1080"_s, u"socks5"_s, u"u@x"_s, u"p:w"_s)} << QStringList{}
        << ok(1, 1);
    QTest::newRow("a CSV export")
        << QStringList{}
        << u"\ufeffOrder ID,IP,Port,Proto,Type,User,Pass,Using,Live,Ping,Exit IP,Rotate\r\n"
           u"12,h.test,80,https,Static,bob,'=pw,Using,Live,5 ms,,OK\r\n,,x,,,,,,,,,\r\n"_s
        // Order id, type and results come back; the in-use mark follows the
        // system proxy, not the file.
        << QList<QStringList>{{u"12"_s, u"h.test"_s, u"80"_s, u"https"_s, u"Static"_s, u"bob"_s, u"=pw"_s,
                               QString(), u"Live"_s, u"OK"_s, u"[Use]   [Check]"_s}}
        << QStringList{bad_port(3)} << ok(1, 0, unread("3", 1));
    QTest::newRow("user:pass@host:port fails the port reading")
        << QStringList{} << u"alice:s3cret@1.2.3.4:8080\n5.6.7.8:3128"_s
        << pasted_rows(QStringList{u"5.6.7.8 3128"_s}) << QStringList{bad_port(1)} << ok(1, 0, unread("1", 1));
    QTest::newRow("a line without a colon is left out and counted")
        << QStringList{} << u"1.2.3.4\n5.6.7.8:3128\nlocalhost"_s << pasted_rows(QStringList{u"5.6.7.8 3128"_s})
        << QStringList{} << ok(1, 0, no_colon(2));
    QTest::newRow("blank after the colon")
        << QStringList{} << u"1.2.3.4: 8080"_s << pasted_rows(QStringList{u"1.2.3.4 8080"_s}) << QStringList{}
        << ok(1, 0);
    QTest::newRow("blank before the colon stays in the address")
        << QStringList{} << u"1.2.3.4 :8080\n1.2.3.4:8080"_s
        << pasted_rows(QStringList{u"1.2.3.4  8080"_s, u"1.2.3.4 8080"_s}) << QStringList{} << ok(2, 0);
    QTest::newRow("keys keep letter case")
        << QStringList{u"ProxyA 80"_s} << u"proxya:80\nPROXYA:80\nProxyA:80"_s
        << pasted_rows(QStringList{u"proxya 80"_s, u"PROXYA 80"_s}) << QStringList{} << ok(2, 1);
    QTest::newRow("IPv6 is cut at its colons, but in brackets is one address")
        << QStringList{} << u"2001:db8::1:8080\n[::1]:8080\nfe80:0::1"_s
        << QList<QStringList>{pasted_row(u"::1"_s, u"8080"_s),
                              pasted_row(u"fe80"_s, u"0"_s, u"http"_s, QString(), u"1"_s)}
        << QStringList{bad_port(1)} << ok(2, 0, unread("1", 1));
    QTest::newRow("no range check") << QStringList{} << u"a.test:0\nb.test:-1\nc.test:70000"_s
                                    << pasted_rows(QStringList{u"a.test 0"_s, u"b.test -1"_s, u"c.test 70000"_s})
                                    << QStringList{} << ok(3, 0);
    QTest::newRow("empty address or port field")
        << QStringList{} << u":8080\n1.2.3.4:\n1.2.3.4::8080"_s << pasted_rows(QStringList{u" 8080"_s})
        << QStringList{bad_port(2), bad_port(3)} << ok(1, 0, unread("2, 3", 2));
    QTest::newRow("positions count no blank lines")
        << QStringList{} << u"\n1.1.1.1:80\n\n   \n2.2.2.2:81\n\t\nbad:port\n\n3.3.3.3:8o\n"_s
        << pasted_rows(QStringList{u"1.1.1.1 80"_s, u"2.2.2.2 81"_s}) << QStringList{bad_port(3), bad_port(4)}
        << ok(2, 0, unread("3, 4", 2));
    QTest::newRow("lines trimmed, inner white space kept")
        << QStringList{} << u"  a\u00a0b c.test:80 \t\n\u3000d.test:\u00a081\u00a0"_s
        << pasted_rows(QStringList{u"a\u00a0b c.test 80"_s, u"d.test 81"_s}) << QStringList{} << ok(2, 0);
    QTest::newRow("every line break")
        << QStringList{}
        << u"a:1\rb:2\r\nc:3\u2028d:4\u2029e:5\vf:6\fg:7\u0085h:8\u001ci:9\u001dj:10\u001ek:11\nl:12"_s
        << pasted_rows(QStringList{u"a 1"_s, u"b 2"_s, u"c 3"_s, u"d 4"_s, u"e 5"_s, u"f 6"_s, u"g 7"_s, u"h 8"_s,
                                   u"i 9"_s, u"j 10"_s, u"k 11"_s, u"l 12"_s})
        << QStringList{} << ok(12, 0);
    QTest::newRow("nothing new still ends in OK")
        << QStringList{u"1.2.3.4 80"_s} << u"1.2.3.4:80\nno colon here"_s << pasted_rows(QStringList{})
        << QStringList{} << ok(0, 1, no_colon(1));
    QTest::newRow("only unreadable lines")
        << QStringList{} << u"1.2.3.4:x\n5.6.7.8:"_s << pasted_rows(QStringList{})
        << QStringList{bad_port(1), bad_port(2)} << ok(0, 0, unread("1, 2", 2));
}

void ListTabTest::adds_the_pasted_proxies() {
    QFETCH(QStringList, table);
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, added);
    QFETCH(QStringList, parse);
    QFETCH(QString, status);
    Window w;
    // The lines as that one Format reads them; how Auto reads each shape is
    // the list reader's own test.
    w.app.var_list_format->setCurrentText(QStringLiteral("host:port:username:password"));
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
        QCOMPARE(w.cells(static_cast<int>(table.size()) + i), added[i]);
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
    QCOMPARE(w.cells(2), pasted_row(u"127.0.0.1"_s, u"1080"_s, u"socks5"_s, u"u"_s, u"p"_s));
    QVERIFY(w.marked(0));
    QCOMPARE(w.cells(0)[7], QStringLiteral("Using"));
    QVERIFY(!w.marked(2));
    QCOMPARE(w.app.var_status->text(), u"[OK] Đã thêm 1 proxy mới, bỏ qua 1 bản trùng."_s);
}

void ListTabTest::the_format_choice_reads_the_lines_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QList<QStringList>>("added");
    QTest::addColumn<QString>("log");
    // Plain lines take the tab's protocol, the URL line its own, whatever
    // the format.
    const QStringList url = pasted_row(u"::2"_s, u"80"_s, u"http"_s, u"carol"_s, u"x"_s);
    QTest::newRow("host:port:username:password")
        << 0
        << QList<QStringList>{pasted_row(u"1.2.3.4"_s, u"8080"_s, u"socks5"_s, u"alice"_s, u"s3cret"_s),
                              pasted_row(u"9.9.9.9"_s, u"99"_s, u"socks5"_s), url}
        << u"[PARSE] Lỗi dòng 2: port không hợp lệ\n[OK] Đã thêm 3 proxy mới; 1 dòng không đọc được (dòng 2).\n"_s;
    QTest::newRow("host:port") << 1
                               << QList<QStringList>{pasted_row(u"1.2.3.4"_s, u"8080"_s, u"socks5"_s),
                                                     pasted_row(u"9.9.9.9"_s, u"99"_s, u"socks5"_s), url}
                               << u"[PARSE] Lỗi dòng 2: port không hợp lệ\n[OK] Đã thêm 3 proxy mới; 1 dòng không "
                                  u"đọc được (dòng 2); 1 dòng mất user/pass theo Format host:port.\n"_s;
    QTest::newRow("username:password@host:port")
        << 2
        << QList<QStringList>{pasted_row(u"1.2.3.4"_s, u"8080"_s, u"socks5"_s),
                              pasted_row(u"5.6.7.8"_s, u"3128"_s, u"socks5"_s, u"bob"_s, u"p@w"_s),
                              pasted_row(u"9.9.9.9"_s, u"99"_s, u"socks5"_s), url}
        << u"[OK] Đã thêm 4 proxy mới; 1 dòng mất user/pass theo Format username:password@host:port.\n"_s;
}

void ListTabTest::the_format_choice_reads_the_lines() {
    QFETCH(int, format);
    QFETCH(QList<QStringList>, added);
    QFETCH(QString, log);
    Window w;
    w.app.var_list_format->setCurrentIndex(format + 1);
    w.app.var_list_proto->setCurrentText(QStringLiteral("socks5"));
    paste(w, u"1.2.3.4:8080:alice:s3cret\nbob:p@w@5.6.7.8:3128\n9.9.9.9:99\nhttp://carol:x@[::2]:80"_s);
    w.new_log();
    w.click("list_add_button");

    QCOMPARE(w.rows(), static_cast<int>(added.size()));
    for (int i = 0; i < added.size(); ++i) QCOMPARE(w.cells(i), added[i]);
    QCOMPARE(w.new_log(), log);
}

// Lines with logins pasted in a Format that drops them: the rows come
// without, the tab offers the Format that reads them, and taking it gives
// the rows their logins instead of new rows. A gateway's sessions at one
// address stay rows of their own.
void ListTabTest::the_offered_format_reads_the_logins_into_the_rows() {
    Window w;
    w.app.var_list_format->setCurrentText(QStringLiteral("host:port"));
    paste(w, u"127.0.0.1:41016:user16:Pw:16!x\n127.0.0.1:41017:user17:Pw:17!x\n"_s);
    w.click("list_add_button");
    QCOMPARE(w.rows(), 2);
    QCOMPARE(w.cells(0), pasted_row(u"127.0.0.1"_s, u"41016"_s));
    QCOMPARE(w.app.var_status->text(),
             QString::fromUtf8("[OK] Đã thêm 2 proxy mới; 2 dòng mất user/pass theo Format host:port."));
    QPushButton* offer = w.button("list_offer_button");
    QVERIFY(offer->isVisible());
    QCOMPARE(offer->text(), QString::fromUtf8("2 dòng có user/pass: đọc theo host:port:username:password?"));

    offer->click();
    QCOMPARE(w.app.var_list_format->currentText(), QStringLiteral("host:port:username:password"));
    QCOMPARE(w.rows(), 2);
    QCOMPARE(w.cells(0), pasted_row(u"127.0.0.1"_s, u"41016"_s, u"http"_s, u"user16"_s, u"Pw:16!x"_s));
    QCOMPARE(w.cells(1), pasted_row(u"127.0.0.1"_s, u"41017"_s, u"http"_s, u"user17"_s, u"Pw:17!x"_s));
    QCOMPARE(w.app.var_status->text(), QString::fromUtf8("[OK] Đã thêm 0 proxy mới, cập nhật 2 proxy."));
    QVERIFY(!offer->isVisible());

    // Another session at the same address is another row; a new password
    // for a known one changes it.
    paste(w, u"127.0.0.1:41016:user99:a\n127.0.0.1:41017:user17:new\n"_s);
    w.click("list_add_button");
    QCOMPARE(w.rows(), 3);
    QCOMPARE(w.cells(1)[6], u"new"_s);
    QCOMPARE(w.cells(2), pasted_row(u"127.0.0.1"_s, u"41016"_s, u"http"_s, u"user99"_s, u"a"_s));
    QCOMPARE(w.app.var_status->text(), QString::fromUtf8("[OK] Đã thêm 1 proxy mới, cập nhật 1 proxy."));
}

// The box shows paragraphs; what is read is the text as it was pasted, so a
// CR LF inside a quoted cell stays in the cell. Once edited, the box's own
// text is read.
void ListTabTest::a_pasted_csv_keeps_its_line_breaks_inside_cells() {
    Window w;
    const QString csv =
        u"Order ID,IP,Port,Proto,Type,User,Pass,Using,Live,Ping,Exit IP,Rotate\r\n"
        u"12,127.0.0.1,80,http,Static,bob,\"p\r\nw\",,,,,\r\n"_s;
    QGuiApplication::clipboard()->setText(csv);
    w.app.txt_proxy_list->paste();
    w.click("list_add_button");
    QCOMPARE(w.rows(), 1);
    QCOMPARE(w.cells(0)[ProxyTableModel::Pwd], u"p\r\nw"_s);
    QCOMPARE(w.cells(0)[ProxyTableModel::OrderId], u"12"_s);

    w.app.txt_proxy_list->moveCursor(QTextCursor::End);
    w.app.txt_proxy_list->insertPlainText(u"127.0.0.2,81"_s);
    w.click("list_add_button");
    // The edited text is read: the line typed is there (and unreadable).
    QVERIFY2(w.app.var_status->text().endsWith(QString::fromUtf8("1 dòng không đọc được (dòng 3).")),
             qPrintable(w.app.var_status->text()));
}

void ListTabTest::pressing_twice_skips_every_line() {
    Window w;
    paste(w, u"1.2.3.4:8080\n\n5.6.7.8:3128\nbad\n1.2.3.4:x"_s);
    w.click("list_add_button");
    QCOMPARE(w.app.var_status->text(),
             u"[OK] Đã thêm 2 proxy mới; 1 dòng không đọc được (dòng 4); 1 dòng không có dấu \":\"."_s);
    w.click("list_add_button");
    QCOMPARE(w.app.var_status->text(),
             u"[OK] Đã thêm 0 proxy mới, bỏ qua 2 bản trùng; 1 dòng không đọc được (dòng 4); 1 dòng không có dấu "
             u"\":\"."_s);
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

void ListTabTest::opens_a_file_of_100000_lines_data() {
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-8 with BOM") << u"UTF-8"_s;
    QTest::newRow("UTF-16 LE") << u"UTF-16LE"_s;
    QTest::newRow("UTF-16 BE") << u"UTF-16BE"_s;
}

// "Mở file..." with the file given in the dialog's place: every line of a
// large file in one insertion, a paste's messages, the text box untouched.
void ListTabTest::opens_a_file_of_100000_lines() {
    QFETCH(QString, encoding);
    constexpr int kLines = 100000;
    QString text;
    text.reserve(qsizetype{kLines} * 48);
    for (int i = 0; i < kLines; ++i) {
        text += u"10.%1.%2.%3:%4:người-%5:mật:khẩu-%5\r\n"_s.arg(i >> 16)
                    .arg((i >> 8) & 0xFF)
                    .arg(i & 0xFF)
                    .arg(1000 + i % 50000)
                    .arg(i);
    }
    // A duplicate (same address, port and login), an unreadable line.
    text += u"10.0.0.0:1000:người-0:mật:khẩu-0\r\nbad:port\r\n"_s;
    Window w;
    QString path = write_file(w, u"danh sách Nguyễn.txt"_s, encoded(text, encoding));
    paste(w, u"kept as it is"_s);
    w.new_log();
    int asked = 0;
    w.app.list_import().choose_list_file = [&] {
        ++asked;
        return path;
    };
    QSignalSpy inserted(w.app.table().model(), &QAbstractItemModel::rowsInserted);

    w.click("list_open_button");

    QCOMPARE(asked, 1);
    QCOMPARE(w.rows(), kLines);
    QCOMPARE(inserted.size(), 1);
    for (const int i : {0, 4242, kLines - 1}) {
        const QString ip = u"10.%1.%2.%3"_s.arg(i >> 16).arg((i >> 8) & 0xFF).arg(i & 0xFF);
        QCOMPARE(w.cells(i), pasted_row(ip, QString::number(1000 + i % 50000), u"http"_s, u"người-%1"_s.arg(i),
                                        u"mật:khẩu-%1"_s.arg(i)));
    }
    const QString status =
        u"[OK] Đã thêm 100000 proxy mới, bỏ qua 1 bản trùng; 1 dòng không đọc được (dòng 100002)."_s;
    QCOMPARE(w.app.var_status->text(), status);
    QCOMPARE(w.new_log(), u"[PARSE] Lỗi dòng 100002: port không hợp lệ\n"_s + status + u"\n"_s);
    QCOMPARE(w.app.txt_proxy_list->toPlainText(), u"kept as it is"_s);
    QVERIFY(w.boxes.shown().empty());

    // Nothing chosen: nothing happens.
    w.app.list_import().choose_list_file = [] { return QString(); };
    w.click("list_open_button");
    QCOMPARE(w.app.var_status->text(), status);
}

void ListTabTest::a_dropped_file_is_added_data() {
    add_flag_rows("on_text_box", "on the tab page", "on the text box");
}

void ListTabTest::a_dropped_file_is_added() {
    QFETCH(bool, on_text_box);
    Window w;
    tab_area(w.app)->setCurrentWidget(w.app.tab_list);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.app.var_list_format->setCurrentText(QStringLiteral("username:password@host:port"));
    const QString path =
        write_file(w, u"list.txt"_s, encoded(u"u:p@1.2.3.4:80\nsocks5://5.6.7.8:81\n"_s, u"UTF-8"_s));
    paste(w, u"9.9.9.9:9"_s);

    drop_file(on_text_box ? w.app.txt_proxy_list->viewport() : w.app.tab_list, path);

    // The file is read once the drop has ended.
    QTRY_COMPARE(w.app.var_status->text(), u"[OK] Đã thêm 2 proxy mới."_s);
    QCOMPARE(w.cells(0), pasted_row(u"1.2.3.4"_s, u"80"_s, u"http"_s, u"u"_s, u"p"_s));
    QCOMPARE(w.cells(1), pasted_row(u"5.6.7.8"_s, u"81"_s, u"socks5"_s));
    QCOMPARE(w.app.txt_proxy_list->toPlainText(), u"9.9.9.9:9"_s);

    // Text dragged into the text box stays the text box's own; the page
    // takes files alone.
    QMimeData text;
    text.setText(u"1.1.1.1:1"_s);
    QDragEnterEvent into_box(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.app.txt_proxy_list->viewport(), &into_box);
    QVERIFY(into_box.isAccepted());
    QDragEnterEvent onto_page(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.app.tab_list, &onto_page);
    QVERIFY(!onto_page.isAccepted());
}

void ListTabTest::a_file_that_cannot_be_read_data() {
    QTest::addColumn<QByteArray>("bytes");  // nothing: no file
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("box");
    const QString secret = u"secret-pw"_s;
    QTest::newRow("no such file") << QByteArray() << u"[FAIL] Không đọc được file list.txt: không tìm thấy file"_s
                                  << u"Không đọc được file list.txt: không tìm thấy file"_s;
    QTest::newRow("another encoding")
        << QByteArray("1.2.3.4:80:user:secret-pw\xE9\n")
        << u"[FAIL] Không đọc được file list.txt: không phải văn bản UTF-8 hoặc UTF-16 có BOM"_s
        << u"Không đọc được file list.txt: không phải văn bản UTF-8 hoặc UTF-16 có BOM"_s;
    QTest::newRow("nothing but white space")
        << QByteArray("\xEF\xBB\xBF \r\n\t\n") << u"[FAIL] Danh sách proxy trống."_s
        << u"Không có proxy nào để thêm."_s;
}

void ListTabTest::a_file_that_cannot_be_read() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, status);
    QFETCH(QString, box);
    Window w;
    w.add_row(service_row(u"1"_s, u"127.0.0.1"_s, u"80"_s));
    QString path = to_qstring(korvane::path_to_utf8(w.dir.file("list.txt")));
    if (!bytes.isNull()) path = write_file(w, u"list.txt"_s, bytes);
    w.new_log();
    w.app.list_import().choose_list_file = [&] { return path; };

    w.click("list_open_button");

    QCOMPARE(w.app.var_status->text(), status);
    QCOMPARE(w.new_log(), status + u"\n"_s);
    QCOMPARE(w.boxes.shown().size(), 1u);
    QCOMPARE(w.boxes.shown()[0].title, u"Proxy list"_s);
    QCOMPARE(w.boxes.shown()[0].text, box);
    QCOMPARE(w.rows(), 1);
}

QTEST_MAIN(ListTabTest)
#include "list_tab_test.moc"
