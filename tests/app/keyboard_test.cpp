// The window as a keyboard-only user meets it: key clicks only.

#include <map>
#include <set>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QtTest>

#include "app/korvane_pc_app.h"
#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;

namespace {

// The letter after a single "&", upper-cased; nothing without one.
QChar mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return text[i + 1].toUpper();
    }
    return {};
}

QWidget* focused() { return QApplication::focusWidget(); }

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(focused(), key, modifiers);
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void every_button_and_tab_has_its_own_letter_on_each_page();
    void alt_letters_reach_the_tabs_and_their_buttons();
    void tab_leaves_the_table_and_the_list_box();
    void tab_reaches_every_control_of_a_page_data();
    void tab_reaches_every_control_of_a_page();
    void esc_empties_the_filter_wherever_the_focus_is();
};

void KeyboardTest::every_button_and_tab_has_its_own_letter_on_each_page() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    QTabWidget* tabs = tab_area(w.app);
    // "Huỷ" beside the status line, shown while a call waits, counts too.
    auto* cancel = w.root.findChild<QPushButton*>(u"cancel_call_button"_s);
    QVERIFY(cancel != nullptr);
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        std::map<QChar, QString> taken;
        const auto take = [&](const QString& text) {
            const QChar letter = mnemonic(text);
            QVERIFY2(!letter.isNull(), qPrintable(u"no Alt letter: "_s + text));
            QVERIFY2(letter.unicode() < 128, qPrintable(u"a letter no keyboard types: "_s + text));
            const auto [at, added] = taken.emplace(letter, text);
            QVERIFY2(added, qPrintable(u"Alt+%1 for both \"%2\" and \"%3\""_s.arg(letter, at->second, text)));
        };
        for (int i = 0; i < tabs->count(); ++i) take(tabs->tabText(i));
        for (QPushButton* button : w.root.findChildren<QPushButton*>()) {
            if (button->isVisible() || button == cancel) take(button->text());
        }
        QVERIFY(taken.size() > static_cast<std::size_t>(tabs->count()) + 5);
    }
}

void KeyboardTest::alt_letters_reach_the_tabs_and_their_buttons() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    w.app.var_api_base->setFocus();
    QTabWidget* tabs = tab_area(w.app);
    press(Qt::Key_L, Qt::AltModifier);
    QCOMPARE(tabs->currentWidget(), w.app.tab_list);
    press(Qt::Key_M, Qt::AltModifier);
    QCOMPARE(tabs->currentWidget(), w.app.tab_manual);
    press(Qt::Key_T, Qt::AltModifier);
    QCOMPARE(tabs->currentWidget(), w.app.tab_token);
    w.add_row(manual_row(u"127.0.0.1"_s, u"8080"_s));
    // Clear list, from the Token tab's own letter.
    press(Qt::Key_R, Qt::AltModifier);
    // A button's letter clicks it as the mouse would, pressed a moment.
    QTRY_COMPARE(w.rows(), 0);
    QCOMPARE(w.status(), QString::fromUtf8("[INFO] Đã xoá toàn bộ danh sách proxy hiện tại."));
}

void KeyboardTest::tab_leaves_the_table_and_the_list_box() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    for (int i = 0; i < 3; ++i) w.add_row(manual_row(u"127.0.0.%1"_s.arg(i + 1), u"8080"_s));
    w.app.tree->setFocus();
    w.app.tree->setCurrentIndex(shown_index(w.app, 0, ProxyTableModel::Ip));
    // The arrows move within the table.
    press(Qt::Key_Down);
    QCOMPARE(w.app.tree->currentIndex().row(), 1);
    press(Qt::Key_Tab);
    QVERIFY(focused() != w.app.tree);
    w.app.tree->setFocus();
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(focused() != w.app.tree);

    tab_area(w.app)->setCurrentWidget(w.app.tab_list);
    w.app.txt_proxy_list->setFocus();
    QTest::keyClicks(w.app.txt_proxy_list, u"1.2.3.4:80"_s);
    press(Qt::Key_Tab);
    QVERIFY(focused() != w.app.txt_proxy_list);
    QCOMPARE(w.app.txt_proxy_list->toPlainText(), u"1.2.3.4:80"_s);
}

void KeyboardTest::tab_reaches_every_control_of_a_page_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("controls");
    const QStringList common = {u"filter_text"_s, u"tree"_s, u"check_all_button"_s, u"export_button"_s,
                                u"use_current_button"_s};
    QTest::newRow("Token") << 0
                           << (QStringList{u"var_api_base"_s, u"var_api_token"_s, u"var_order_id"_s,
                                           u"var_cookie"_s, u"save_config_button"_s, u"load_list_button"_s,
                                           u"clear_list_button"_s, u"disable_proxy_button"_s} +
                               common);
    QTest::newRow("Manual") << 1
                            << (QStringList{u"manual_host"_s, u"manual_port"_s, u"manual_pass"_s,
                                            u"manual_use_button"_s, u"manual_disable_button"_s} +
                                common);
    QTest::newRow("List") << 2
                          << (QStringList{u"list_text"_s, u"list_add_button"_s, u"list_open_button"_s} + common);
}

void KeyboardTest::tab_reaches_every_control_of_a_page() {
    QFETCH(int, page);
    QFETCH(QStringList, controls);
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    w.add_row(manual_row(u"127.0.0.1"_s, u"8080"_s));
    tab_area(w.app)->setCurrentIndex(page);
    tab_area(w.app)->tabBar()->setFocus();
    std::set<QString> reached;
    QWidget* start = focused();
    for (int i = 0; i < 200; ++i) {
        press(Qt::Key_Tab);
        // A line edit's clear button and the like speak for their owner.
        for (QWidget* at = focused(); at != nullptr; at = at->parentWidget()) reached.insert(at->objectName());
        if (focused() == start) break;
    }
    for (const QString& control : controls) {
        QVERIFY2(reached.count(control) == 1, qPrintable(u"Tab never reaches "_s + control));
    }
}

void KeyboardTest::esc_empties_the_filter_wherever_the_focus_is() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    w.app.table().filter_text()->setText(u"127"_s);
    w.app.var_api_token->setFocus();
    press(Qt::Key_Escape);
    QCOMPARE(w.app.table().filter_text()->text(), QString());
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
