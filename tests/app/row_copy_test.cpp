// Copying rows: the context menu of a row and Ctrl+C in the real window, and
// the texts they put on the clipboard. Credentials reach the clipboard and
// nothing else.
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QtTest>

#include "list_formats/copy_text.h"
#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;
using Window = ShownWindow;

namespace {

QStringList row(const QString& ip, const QString& port, const QString& protocol, const QString& user,
                const QString& password) {
    return {u"12"_s,  ip,        port,      protocol,  u"Static"_s,         user,
            password, QString(), QString(), QString(), u"[Use]   [Check]"_s};
}

QPoint row_centre(const Window& w, int r) { return cell_box(w.app, r, ProxyTableModel::Ip).center(); }

// Asks for the context menu on a row as the mouse does, and gives the menu
// that opened.
QMenu* open_menu(Window& w, int r) {
    QWidget* viewport = w.app.tree->viewport();
    const QPoint at = row_centre(w, r);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* menu_action(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// Clicks one entry of the menu with the mouse.
void choose(QMenu* menu, const QString& text) {
    QAction* action = menu_action(menu, text);
    QVERIFY2(action != nullptr, qPrintable(text));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
}

QString clipboard() { return QGuiApplication::clipboard()->text(); }

void select_rows(Window& w, std::initializer_list<int> rows) {
    w.app.tree->clearSelection();
    for (const int r : rows) {
        w.app.tree->selectionModel()->select(shown_index(w.app, r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace

class RowCopyTest : public QObject {
    Q_OBJECT

private slots:
    void menu_copies_the_row_under_the_pointer_data();
    void menu_copies_the_row_under_the_pointer();
    void menu_without_credentials_cannot_copy_them();
    void menu_on_a_selected_row_copies_the_selection();
    void menu_from_the_keyboard_works_on_the_current_row();
    void ctrl_c_copies_rows_that_paste_back();
    void copying_shows_and_logs_nothing();
    void percent_encoding_data();
    void percent_encoding();
};

void RowCopyTest::menu_copies_the_row_under_the_pointer_data() {
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("copied");
    const QStringList plain = row(u"10.0.0.1"_s, u"8080"_s, u"http"_s, u"bob"_s, u"s3cret"_s);
    QTest::newRow("host:port") << plain << u"Copy host:port"_s << u"10.0.0.1:8080"_s;
    QTest::newRow("user:pass") << plain << u"Copy user:pass"_s << u"bob:s3cret"_s;
    QTest::newRow("URL") << plain << u"Copy dạng URL"_s << u"http://bob:s3cret@10.0.0.1:8080"_s;
    const QStringList special = row(u"proxy.example"_s, u"1080"_s, u"socks5"_s, u"a b@c"_s, u"p:w/é%"_s);
    QTest::newRow("URL encodes user and password")
        << special << u"Copy dạng URL"_s << u"socks5://a%20b%40c:p%3Aw%2F%C3%A9%25@proxy.example:1080"_s;
    QTest::newRow("user:pass as stored") << special << u"Copy user:pass"_s << u"a b@c:p:w/é%"_s;
    QTest::newRow("URL without user and password")
        << row(u"h.example"_s, u"443"_s, u"https"_s, QString(), QString()) << u"Copy dạng URL"_s
        << u"https://h.example:443"_s;
    QTest::newRow("URL with a user alone")
        << row(u"h"_s, u"1"_s, u"http"_s, u"bob"_s, QString()) << u"Copy dạng URL"_s << u"http://bob@h:1"_s;
    QTest::newRow("URL with a password alone")
        << row(u"h"_s, u"1"_s, u"http"_s, QString(), u"pw"_s) << u"Copy dạng URL"_s << u"http://:pw@h:1"_s;
    QTest::newRow("IPv6 address in brackets") << row(u"::1"_s, u"8080"_s, u"http"_s, QString(), QString())
                                              << u"Copy dạng URL"_s << u"http://[::1]:8080"_s;
    QTest::newRow("port 080 in its text form") << row(u"10.0.0.1"_s, u"080"_s, u"http"_s, QString(), QString())
                                               << u"Copy host:port"_s << u"10.0.0.1:80"_s;
    QTest::newRow("a password of digits keeps its zeros")
        << row(u"h"_s, u"1"_s, u"http"_s, u"007"_s, u"0042"_s) << u"Copy user:pass"_s << u"007:0042"_s;
    QTest::newRow("empty protocol reads http")
        << row(u"h"_s, u"1"_s, QString(), QString(), QString()) << u"Copy dạng URL"_s << u"http://h:1"_s;
}

void RowCopyTest::menu_copies_the_row_under_the_pointer() {
    QFETCH(QStringList, cells);
    QFETCH(QString, entry);
    QFETCH(QString, copied);
    Window w;
    w.add_row(row(u"192.0.2.1"_s, u"1"_s, u"http"_s, u"other"_s, u"other-pass"_s));
    w.add_row(cells);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    QGuiApplication::clipboard()->clear();

    QMenu* menu = open_menu(w, 1);
    QVERIFY(menu != nullptr);
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) entries << action->text();
    }
    QStringList wanted{u"Use	Enter"_s,    u"Rotate"_s,      u"Check"_s, u"Check các dòng đang chọn"_s,
                       u"Check qua proxy"_s, u"Dò giao thức"_s};
#ifndef _WIN32
    // Where Use cannot set a system proxy, the relay runs by hand.
    wanted << u"Chạy relay qua proxy này"_s;
#endif
    wanted << u"Xoay tự động mỗi ... phút"_s << u"Copy host:port:user:pass	Ctrl+C"_s << u"Copy host:port"_s
           << u"Copy user:pass"_s << u"Copy dạng URL"_s << u"Xuất..."_s << u"Chọn tất cả	Ctrl+A"_s
           << u"Tìm...	Ctrl+F"_s << u"Xoá khỏi danh sách	Del"_s << u"Xoá mọi proxy Die"_s;
    QCOMPARE(entries, wanted);
    choose(menu, entry);
    QCOMPARE(clipboard(), copied);
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    // The Pass column is still drawn masked.
    if (!cells[ProxyTableModel::Pwd].isEmpty()) {
        QCOMPARE(w.app.table().model()->index(1, ProxyTableModel::Pwd).data().toString(), u"****"_s);
    }
}

void RowCopyTest::menu_without_credentials_cannot_copy_them() {
    Window w;
    w.add_row(row(u"10.0.0.1"_s, u"80"_s, u"http"_s, QString(), QString()));
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    QMenu* menu = open_menu(w, 0);
    QVERIFY(menu != nullptr);
    QVERIFY(!menu_action(menu, u"Copy user:pass"_s)->isEnabled());
    QVERIFY(menu_action(menu, u"Copy host:port"_s)->isEnabled());
    menu->close();

    // Below the last row there is no row, and no menu.
    QWidget* viewport = w.app.tree->viewport();
    const QPoint below(row_centre(w, 0).x(), viewport->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, below, viewport->mapToGlobal(below));
    QApplication::sendEvent(viewport, &event);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
}

void RowCopyTest::menu_on_a_selected_row_copies_the_selection() {
    Window w;
    for (int i = 1; i <= 3; ++i) {
        w.add_row(row(u"10.0.0.%1"_s.arg(i), u"80%1"_s.arg(i), u"http"_s, u"u%1"_s.arg(i), u"p%1"_s.arg(i)));
    }
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    select_rows(w, {2, 0});

    choose(open_menu(w, 2), u"Copy dạng URL"_s);
    QCOMPARE(clipboard(), u"http://u1:p1@10.0.0.1:801\nhttp://u3:p3@10.0.0.3:803"_s);

    // On a row outside the selection the menu works on that row alone.
    choose(open_menu(w, 1), u"Copy user:pass"_s);
    QCOMPARE(clipboard(), u"u2:p2"_s);
}

void RowCopyTest::menu_from_the_keyboard_works_on_the_current_row() {
    Window w;
    w.add_row(row(u"10.0.0.1"_s, u"81"_s, u"http"_s, QString(), QString()));
    w.add_row(row(u"10.0.0.2"_s, u"82"_s, u"http"_s, QString(), QString()));
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.app.tree->setCurrentIndex(shown_index(w.app, 1, 0));
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), w.app.tree->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(w.app.tree, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    choose(menu, u"Copy host:port"_s);
    QCOMPARE(clipboard(), u"10.0.0.2:82"_s);
}

void RowCopyTest::ctrl_c_copies_rows_that_paste_back() {
    Window w;
    w.add_row(row(u"10.0.0.1"_s, u"0801"_s, u"http"_s, u"alice"_s, u"pw-1"_s));
    w.add_row(row(u"10.0.0.2"_s, u"802"_s, u"http"_s, QString(), QString()));
    w.add_row(row(u"h.example"_s, u"803"_s, u"socks5"_s, u"carol"_s, u"pw-3"_s));
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    select_rows(w, {2, 0, 1});
    w.app.tree->setFocus();
    // Even with the Pass cell current, the row is copied, not its mask.
    w.app.tree->selectionModel()->setCurrentIndex(shown_index(w.app, 0, ProxyTableModel::Pwd),
                                                  QItemSelectionModel::NoUpdate);

    QTest::keyClick(w.app.tree, Qt::Key_C, Qt::ControlModifier);
    const QString copied = clipboard();
    QCOMPARE(copied, u"10.0.0.1:801:alice:pw-1\n10.0.0.2:802\nh.example:803:carol:pw-3"_s);

    // Nothing selected: the clipboard is left alone.
    w.app.tree->clearSelection();
    QTest::keyClick(w.app.tree, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard(), copied);

    // Pasted into the List tab of an empty table, the lines give the rows back.
    w.click("clear_list_button");
    w.app.txt_proxy_list->setPlainText(copied);
    w.click("list_add_button");
    QCOMPARE(w.rows(), 3);
    const QStringList ips = {u"10.0.0.1"_s, u"10.0.0.2"_s, u"h.example"_s};
    const QStringList ports = {u"801"_s, u"802"_s, u"803"_s};
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(w.cells(r)[ProxyTableModel::Ip], ips[r]);
        QCOMPARE(w.cells(r)[ProxyTableModel::Port], ports[r]);
    }
}

void RowCopyTest::copying_shows_and_logs_nothing() {
    Window w;
    w.add_row(row(u"10.0.0.1"_s, u"80"_s, u"http"_s, u"user-name-secret"_s, u"password-secret"_s));
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.app.status_info("marker");
    w.new_log();
    StderrCapture stderr_capture;

    for (const QString& entry : {u"Copy host:port"_s, u"Copy user:pass"_s, u"Copy dạng URL"_s}) {
        choose(open_menu(w, 0), entry);
    }
    select_rows(w, {0});
    QTest::keyClick(w.app.tree, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard(), u"10.0.0.1:80:user-name-secret:password-secret"_s);

    QCOMPARE(w.new_log(), QString());
    QCOMPARE(stderr_capture.text(), std::string());
    QCOMPARE(w.app.var_status->text(), u"[INFO] marker"_s);
    QVERIFY(!w.app.var_status->toolTip().contains(u"secret"_s));
}

void RowCopyTest::percent_encoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("unreserved stay") << u"AZaz09-._~"_s << u"AZaz09-._~"_s;
    QTest::newRow("delimiters") << u":/?#[]@!$&'()*+,;="_s
                                << u"%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"_s;
    QTest::newRow("blank, percent, quote") << u" %\""_s << u"%20%25%22"_s;
    QTest::newRow("UTF-8 bytes") << u"é€"_s << u"%C3%A9%E2%82%AC"_s;
    QTest::newRow("control characters") << u"a\n\0"_s << u"a%0A%00"_s;
    QTest::newRow("empty") << QString() << QString();
}

void RowCopyTest::percent_encoding() {
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(to_qstring(korvane_pc::percent_encoded(to_utf8(text))), encoded);
}

QTEST_MAIN(RowCopyTest)
#include "row_copy_test.moc"
