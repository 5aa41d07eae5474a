// Sorting and filtering the proxy table in the real window: clicks on the
// headings, text typed into the search box, the Live choice; rows added,
// removed and changed while sorted and filtered; the double-click, Use and
// the Manual tab acting on rows by what they are, not where they are shown.
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <random>

#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;
using korvane_pc::LiveFilter;
using korvane_pc::ProxySortFilterModel;
using korvane_pc::RowFilter;

namespace {

// Held as plain ints because they serve both as positions in a row's cell list and as heading
// sections to click.
constexpr int kOrderId = ProxyTableModel::OrderId;
constexpr int kIp = ProxyTableModel::Ip;
constexpr int kPort = ProxyTableModel::Port;
constexpr int kLive = ProxyTableModel::Live;

// The place in the list is the place on screen and the value is the row's number in the model, so
// {1, 2, 0} means that the row added second is shown first. The copy into a QList gives QCOMPARE
// the same type as the expected lists.
QList<int> shown(const KorvanePCApp& app) {
    QList<int> rows;
    for (const int row : shown_rows(app)) rows << row;
    return rows;
}

// Rows that differ only in one column.
void add_rows_differing_in(TestWindow& w, int column, const QStringList& cells) {
    // In a window that starts empty, cell i lands in model row i, so expected orders can be
    // written as positions in the cell list.
    for (int i = 0; i < cells.size(); ++i) {
        QStringList row = service_row(u"10001"_s, u"10.1.1.%1"_s.arg(i), u"8080"_s);
        row[column] = cells[i];
        w.add_row(row);
    }
}

// Types into the search box key by key; a letter that no key of QTest
// names arrives as the text of a key event, as from a keyboard layout.
void type_filter(TestWindow& w, const QString& text) {
    QLineEdit* box = w.app.table().filter_text();
    box->setFocus();
    // Selecting everything and pressing Backspace empties the box first, so the new text replaces
    // the old. With an empty text this is all that happens, which is how a test takes the filter
    // away.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    for (const QChar c : text) {
        // The char form of keyClick can carry plain ASCII, while Đ (U+0110) does not even fit
        // Latin-1 and would be lost in toLatin1(). For "ĐỨC" the first two letters therefore go as
        // events and the C as a key click.
        if (c.unicode() < 0x80) {
            QTest::keyClick(box, c.toLatin1());
            continue;
        }
        // sendEvent delivers before it returns and does not take ownership, so both events can
        // live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
    }
}

// Chooses in the Live drop-down with the keyboard, as a user may.
void choose_live(TestWindow& w, int choice) {
    QComboBox* box = w.app.table().filter_live();
    box->setFocus();
    // Home goes to the first entry, so the number of Down presses equals the choice whatever was
    // chosen before: 2 means Home, Down, Down.
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < choice; ++i) QTest::keyClick(box, Qt::Key_Down);
    // On failure QCOMPARE returns from this helper and not from the test that called it. The test
    // is marked as failed but goes on with the wrong choice.
    QCOMPARE(box->currentIndex(), choice);
}

// What a sort and filter made afresh shows: what the table shows after any
// run of changes must be the same.
QList<int> shown_afresh(KorvanePCApp& app) {
    // Built over the same source model, so it reads the very rows the table has, but works out its
    // own order without any history of earlier changes.
    ProxySortFilterModel fresh(app.table().model());
    fresh.set_filter(app.table().sort_model()->filter());
    fresh.sort(app.table().sort_model()->sort_column(), app.table().sort_model()->sort_order());
    QList<int> rows;
    for (int row = 0; row < fresh.rowCount(); ++row) rows << fresh.model_row(row);
    return rows;
}

}  // namespace

// Qt Test runs the private slots one by one. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once for each data row. The class has no fields:
// every test builds its own window, so none depends on what another left behind.
class ProxySortFilterTest : public QObject {
    Q_OBJECT

private slots:
    void heading_clicks_sort_each_kind_of_column_data();
    void heading_clicks_sort_each_kind_of_column();
    void rows_added_while_sorted_take_their_places();
    void double_click_acts_on_the_row_under_the_pointer();
    void manual_tab_writes_the_first_row_added_while_sorted();
    void filter_text_and_live_choice_show_their_rows_data();
    void filter_text_and_live_choice_show_their_rows();
    void ctrl_f_finds_and_esc_clears();
    void results_streaming_in_resort_a_moment_later_keeping_the_selection();
    void any_run_of_changes_shows_what_a_fresh_sort_shows();
};

