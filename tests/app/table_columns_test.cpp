// The table's columns in the real window: shown and hidden from the heading
// row's menu, moved by dragging their headings with Actions always last,
// sharing the width, and kept with the sort order in korvane_pc.ini.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QtTest>

#include "app/table/proxy_table_delegate.h"
#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;

namespace {

// Plain ints, so QCOMPARE can set them against logicalIndex() and visualIndex() without the cast
// that the bare enum values need below.
constexpr int kActions = ProxyTableModel::Actions;
constexpr int kCount = ProxyTableModel::kColumnCount;

// Headings left to right, hidden ones left out.
QStringList shown_headings(const TestWindow& w) {
    // Walks visual places and maps each back to its logical column. A hidden section keeps its
    // place, so the loop has to cover all kCount places and skip, not stop.
    QStringList headings;
    for (int visual = 0; visual < kCount; ++visual) {
        const int column = w.headings()->logicalIndex(visual);
        if (!w.headings()->isSectionHidden(column)) {
            headings << w.app.table().model()->headerData(column, Qt::Horizontal).toString();
        }
    }
    return headings;
}

// Gives a point in the header viewport's coordinates. A section starting at x = 80 and 160 wide
// gives x = 160. The column must be shown, or there is no place to aim at.
QPoint heading_centre(const TestWindow& w, int column) {
    return {w.headings()->sectionViewportPosition(column) + w.headings()->sectionSize(column) / 2,
            w.headings()->height() / 2};
}

// A right-click on a heading through the window, as the mouse makes it.
QMenu* right_click_heading(TestWindow& w, int column) {
    // The click goes to the native window, so the point is first mapped from the header's viewport
    // to the root. The popup is read after the click returns, so the menu must open without
    // blocking. The result is null if no menu came up.
    const QPoint at = w.headings()->viewport()->mapTo(&w.root, heading_centre(w, column));
    QTest::mouseClick(w.root.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A failed check here returns from this helper only, so the failure is recorded while the calling
// test runs on to its next line.
void choose(QMenu* menu, const QString& text) {
    QVERIFY(menu != nullptr);
    for (QAction* action : menu->actions()) {
        if (action->text() != text) continue;
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        // Waits for the popup to go, so that the next right-click finds its own menu and not this
        // one. Callers fetch a new menu for each choice and do not reuse the pointer.
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        return;
    }
    // Reached only when no action had the text. The wanted text goes into the message, since the
    // calling line may hold two headings.
    QFAIL(qPrintable(u"no entry "_s + text));
}

// The table's width is shared out whole, Actions last and whole.
void check_fitted(const TestWindow& w) {
    // Retries while events run, because the widths may settle after the action that changed them.
    // Equal numbers mean neither a gap on the right nor a part that has to be scrolled to.
    QTRY_COMPARE(w.headings()->length(), w.app.tree->viewport()->width());
    QCOMPARE(w.headings()->logicalIndex(kCount - 1), kActions);
    QVERIFY(!w.headings()->isSectionHidden(kActions));
    // The lower bound comes from the tree's own font and the full labels, so the check holds under
    // fonts of different widths.
    QVERIFY(w.app.tree->columnWidth(kActions) >=
            korvane_pc::ProxyTableDelegate::actions_width_needed(w.app.tree->fontMetrics(),
                                                                 korvane_pc::ProxyTableDelegate::LabelForm::Full));
}

// Listed by visual place, not by logical column number. The menu test takes the first kCount - 1
// of them, which drops Actions.
const QStringList kDefaultHeadings = {u"Order ID"_s, u"IP"_s,      u"Port"_s,   u"Proto"_s,  u"Type"_s,
                                      u"User"_s,     u"Pass"_s,    u"Using"_s,  u"Live"_s,   u"Ping (ms)"_s,
                                      u"Exit IP"_s,  u"Checked"_s, u"Rotate"_s, u"Actions"_s};

}  // namespace

// Each slot builds its own window or program folder, so the slots share no state and can be run
// one at a time.
class TableColumnsTest : public QObject {
    Q_OBJECT

private slots:
    void heading_menu_hides_and_shows_columns();
    void actions_stays_last_and_neither_sorts_nor_moves();
    void spare_width_goes_to_the_columns_actions_keeps_its_own();
    void columns_and_sort_come_back_from_korvane_pc_ini();
    void damaged_settings_fall_back_to_the_defaults();
};

void TableColumnsTest::heading_menu_hides_and_shows_columns() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    // Wide enough that no empty result column gives its room away.
    w.root.resize(1600, w.root.height());
    // A window system may grant a new size later than it is asked for, so the test waits for the
    // width before it relies on it.
    QTRY_COMPARE(w.root.width(), 1600);
    w.add_row(service_row(u"1"_s, u"10.0.0.1"_s, u"80"_s));

    QMenu* menu = right_click_heading(w, ProxyTableModel::Port);
    QVERIFY(menu != nullptr);
    QStringList entries;
    // Separators are dropped from the list, while commands that cannot be ticked stay in it; only
    // the checkable entries are tested for their tick.
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        entries << action->text();
        // Every column is ticked; Actions is not offered.
        if (action->isCheckable()) QVERIFY(action->isChecked());
    }
    // After the column names come two commands: drop the sorting (back to the order of adding) and
    // restore the default columns.
    const QStringList expected = kDefaultHeadings.mid(0, kCount - 1) +
                                 QStringList{u"Bỏ sắp xếp (thứ tự thêm vào)"_s, u"Khôi phục cột mặc định"_s};
    QCOMPARE(entries, expected);
    choose(menu, u"Port"_s);
    QVERIFY(w.headings()->isSectionHidden(ProxyTableModel::Port));
    check_fitted(w);
    // The menu is opened from IP from here on, as Port is now hidden and has no heading left to
    // hit.
    choose(right_click_heading(w, ProxyTableModel::Ip), u"Exit IP"_s);
    QCOMPARE(shown_headings(w),
             (QStringList{u"Order ID"_s, u"IP"_s, u"Proto"_s, u"Type"_s, u"User"_s, u"Pass"_s, u"Using"_s,
                          u"Live"_s, u"Ping (ms)"_s, u"Checked"_s, u"Rotate"_s, u"Actions"_s}));
    check_fitted(w);

