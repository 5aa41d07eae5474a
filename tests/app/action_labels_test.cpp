// The action labels as things to click, and the bar's Use, Check and
// Rotate on the current row.

#include <QCursor>
#include <QImage>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "app/korvane_pc_app.h"
#include "app/settings/setting_keys.h"
#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;

namespace {

// A rotating row with a port that is not a whole number: every action
// fails at once, each with its own text.
QStringList failing_row() {
    return {u"12"_s,
            u"10.0.0.1"_s,
            u"x1"_s,
            u"http"_s,
            u"Rotate"_s,
            {},
            {},
            {},
            {},
            {},
            u"[Use]   [Rotate]   [Check]"_s};
}

// The middle of label `index` of `pieces` in a row's action cell.
QPoint label_centre(const KorvanePCApp& app, int row, int index, int pieces) {
    const QRect box = cell_box(app, row, ProxyTableModel::Actions);
    return {box.x() + box.width() * (2 * index + 1) / (2 * pieces), box.center().y()};
}

int call_lines(TestWindow& w) { return static_cast<int>(w.new_log().count(u"[CALL]"_s)); }

}  // namespace

class ActionLabelsTest : public QObject {
    Q_OBJECT

private slots:
    void a_label_shows_a_hand_and_is_drawn_pressed();
    void single_click_runs_a_label_once_data();
    void single_click_runs_a_label_once();
    void the_bar_runs_the_action_on_the_current_row_data();
    void the_bar_runs_the_action_on_the_current_row();
};

void ActionLabelsTest::a_label_shows_a_hand_and_is_drawn_pressed() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.add_row(failing_row());
    QWidget* viewport = w.app.tree->viewport();
    const QRect box = cell_box(w.app, 0, ProxyTableModel::Actions);
    const auto cell_image = [&] { return viewport->grab(box).toImage(); };

    QTest::mouseMove(viewport, cell_box(w.app, 0, ProxyTableModel::Ip).center());
    QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
    const QImage plain = cell_image();
    QTest::mouseMove(viewport, label_centre(w.app, 0, 2, 3));
    QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
    const QImage hovered = cell_image();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, label_centre(w.app, 0, 2, 3));
    const QImage pressed = cell_image();
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, label_centre(w.app, 0, 2, 3));
    QVERIFY(hovered != plain);
    QVERIFY(pressed != hovered);
    QVERIFY(pressed != plain);
    // A single click with the setting off only selects.
    QCOMPARE(w.status(), QString::fromUtf8("Sẵn sàng."));
}

void ActionLabelsTest::single_click_runs_a_label_once_data() {
    QTest::addColumn<int>("label");
    QTest::addColumn<QString>("status");
    QTest::newRow("Use") << 0
                         << QString::fromUtf8(
                                "[FAIL] Không set được System Proxy: port không phải số nguyên: \"x1\"");
    QTest::newRow("Rotate") << 1 << QString::fromUtf8("[FAIL] Rotate lỗi: port không phải số nguyên: \"x1\"");
    QTest::newRow("Check") << 2 << QString::fromUtf8("[FAIL] Check lỗi: port không phải số nguyên: \"x1\"");
}

void ActionLabelsTest::single_click_runs_a_label_once() {
    QFETCH(int, label);
    QFETCH(QString, status);
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.app.settings().set(korvane_pc::setting::kSingleClickActions, true);
    w.add_row(failing_row());
    QWidget* viewport = w.app.tree->viewport();
    w.new_log();

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, label_centre(w.app, 0, label, 3));
    QVERIFY(w.app.calls().wait_until_idle());
    QCOMPARE(w.status(), status);
    const int calls_of_one_click = call_lines(w);

    // A double-click is a click and then the double-click event in place
    // of the second press: the action runs once, not twice.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, label_centre(w.app, 0, label, 3));
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, label_centre(w.app, 0, label, 3));
    QVERIFY(w.app.calls().wait_until_idle());
    QCOMPARE(w.status(), status);
    QCOMPARE(call_lines(w), calls_of_one_click);
    QCOMPARE(static_cast<int>(QString::fromStdString(w.app_log()).count(status)), 2);
}

void ActionLabelsTest::the_bar_runs_the_action_on_the_current_row_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("label");
    QTest::newRow("Use") << u"use_current_button"_s << 0;
    QTest::newRow("Rotate") << u"rotate_current_button"_s << 1;
    QTest::newRow("Check") << u"check_current_button"_s << 2;
}

void ActionLabelsTest::the_bar_runs_the_action_on_the_current_row() {
    QFETCH(QString, button);
    QFETCH(int, label);
    ShownWindow by_label;
    ShownWindow by_bar;
    for (TestWindow* w : {static_cast<TestWindow*>(&by_label), static_cast<TestWindow*>(&by_bar)}) {
        w->add_row(manual_row(u"127.0.0.1"_s, u"1"_s));
        w->add_row(failing_row());
    }
    double_click_action(by_label.app, 1, label, 3);

    // Nothing current yet: the bar says what it needs.
    auto* bar_button = by_bar.root.findChild<QPushButton*>(button);
    QTest::mouseClick(bar_button, Qt::LeftButton);
    QCOMPARE(by_bar.status(), QString::fromUtf8("[INFO] Chọn một dòng trong bảng trước."));
    by_bar.app.tree->setCurrentIndex(shown_index(by_bar.app, 1, ProxyTableModel::Ip));
    QTest::mouseClick(bar_button, Qt::LeftButton);
    QVERIFY(by_bar.app.calls().wait_until_idle());
    QCOMPARE(by_bar.status(), by_label.status());
}

QTEST_MAIN(ActionLabelsTest)
#include "action_labels_test.moc"
