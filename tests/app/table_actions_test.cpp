// Removing rows and reaching every row action from a menu or the keyboard,
// in the real window with real clicks and keys, on a sorted table: the menu
// runs what the double-click on a label runs, on the row under the pointer.
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;

namespace {

constexpr int kIp = ProxyTableModel::Ip;
constexpr int kPort = ProxyTableModel::Port;
constexpr int kLive = ProxyTableModel::Live;

QStringList ips(const TestWindow& w) {
    QStringList all;
    for (int row = 0; row < w.rows(); ++row) all << w.cells(row)[kIp];
    return all;
}

// A click on a row as a user makes it, with the given keys held.
void click_row(TestWindow& w, int row, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QTest::mouseClick(w.app.tree->viewport(), Qt::LeftButton, keys, cell_box(w.app, row, kIp).center());
}

// A right-click on a row through the window, as the mouse makes it: the
// press selects the row as the platform does and asks for the menu.
QMenu* right_click_row(TestWindow& w, int row) {
    QWidget* viewport = w.app.tree->viewport();
    const QPoint at = viewport->mapTo(&w.root, cell_box(w.app, row, kIp).center());
    QTest::mouseClick(w.root.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* entry(QMenu* menu, const char* name) {
    return menu != nullptr ? menu->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
}

// Clicks one entry of the menu with the mouse.
void choose(QMenu* menu, const char* name) {
    QAction* action = entry(menu, name);
    QVERIFY2(action != nullptr, name);
    QVERIFY2(action->isEnabled(), name);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
}

// Rows whose actions end at once, before anything is sent or switched: the
// port is no number, and each row's own text tells which row failed.
// Service rows (order id 12), all but the last rotating.
void add_rows_that_fail_at_once(TestWindow& w) {
    for (const char* ip : {"10.0.0.1", "10.0.0.3", "10.0.0.2"}) {
        const QString address = to_qstring(ip);
        w.add_row({u"12"_s, address, u"x"_s + address.right(1), u"http"_s, u"Rotate"_s, QString(), QString(),
                   QString(), QString(), QString(), u"[Use]   [Rotate]   [Check]"_s});
    }
    w.add_row(service_row(u"12"_s, u"10.0.0.4"_s, u"x4"_s));
}

}  // namespace

class TableActionsTest : public QObject {
    Q_OBJECT

private slots:
    void delete_removes_the_selected_rows_and_tells_of_the_row_in_use();
    void remove_die_takes_every_dead_row_shown_or_not();
    void menu_actions_run_what_the_double_click_runs_data();
    void menu_actions_run_what_the_double_click_runs();
    void menu_shows_its_keys_and_offers_rotate_on_rotating_rows_only();
    void menu_removes_the_selection_or_the_row_alone();
    void enter_uses_the_current_row();
};

void TableActionsTest::delete_removes_the_selected_rows_and_tells_of_the_row_in_use() {
    auto platform = windows();
    ShownWindow w(platform);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    for (int i = 1; i <= 5; ++i) w.add_row(manual_row(u"127.0.0.%1"_s.arg(i), u"800%1"_s.arg(i)));
    click_heading(w.app, kPort);
    click_heading(w.app, kPort);
    double_click_action(w.app, 1, 0, 2);
    QCOMPARE(w.status(), u"[OK] Dùng proxy 127.0.0.2:8002"_s);
    const QString server = proxy_server(*platform);

    // Nothing selected: Delete removes nothing.
    w.app.tree->clearSelection();
    w.app.tree->setFocus();
    QTest::keyClick(w.app.tree, Qt::Key_Delete);
    QCOMPARE(w.rows(), 5);

    click_row(w, 1);
    click_row(w, 3, Qt::ControlModifier);
    QTest::keyClick(w.app.tree, Qt::Key_Delete);
    QCOMPARE(ips(w), (QStringList{u"127.0.0.1"_s, u"127.0.0.3"_s, u"127.0.0.5"_s}));
    QCOMPARE(w.status(),
             u"[OK] Đã xoá 2 proxy. Proxy đang dùng cũng bị xoá: System Proxy vẫn trỏ tới "
             u"127.0.0.2:8002 (Disable Proxy để tắt)."_s);
    // The system proxy stays as it was.
    QCOMPARE(proxy_server(*platform), server);
    QCOMPARE(w.app.table().filter_count()->text(), u"3/3 proxy"_s);

    click_row(w, 0);
    QTest::keyClick(w.app.tree, Qt::Key_Delete);
    QCOMPARE(ips(w), (QStringList{u"127.0.0.3"_s, u"127.0.0.5"_s}));
    QCOMPARE(w.status(), u"[OK] Đã xoá 1 proxy."_s);
    QVERIFY(w.new_log().contains(u"[OK] Đã xoá 1 proxy."_s));
}

void TableActionsTest::remove_die_takes_every_dead_row_shown_or_not() {
    auto platform = windows();
    ShownWindow w(platform);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    const QStringList lives = {u"Die"_s, u"Live"_s, u"Die"_s, QString(), u"Die"_s};
    for (int i = 0; i < lives.size(); ++i) {
        QStringList row = manual_row(u"127.0.0.%1"_s.arg(i), u"900%1"_s.arg(i));
        row[kLive] = lives[i];
        w.add_row(row);
    }
    w.app.handle_use(w.iid(2), *w.app._row_info(w.iid(2)));
    // Only live rows shown: the dead ones go all the same.
    w.app.table().filter_live()->setCurrentIndex(1);
    QCOMPARE(w.app.table().sort_model()->rowCount(), 1);

    w.click("remove_dead_button");
    QCOMPARE(ips(w), (QStringList{u"127.0.0.1"_s, u"127.0.0.3"_s}));
    QCOMPARE(w.status(),
             u"[OK] Đã xoá 3 proxy Die. Proxy đang dùng cũng bị xoá: System Proxy vẫn trỏ tới "
             u"127.0.0.2:9002 (Disable Proxy để tắt)."_s);
    QCOMPARE(w.app.table().filter_count()->text(), u"1/2 proxy"_s);

    w.click("remove_dead_button");
    QCOMPARE(w.rows(), 2);
    QCOMPARE(w.status(), u"[INFO] Không có proxy Die nào để xoá."_s);
}

void TableActionsTest::menu_actions_run_what_the_double_click_runs_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("label");
    QTest::addColumn<int>("cell");  // the cell the action writes, -1: none
    QTest::newRow("Use") << u"menu_use"_s << 0 << -1;
    QTest::newRow("Rotate") << u"menu_rotate"_s << 1 << int(ProxyTableModel::Rotate);
    QTest::newRow("Check") << u"menu_check"_s << 2 << -1;
}

void TableActionsTest::menu_actions_run_what_the_double_click_runs() {
    QFETCH(QString, entry);
    QFETCH(int, label);
    QFETCH(int, cell);
    StderrCapture traces;
    // The same rows in two windows, sorted so that no row is shown where
    // it was added: one takes the double-click, the other the menu.
    ShownWindow clicked;
    ShownWindow menu_window;
    for (TestWindow* w : {static_cast<TestWindow*>(&clicked), static_cast<TestWindow*>(&menu_window)}) {
        QVERIFY(QTest::qWaitForWindowExposed(&w->root));
        add_rows_that_fail_at_once(*w);
        click_heading(w->app, kIp);
        click_heading(w->app, kIp);
        QCOMPARE(shown_rows(w->app), (std::vector<int>{3, 1, 2, 0}));
    }

    // Model row 0, shown last.
    double_click_action(clicked.app, 0, label, 3);
    choose(right_click_row(menu_window, 0), entry.toLatin1().constData());
    QVERIFY(menu_window.app.calls().wait_until_idle());

    QVERIFY2(clicked.status().startsWith(u"[FAIL]"_s) && clicked.status().contains(u"\"x1\""_s),
             qPrintable(clicked.status()));
    QCOMPARE(menu_window.status(), clicked.status());
    for (int row = 0; row < menu_window.rows(); ++row) {
        QCOMPARE(menu_window.cells(row), clicked.cells(row));
        if (cell >= 0) QCOMPARE(menu_window.cells(row)[cell].isEmpty(), row != 0);
    }
}

void TableActionsTest::menu_shows_its_keys_and_offers_rotate_on_rotating_rows_only() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    add_rows_that_fail_at_once(w);
    QMenu* menu = right_click_row(w, 0);
    QVERIFY(menu != nullptr);
    QCOMPARE(entry(menu, "menu_use")->text(), u"Use\tEnter"_s);
    QCOMPARE(entry(menu, "menu_copy")->text(), u"Copy host:port:user:pass\tCtrl+C"_s);
    QCOMPARE(entry(menu, "menu_select_all")->text(), u"Chọn tất cả\tCtrl+A"_s);
    QCOMPARE(entry(menu, "menu_find")->text(), u"Tìm...\tCtrl+F"_s);
    QCOMPARE(entry(menu, "menu_remove")->text(), u"Xoá khỏi danh sách\tDel"_s);
    QVERIFY(entry(menu, "menu_rotate")->isEnabled());
    menu->close();
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);

    menu = right_click_row(w, 3);
    QVERIFY(!entry(menu, "menu_rotate")->isEnabled());
    QVERIFY(entry(menu, "menu_use")->isEnabled() && entry(menu, "menu_check")->isEnabled());

    // Select all and Find, from the menu.
    choose(menu, "menu_select_all");
    QCOMPARE(w.app.tree->selectionModel()->selectedRows().size(), 4);
    choose(right_click_row(w, 1), "menu_find");
    QVERIFY(w.app.table().filter_text()->hasFocus());
}