    menu = right_click_heading(w, ProxyTableModel::Ip);
    // A hidden column must still be offered, without its tick, or there would be no way to bring
    // it back one by one.
    for (const QAction* action : menu->actions()) {
        if (action->text() == u"Port"_s) QVERIFY(!action->isChecked());
    }
    choose(menu, u"Port"_s);
    QVERIFY(!w.headings()->isSectionHidden(ProxyTableModel::Port));
    // Exit IP is still hidden at this point, so the restore command has something to bring back.
    choose(right_click_heading(w, ProxyTableModel::Ip), u"Khôi phục cột mặc định"_s);
    QCOMPARE(shown_headings(w), kDefaultHeadings);
    check_fitted(w);
}

void TableColumnsTest::actions_stays_last_and_neither_sorts_nor_moves() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.add_row(service_row(u"1"_s, u"10.0.0.2"_s, u"80"_s));
    w.add_row(service_row(u"1"_s, u"10.0.0.1"_s, u"81"_s));
    // The header takes its mouse events on its viewport, so the drags are aimed there and use its
    // coordinates.
    QWidget* bar = w.headings()->viewport();

    // Port dragged to the far right lands before Actions.
    drag(bar, heading_centre(w, ProxyTableModel::Port), QPoint(bar->width() - 3, bar->height() / 2));
    // With 14 columns the last place is 13, so Port must stop at 12.
    QCOMPARE(w.headings()->visualIndex(ProxyTableModel::Port), kCount - 2);
    check_fitted(w);

    // Actions dragged to the left stays where it is; a click on it sorts
    // nothing.
    drag(bar, heading_centre(w, kActions), QPoint(5, bar->height() / 2));
    QCOMPARE(w.headings()->visualIndex(kActions), kCount - 1);
    click_heading(w.app, kActions);
    // The header uses -1 for "no section", so the click left no sort mark. The rows stay in the
    // order they were added; sorting by IP would have given 1, 0.
    QCOMPARE(w.headings()->sortIndicatorSection(), -1);
    QCOMPARE(shown_rows(w.app), (std::vector<int>{0, 1}));
    check_fitted(w);

    // IP dragged onto Actions' place: Actions stays last.
    drag(bar, heading_centre(w, ProxyTableModel::Ip), heading_centre(w, kActions));
    // Only the last place is checked. Where exactly IP ends up after such a drop is left open.
    QCOMPARE(w.headings()->logicalIndex(kCount - 1), kActions);
    check_fitted(w);
}