// Column names and types must match the QFETCH calls in the test, and each newRow must stream its
// values in the order the columns are added. In the first case 3 comes before the two 20s, then
// the two spellings of manual, then the empty cell. Descending is not the plain reverse: rows 0
// and 4 stay in that order and row 2 stays last.
void ProxySortFilterTest::heading_clicks_sort_each_kind_of_column_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QList<int>>("ascending");
    QTest::addColumn<QList<int>>("descending");
    // Numbers by value, then texts, empties last both ways; ties keep the
    // order the rows were added in, both ways.
    QTest::newRow("order id: numbers, texts, empty, ties")
        << kOrderId << QStringList{u"20"_s, u"MANUAL"_s, u""_s, u"3"_s, u"20"_s, u"manual"_s}
        << QList<int>{3, 0, 4, 1, 5, 2} << QList<int>{1, 5, 0, 4, 3, 2};
    // Ascending reads 80, 81, 443, 8080, x, blank. Compared as text, 8080 would come before 81.
    QTest::newRow("port: 080 is 80, a blank cell is empty")
        << kPort << QStringList{u"8080"_s, u"080"_s, u"443"_s, u" "_s, u"x"_s, u"81"_s}
        << QList<int>{1, 5, 2, 0, 4, 3} << QList<int>{4, 0, 2, 5, 1, 3};
    QTest::newRow("address: digits by value, letter case aside")
        << kIp << QStringList{u"10.0.0.10"_s, u"10.0.0.9"_s, u"b.example"_s, u""_s, u"A.example"_s, u"10.0.0.9"_s}
        << QList<int>{1, 5, 0, 4, 2, 3} << QList<int>{2, 4, 0, 1, 5, 3};
    // An and an tie, as do Đức and đức, so each pair keeps its added order in both directions,
    // with Bình between the pairs.
    QTest::newRow("user: Vietnamese letters, either case")
        << int(ProxyTableModel::User) << QStringList{u"Đức"_s, u"an"_s, u""_s, u"Bình"_s, u"đức"_s, u"An"_s}
        << QList<int>{1, 5, 3, 0, 4, 2} << QList<int>{0, 4, 3, 1, 5, 2};
    // Both directions give the same list: the four filled cells tie with one another and the two
    // empty ones follow. Placing aa before zz would let the order tell something about passwords
    // the table hides.
    QTest::newRow("password: shown masked, so only there or not")
        << int(ProxyTableModel::Pwd) << QStringList{u"zz"_s, u""_s, u"aa"_s, u"mm"_s, u""_s, u"bb"_s}
        << QList<int>{0, 2, 3, 5, 1, 4} << QList<int>{0, 2, 3, 5, 1, 4};
    // The three spellings of http keep the order 0, 1, 3 even when descending, where reversing the
    // ascending list would give 3, 1, 0.
    QTest::newRow("protocol: ties in either direction")
        << int(ProxyTableModel::Protocol)
        << QStringList{u"http"_s, u"HTTP"_s, u"socks5"_s, u"http"_s, u"https"_s, u""_s}
        << QList<int>{0, 1, 3, 4, 2, 5} << QList<int>{2, 4, 0, 1, 3, 5};
    QTest::newRow("live") << kLive << QStringList{u"Live"_s, u"Die"_s, u""_s, u"Live"_s, u"Die"_s, u""_s}
                          << QList<int>{1, 4, 0, 3, 2, 5} << QList<int>{0, 3, 1, 4, 2, 5};
}