void TableActionsTest::menu_removes_the_selection_or_the_row_alone() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    for (int i = 1; i <= 5; ++i) w.add_row(manual_row(u"127.0.0.%1"_s.arg(i), u"800%1"_s.arg(i)));
    click_heading(w.app, kPort);
    click_heading(w.app, kPort);

    // On a selected row: the whole selection.
    click_row(w, 4);
    click_row(w, 1, Qt::ControlModifier);
    choose(right_click_row(w, 1), "menu_remove");
    QCOMPARE(ips(w), (QStringList{u"127.0.0.1"_s, u"127.0.0.3"_s, u"127.0.0.4"_s}));
    QCOMPARE(w.status(), u"[OK] Đã xoá 2 proxy."_s);

    // On a row outside the selection: the right-click selects it alone.
    click_row(w, 0);
    choose(right_click_row(w, 2), "menu_remove");
    QCOMPARE(ips(w), (QStringList{u"127.0.0.1"_s, u"127.0.0.3"_s}));
    QCOMPARE(w.status(), u"[OK] Đã xoá 1 proxy."_s);
}

void TableActionsTest::enter_uses_the_current_row() {
    auto platform = windows();
    ShownWindow w(platform);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    for (int i = 1; i <= 3; ++i) w.add_row(manual_row(u"127.0.0.%1"_s.arg(i), u"800%1"_s.arg(i)));
    click_heading(w.app, kPort);
    click_heading(w.app, kPort);

    click_row(w, 0);
    QTest::keyClick(w.app.tree, Qt::Key_Return);
    QCOMPARE(w.status(), u"[OK] Dùng proxy 127.0.0.1:8001"_s);
    QVERIFY(w.marked(0));
    // The keyboard moves the current row down the sorted table.
    QTest::keyClick(w.app.tree, Qt::Key_Up);
    QTest::keyClick(w.app.tree, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(w.status(), u"[OK] Dùng proxy 127.0.0.2:8002"_s);
    QCOMPARE(proxy_server(*platform), u"http=127.0.0.2:8002;https=127.0.0.2:8002"_s);
    QVERIFY(w.marked(1) && !w.marked(0));
}

QTEST_MAIN(TableActionsTest)
#include "table_actions_test.moc"