void TableColumnsTest::spare_width_goes_to_the_columns_actions_keeps_its_own() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    // The widths asked for, before the window's width shared them out.
    const int initial[kCount] = {80, 160, 70, 70, 80, 120, 120, 70, 70, 80, 260, 60, 110};
    // The second width adds 700 pixels. Actions must measure 260 at both, so the gain has to go to
    // the other columns.
    for (const int width : {1900, 2600}) {
        w.root.resize(width, w.root.height());
        QTRY_COMPARE(w.root.width(), width);
        check_fitted(w);
        QCOMPARE(w.app.tree->columnWidth(kActions), 260);
        for (int column = 0; column < kCount; ++column) {
            if (column != kActions) QVERIFY(w.app.tree->columnWidth(column) > initial[column]);
        }
    }
    // Every column but Actions hidden: Actions takes the whole width.
    for (int column = 0; column < kCount; ++column) {
        // Hides the sections on the header itself and not through the menu, so the sharing must
        // react to the header's own change.
        if (column != kActions) w.headings()->hideSection(column);
    }
    QTRY_COMPARE(w.app.tree->columnWidth(kActions), w.app.tree->viewport()->width());
}

void TableColumnsTest::columns_and_sort_come_back_from_korvane_pc_ini() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    // Wide enough that no empty result column gives its room away.
    w.root.resize(1560, w.root.height());
    QTRY_COMPARE(w.root.width(), 1560);
    // The ports run 802, 801, 800 while the addresses run 0, 1, 2, so sorting by port differs from
    // the order of adding.
    for (int i = 0; i < 3; ++i) w.add_row(service_row(u"1"_s, u"10.0.0.%1"_s.arg(i), u"80%1"_s.arg(2 - i)));
    QWidget* bar = w.headings()->viewport();
    choose(right_click_heading(w, ProxyTableModel::Ip), u"Ping (ms)"_s);
    drag(bar, heading_centre(w, ProxyTableModel::User), QPoint(3, bar->height() / 2));
    // The last pixel of the IP section lies in the grip between two headings, so a drag from it
    // resizes and does not move. It is worked out after User was moved, since that move shifts IP.
    const QPoint border(w.headings()->sectionViewportPosition(ProxyTableModel::Ip) +
                            w.headings()->sectionSize(ProxyTableModel::Ip) - 1,
                        bar->height() / 2);
    drag(bar, border, border + QPoint(30, 0));
    click_heading(w.app, ProxyTableModel::Port);
    // The first click sorts ascending, the second turns it to descending, which is what the file
    // must hold.
    click_heading(w.app, ProxyTableModel::Port);
    check_fitted(w);
    const QStringList headings = shown_headings(w);
    QCOMPARE(headings.first(), u"User"_s);
    QVERIFY(!headings.contains(u"Ping (ms)"_s));
    QList<int> widths;
    // Kept by logical column, so the later comparison does not depend on the visual order being
    // right.
    for (int column = 0; column < kCount; ++column) widths << w.headings()->sectionSize(column);

    // What the window keeps, written as the window's closing writes it, and
    // read by the next start.
    QVERIFY(w.app.settings().save());
    const QString ini = to_qstring(korvane::testing::read_file(w.dir.file("korvane_pc.ini")));
    // The column is stored by name, not by number.
    QVERIFY(ini.contains(u"sort_column=port"_s));
    QVERIFY(ini.contains(u"sort_order=descending"_s));

    QWidget root;
    // The first window is still open, so the second one can only find what save() wrote, not
    // anything written at closing.
    korvane_pc::KorvanePCApp again(&root);
    // The columns share the window's width, so the widths can only match if both windows are
    // equally wide.
    root.resize(w.root.size());
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QHeaderView* headings_again = again.tree->horizontalHeader();
    QTRY_COMPARE(headings_again->length(), again.tree->viewport()->width());
    QStringList shown_again;
    for (int visual = 0; visual < kCount; ++visual) {
        const int column = headings_again->logicalIndex(visual);
        if (!headings_again->isSectionHidden(column)) {
            shown_again << again.table().model()->headerData(column, Qt::Horizontal).toString();
        }
    }
    QCOMPARE(shown_again, headings);
    for (int column = 0; column < kCount; ++column) QCOMPARE(headings_again->sectionSize(column), widths[column]);
    QCOMPARE(headings_again->sortIndicatorSection(), int(ProxyTableModel::Port));
    QCOMPARE(headings_again->sortIndicatorOrder(), Qt::DescendingOrder);
    // The arrow in the heading and the sorting itself are separate states, so both are checked.
    QCOMPARE(again.table().sort_model()->sort_column(), int(ProxyTableModel::Port));
    // The status still reads "Ready", so reading the settings back raised no message.
    QCOMPARE(again.var_status->text(), QString::fromUtf8("Sẵn sàng."));
}