void ProxySortFilterTest::heading_clicks_sort_each_kind_of_column() {
    QFETCH(int, column);
    QFETCH(QStringList, cells);
    QFETCH(QList<int>, ascending);
    QFETCH(QList<int>, descending);
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    add_rows_differing_in(w, column, cells);
    // Fixed at six rows, so each data row above must bring exactly six cells.
    const QList<int> added = {0, 1, 2, 3, 4, 5};
    QCOMPARE(shown(w.app), added);
    // Copies of the cells by row id, taken before the first click, to compare with after the
    // sorts.
    std::vector<Cells> before(static_cast<std::size_t>(w.rows()));
    for (int row = 0; row < w.rows(); ++row)
        before[static_cast<std::size_t>(row)] = *w.app.table().model()->read_cells(w.iid(row));

    // The first click on a heading sorts ascending and the second turns it round. The arrow is
    // checked along with the rows, since the two could disagree.
    click_heading(w.app, column);
    QCOMPARE(shown(w.app), ascending);
    QCOMPARE(w.headings()->sortIndicatorSection(), column);
    QCOMPARE(w.headings()->sortIndicatorOrder(), Qt::AscendingOrder);
    click_heading(w.app, column);
    QCOMPARE(shown(w.app), descending);
    QCOMPARE(w.headings()->sortIndicatorOrder(), Qt::DescendingOrder);

    // The Actions heading sorts nothing and leaves the arrow where it was.
    click_heading(w.app, ProxyTableModel::Actions);
    QCOMPARE(shown(w.app), descending);
    QCOMPARE(w.headings()->sortIndicatorSection(), column);

    // Sorting never touches the rows.
    for (int row = 0; row < w.rows(); ++row)
        QCOMPARE(*w.app.table().model()->read_cells(w.iid(row)), before[static_cast<std::size_t>(row)]);
}

void ProxySortFilterTest::rows_added_while_sorted_take_their_places() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.add_row(service_row(u"1"_s, u"10.0.0.1"_s, u"8080"_s));
    w.add_row(service_row(u"1"_s, u"10.0.0.2"_s, u"443"_s));
    w.add_row(service_row(u"1"_s, u"10.0.0.3"_s, u"3128"_s));
    click_heading(w.app, kPort);
    // By value: 443 (row 1), 3128 (row 2), 8080 (row 0).
    QCOMPARE(shown(w.app), (QList<int>{1, 2, 0}));

    // Pasted on the List tab: each new row in its place; 8080 after the
    // 8080 already there, which was added first.
    w.app.txt_proxy_list->setPlainText(u"10.0.0.4:8080\n10.0.0.5:80\n10.0.0.6:5000"_s);
    w.click("list_add_button");
    QCOMPARE(w.rows(), 6);
    // The pasted lines became rows 3, 4 and 5 with ports 8080, 80 and 5000. The order is thus 80,
    // 443, 3128, 5000, 8080, 8080, and the older row 0 comes before row 3.
    QCOMPARE(shown(w.app), (QList<int>{4, 1, 2, 5, 0, 3}));

    // Emptied and filled again, as a load does: sorted all the same, and
    // the arrow still on Port.
    w.click("clear_list_button");
    QCOMPARE(shown(w.app), QList<int>{});
    w.app.txt_proxy_list->setPlainText(u"10.0.0.7:9\n10.0.0.8:7\n10.0.0.9:8"_s);
    w.click("list_add_button");
    // Model rows count from 0 again after clearing: ports 9, 7 and 8 are rows 0, 1 and 2.
    QCOMPARE(shown(w.app), (QList<int>{1, 2, 0}));
    QCOMPARE(w.headings()->sortIndicatorSection(), kPort);
}

void ProxySortFilterTest::double_click_acts_on_the_row_under_the_pointer() {
    auto platform = windows();
    // The window works on this platform object and the test keeps hold of it, so it can read back
    // which system proxy was set.
    ShownWindow w(platform);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.add_row(manual_row(u"127.0.0.3"_s, u"8003"_s));
    w.add_row(manual_row(u"192.0.2.1"_s, u"8001"_s));
    w.add_row(manual_row(u"127.0.0.10"_s, u"8010"_s));
    w.add_row(manual_row(u"127.0.0.2"_s, u"x"_s));
    // Two clicks give descending addresses: rows 1, 2, 0, 3. The text typed next hides row 1, so
    // every remaining row is shown at a place that differs from its model number, except none at a
    // place that matches by chance.
    click_heading(w.app, kIp);
    click_heading(w.app, kIp);
    type_filter(w, u"127.0.0"_s);
    // Shown: 127.0.0.10, 127.0.0.3, 127.0.0.2; the model holds them as added.
    QCOMPARE(shown(w.app), (QList<int>{2, 0, 3}));

    double_click_action(w.app, 2, 0, 2);
    QCOMPARE(w.status(), u"[OK] Dùng proxy 127.0.0.10:8010"_s);
    QCOMPARE(proxy_server(*platform), u"http=127.0.0.10:8010;https=127.0.0.10:8010"_s);
    QVERIFY(w.marked(2));
    QVERIFY(!w.marked(0) && !w.marked(1) && !w.marked(3));
    // The mark is drawn on the row shown first.
    QVERIFY(w.app.table().sort_model()->index(0, 0).data(ProxyTableModel::UsingRole).toBool());

    // Row 3 is shown at place 2. Its port x is refused as invalid, so the outcome is Die, and the
    // loop below makes sure that no other row received it.
    double_click_action(w.app, 3, 1, 2);
    QCOMPARE(w.status(), u"[FAIL] Proxy 127.0.0.2:x => DIE (port không hợp lệ)."_s);
    QCOMPARE(w.cell(w.iid(3), kLive), std::string("Die"));
    for (const int other : {0, 1, 2}) QCOMPARE(w.cell(w.iid(other), kLive), std::string());
}

void ProxySortFilterTest::manual_tab_writes_the_first_row_added_while_sorted() {
    auto platform = windows();
    ShownWindow w(platform);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.app.txt_proxy_list->setPlainText(u"10.0.0.1:81\n10.0.0.2:82\n10.0.0.3:83"_s);
    w.click("list_add_button");
    click_heading(w.app, kPort);
    click_heading(w.app, kPort);
    // Ports 83, 82, 81: the row added first is now shown last, so writing to the top row on screen
    // would show up as a change in row 2.
    QCOMPARE(shown(w.app), (QList<int>{2, 1, 0}));

    w.app.var_m_host->setText(u"10.9.9.9"_s);
    w.app.var_m_port->setText(u"99"_s);
    // Watches the sorted model rather than the table's own, because a re-sort is announced there
    // as a layout change. The spy's wait() counts just the signals that arrive while it waits, so
    // the move has to come after the click has returned.
    QSignalSpy moved(w.app.table().sort_model(), &QAbstractItemModel::layoutChanged);
    w.click("manual_use_button");
    QCOMPARE(w.status(), u"[OK] Manual: set http 10.9.9.9:99 làm System Proxy."_s);
    // The first row added took the proxy, wherever it was shown...
    QCOMPARE(w.cells(0)[kIp], u"10.9.9.9"_s);
    QCOMPARE(w.cells(2)[kIp], u"10.0.0.3"_s);
    QVERIFY(w.marked(0));
    // ...and then moves to its sorted place.
    QVERIFY(moved.wait(60000));
    // The ports are now 99, 82 and 83 in rows 0, 1 and 2, so descending gives 99, 83, 82.
    QCOMPARE(shown(w.app), (QList<int>{0, 2, 1}));
}

void ProxySortFilterTest::filter_text_and_live_choice_show_their_rows_data() {
    QTest::addColumn<QString>("text");
    // The number is the entry's position in the Live drop-down, as choose_live() counts it.
    QTest::addColumn<int>("choice");  // All, Live, Die, not checked
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("nothing typed") << QString() << 0 << QList<int>{0, 1, 2, 3};
    QTest::newRow("part of an address") << u"10.0"_s << 0 << QList<int>{0, 3};
    QTest::newRow("user, another letter case") << u"BOB"_s << 0 << QList<int>{2};
    QTest::newRow("protocol") << u"socks"_s << 0 << QList<int>{1};
    QTest::newRow("type") << u"rotate"_s << 0 << QList<int>{2};
    QTest::newRow("the Live cell") << u"live"_s << 0 << QList<int>{0, 3};
    // The filter looks for the typed characters in the cell as stored, so both 8080 and 080 match.
    // Sorting, by contrast, takes 080 as the number 80.
    QTest::newRow("port as stored, 080 too") << u"80"_s << 0 << QList<int>{0, 3};
    QTest::newRow("order id") << u"2000"_s << 0 << QList<int>{0, 2};
    // Both the order id and the type of row 1 match, yet the row is listed once.
    QTest::newRow("MANUAL order id and type") << u"manual"_s << 0 << QList<int>{1};
    QTest::newRow("blanks around the text") << u"  h.example "_s << 0 << QList<int>{2};
    // Rows 0 and 2 both have this password; finding them by it would reveal what the masked column
    // hides.
    QTest::newRow("not in the password") << u"s3cret"_s << 0 << QList<int>{};
    QTest::newRow("Vietnamese user, either case") << u"ĐỨC"_s << 0 << QList<int>{3};
    QTest::newRow("live only") << QString() << 1 << QList<int>{0, 3};
    QTest::newRow("dead only") << QString() << 2 << QList<int>{1};
    // Not checked means an empty Live cell, which here is row 2 alone.
    QTest::newRow("not checked") << QString() << 3 << QList<int>{2};
    QTest::newRow("text and choice") << u"10.0"_s << 1 << QList<int>{0, 3};
    // Text and choice must both hold: rows 0 and 3 match the text but are live, and row 1 is dead
    // but has another address.
    QTest::newRow("nothing left") << u"10.0"_s << 2 << QList<int>{};
}