void TableColumnsTest::damaged_settings_fall_back_to_the_defaults() {
    korvane::testing::TempProgramDir dir;
    {
        // The inner block matters: QSettings writes its file at the latest when it is destroyed,
        // and that must happen before the app reads it.
        QSettings ini(to_qstring(dir.file("korvane_pc.ini").string()), QSettings::IniFormat);
        // Actions is asked for first, one name is unknown and port comes twice. What is left is a
        // single port, which takes place 0.
        ini.setValue(u"table/columns"_s, QStringList{u"actions"_s, u"nonsense"_s, u"port"_s, u"port"_s});
        // Of the three only ip may be hidden: Actions has to stay visible, and 42 is no column
        // name.
        ini.setValue(u"table/hidden_columns"_s, QStringList{u"actions"_s, u"ip"_s, u"42"_s});
        // Only order_id:95 can be used. The negative port width falls back to 70 and the oversized
        // user width to 120.
        ini.setValue(u"table/column_widths"_s,
                     QStringList{u"ip:abc"_s, u"port:-4"_s, u"user:99999"_s, u"order_id:95"_s, u":7"_s, u"x"_s});
        ini.setValue(u"table/sort_column"_s, u"actions"_s);
        ini.setValue(u"table/sort_order"_s, u"sideways"_s);
    }
    QWidget root;
    korvane_pc::KorvanePCApp app(&root);
    QHeaderView* headings = app.tree->horizontalHeader();
    // Port first, as asked; the rest in their places; Actions last, shown.
    QCOMPARE(headings->logicalIndex(0), int(ProxyTableModel::Port));
    // Columns the list did not name follow in their default order, so Order ID comes right after
    // Port.
    QCOMPARE(headings->logicalIndex(1), int(ProxyTableModel::OrderId));
    QCOMPARE(headings->logicalIndex(kCount - 1), kActions);
    QVERIFY(!headings->isSectionHidden(kActions));
    QVERIFY(headings->isSectionHidden(ProxyTableModel::Ip));
    // Before the window shares out its width: the widths asked for, or the
    // defaults for what made no sense.
    QCOMPARE(headings->sectionSize(ProxyTableModel::OrderId), 95);
    QCOMPARE(headings->sectionSize(ProxyTableModel::Port), 70);
    QCOMPARE(headings->sectionSize(ProxyTableModel::User), 120);
    // Actions cannot be sorted by, so the saved sort is dropped as a whole and the odd order word
    // does no harm.
    QCOMPARE(headings->sortIndicatorSection(), -1);
    QCOMPARE(app.table().sort_model()->sort_column(), -1);
}

// The class is declared in this source file, so its moc output has to be included after it for the
// slots to link.
QTEST_MAIN(TableColumnsTest)
#include "table_columns_test.moc"