void ProxySortFilterTest::filter_text_and_live_choice_show_their_rows() {
    QFETCH(QString, text);
    QFETCH(int, choice);
    QFETCH(QList<int>, rows);
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    // Cells stand in the model's column order, and the order of these four calls gives the row
    // numbers used in the data above.
    w.add_row({u"20001"_s, u"10.0.0.1"_s, u"8080"_s, u"http"_s, u"Static"_s, u"alice"_s, u"s3cret"_s, QString(),
               u"Live"_s, QString(), u"[Use]   [Check]"_s});
    w.add_row({u"MANUAL"_s, u"127.0.0.1"_s, u"3128"_s, u"socks5"_s, u"Manual"_s, QString(), QString(), QString(),
               u"Die"_s, QString(), u"[Use]   [Check]"_s});
    w.add_row({u"20002"_s, u"h.example"_s, u"443"_s, u"https"_s, u"Rotate"_s, u"Bob"_s, u"s3cret"_s, QString(),
               QString(), QString(), u"[Use]   [Rotate]   [Check]"_s});
    w.add_row({QString(), u"10.0.0.4"_s, u"080"_s, u"http"_s, u"Static"_s, u"Đức"_s, QString(), QString(),
               u"Live"_s, QString(), u"[Use]   [Check]"_s});
    std::vector<Cells> before(static_cast<std::size_t>(w.rows()));
    for (int row = 0; row < w.rows(); ++row)
        before[static_cast<std::size_t>(row)] = *w.app.table().model()->read_cells(w.iid(row));
    QCOMPARE(w.app.table().filter_count()->text(), u"4/4 proxy"_s);

    type_filter(w, text);
    choose_live(w, choice);
    // Checked without any wait: a change of text or choice takes effect at once, unlike a change
    // in a row, which is followed after a delay.
    QCOMPARE(shown(w.app), rows);
    QCOMPARE(w.app.table().filter_count()->text(), u"%1/4 proxy"_s.arg(rows.size()));
    // The tree's model counts just the rows shown, while w.rows() below still counts all four, so
    // hidden rows are checked for changes too.
    QCOMPARE(w.app.tree->model()->rowCount(), rows.size());
    for (int row = 0; row < w.rows(); ++row)
        QCOMPARE(*w.app.table().model()->read_cells(w.iid(row)), before[static_cast<std::size_t>(row)]);

    // Back to every row.
    type_filter(w, QString());
    choose_live(w, 0);
    QCOMPARE(shown(w.app), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(w.app.table().filter_count()->text(), u"4/4 proxy"_s);
}

void ProxySortFilterTest::ctrl_f_finds_and_esc_clears() {
    ShownWindow w;
    // Keyboard focus needs an active window, not merely an exposed one; without this the
    // hasFocus() checks could fail.
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    w.add_row(service_row(u"1"_s, u"10.0.0.1"_s, u"81"_s));
    w.add_row(service_row(u"1"_s, u"10.0.0.2"_s, u"82"_s));

    w.app.tree->setFocus();
    QTest::keyClick(w.app.tree, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.app.table().filter_text()->hasFocus());
    QTest::keyClicks(w.app.table().filter_text(), u"0.2"_s);
    QCOMPARE(shown(w.app), QList<int>{1});
    QCOMPARE(w.app.table().filter_count()->text(), u"1/2 proxy"_s);
    // Escape has to undo both the text and its effect, so the box and the rows are checked
    // separately.
    QTest::keyClick(w.app.table().filter_text(), Qt::Key_Escape);
    QCOMPARE(w.app.table().filter_text()->text(), QString());
    QCOMPARE(shown(w.app), (QList<int>{0, 1}));

    // From the Token tab's fields too.
    w.app.var_api_base->setFocus();
    QTest::keyClick(w.app.var_api_base, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.app.table().filter_text()->hasFocus());
}

void ProxySortFilterTest::results_streaming_in_resort_a_moment_later_keeping_the_selection() {
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    for (int i = 0; i < 6; ++i) w.add_row(service_row(u"1"_s, u"10.0.0.%1"_s.arg(i), u"80%1"_s.arg(i)));
    // No row has a Live value yet, so all six tie and the order stays as added. Shown places and
    // model rows agree until the first re-sort.
    click_heading(w.app, kLive);
    choose_live(w, 0);
    // The user picks a row (model row 4) and goes on.
    QTest::mouseClick(w.app.tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell_box(w.app, 4, kIp).center());
    QVERIFY(w.app.tree->selectionModel()->isRowSelected(4, {}));

    // One batch of results, as bulk checks report them.
    QSignalSpy moved(w.app.table().sort_model(), &QAbstractItemModel::layoutChanged);
    w.app._update_row(w.iid(4), {{"live", std::string("Live")}});
    w.app._update_row(w.iid(1), {{"live", std::string("Die")}});
    w.app._update_row(w.iid(5), {{"live", std::string("Live")}});
    // Not yet moved: the user's click does not land on another row.
    QCOMPARE(shown(w.app), (QList<int>{0, 1, 2, 3, 4, 5}));
    // Together with the unchanged order above, this shows that the update was noticed and put off,
    // not missed.
    QVERIFY(w.app.table().sort_model()->refresh_pending());
    QVERIFY(moved.wait(60000));
    // Three updates led to a single move, so a batch of results does not shift the table once per
    // result.
    QCOMPARE(moved.count(), 1);
    // Ascending: Die (1), then Live (4, 5), then the unchecked rows 0, 2 and 3 in added order.
    QCOMPARE(shown(w.app), (QList<int>{1, 4, 5, 0, 2, 3}));
    // The selection and the current row went with the row.
    const QModelIndexList selected = w.app.tree->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    // Row 4 is now shown at place 1. The view's selection speaks of places on screen, so
    // model_row() turns it back before comparing.
    QCOMPARE(w.app.table().sort_model()->model_row(selected.first().row()), 4);
    QCOMPARE(w.app.table().sort_model()->model_row(w.app.tree->currentIndex().row()), 4);

    // Filtered to live rows, a row found dead leaves a moment later.
    choose_live(w, 1);
    QCOMPARE(shown(w.app), (QList<int>{4, 5}));
    w.app._update_row(w.iid(5), {{"live", std::string("Die")}});
    // Row 5 no longer fits the filter but stays until the delayed refresh, so rows do not vanish
    // under the pointer at the moment a result arrives.
    QCOMPARE(shown(w.app), (QList<int>{4, 5}));
    QVERIFY(moved.wait(60000));
    QCOMPARE(shown(w.app), QList<int>{4});
    QCOMPARE(w.app.table().filter_count()->text(), u"1/6 proxy"_s);
}

// Random runs of every change the table meets, under every sort and
// filter: the rows shown are always those a fresh sort and filter shows, and
// the model keeps Qt's rules throughout.
void ProxySortFilterTest::any_run_of_changes_shows_what_a_fresh_sort_shows() {
    TestWindow w;
    // Listens to the sorted model's signals during the whole run and reports broken model rules as
    // test failures. Declared after the window, it is destroyed before the model it watches.
    QAbstractItemModelTester tester(w.app.table().sort_model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The fixed seed makes the sequence repeat from run to run with the same build, so a failing
    // step can be reached again.
    std::mt19937 random(7);
    // Gives 0 to n - 1, so n must be at least 1. This is why the cases that pick a row first check
    // that there is one.
    const auto pick = [&random](qsizetype n) {
        return static_cast<int>(std::uniform_int_distribution<qsizetype>(0, n - 1)(random));
    };
    // Small sets of values make ties frequent: 80 and 080 are equal in value, and x and the empty
    // cell bring in the text and empty groups.
    const QStringList ports = {u"80"_s, u"080"_s, u"8080"_s, u"x"_s, QString(), u"3128"_s};
    const QStringList ips = {u"10.0.0.9"_s, u"10.0.0.10"_s, u"a.example"_s, u"B.example"_s, QString()};
    const QStringList lives = {u"Live"_s, u"Die"_s, QString()};
    const QStringList texts = {QString(), u"10"_s, u"10.0"_s, u"example"_s, u"8"_s, u"zzz"_s};
    const auto random_row = [&] {
        QStringList row = service_row(u"%1"_s.arg(pick(4)), ips[pick(ips.size())], ports[pick(ports.size())]);
        row[kLive] = lives[pick(lives.size())];
        return row;
    };

    int compared = 0;
    for (int step = 0; step < 400; ++step) {
        switch (pick(8)) {
        case 0: {
            const int count = 1 + pick(30);
            // Adds 1 to 30 rows in one call, with the callback filling the cells, so the sorted
            // model meets whole batches as well as single changes.
            w.app.table().model()->append_rows(static_cast<std::size_t>(count),
                                               [&](std::size_t, ProxyTableModel::RowWriter& row) {
                                                   const QStringList cells = random_row();
                                                   for (int c = 0; c < cells.size(); ++c)
                                                       row.set(c, to_utf8(cells[c]));
                                               });
            break;
        }
        case 1:
            if (w.rows() > 0) {
                // The list holds at most 25 entries and no more than there are rows. It is
                // unsorted and may repeat a row: with three rows it could be {2, 0, 2}.
                std::vector<int> gone(static_cast<std::size_t>(1 + pick(std::min(w.rows(), 25))));
                for (int& row : gone) row = pick(w.rows());
                w.app.table().model()->remove_rows(gone);
            }
            break;
        case 2:
            if (w.rows() > 0) {
                // Port and live change in one update, and both are columns that case 4 may sort
                // by, so one change can alter a row's place and whether the filter shows it.
                const std::string iid = w.iid(pick(w.rows()));
                w.app._update_row(iid, {{"port", to_utf8(ports[pick(ports.size())])},
                                        {"live", to_utf8(lives[pick(lives.size())])}});
            }
            break;
        case 3: w.app.table().sort_model()->refresh_now(); break;
        case 4: {
            // The unsorted choice is among them, so the run also goes back from a sort to the
            // order of adding.
            const int columns[] = {ProxySortFilterModel::kUnsorted, kPort, kIp, kLive, kOrderId};
            w.app.table().sort_model()->sort(columns[pick(5)], pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
            break;
        }
        case 5: {
            RowFilter filter;
            filter.text = to_utf8(texts[pick(texts.size())]);
            filter.live = static_cast<LiveFilter>(pick(4));
            w.app.table().sort_model()->set_filter(filter);
            break;
        }
        case 6:
            // Emptying happens in one of ten turns of this case, about one step in eighty, so the
            // table has time to grow in between.
            if (pick(10) == 0) w.app.table().model()->remove_all_rows();
            break;
        default: w.app._clear_using_all(); break;
        }
        // A failure reported by the tester during a signal cannot leave this function by itself.
        // Stopping here keeps the first failing step from being buried under later ones.
        if (QTest::currentTestFailed()) return;
        // Now and then the delay runs out.
        if (pick(3) == 0) w.app.table().sort_model()->refresh_now();
        // While a refresh is pending the rows shown may rightly lag behind the model, so the
        // comparison waits for a step with nothing outstanding.
        if (!w.app.table().sort_model()->refresh_pending()) {
            QCOMPARE(shown(w.app), shown_afresh(w.app));
            ++compared;
        }
    }
    // Guards against an empty success: if a refresh were pending nearly all the time, the loop
    // would pass having compared almost nothing. More than half of the 400 steps must have been
    // compared.
    QVERIFY2(compared > 200, qPrintable(QString::number(compared)));
    // The last step may have left a refresh pending, so it is carried out here and the final state
    // is compared in any case.
    w.app.table().sort_model()->refresh_now();
    QCOMPARE(shown(w.app), shown_afresh(w.app));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(ProxySortFilterTest)
#include "proxy_sort_filter_test.moc"
