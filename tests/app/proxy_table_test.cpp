#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QWheelEvent>
#include <QtTest>

#include <utility>

#include "app/checks_strip/check_strip.h"
#include "app/korvane_pc_app.h"
#include "app/table/column_fit.h"
#include "app/table/proxy_table_delegate.h"
#include "tests/app/app_test_support.h"

using korvane_pc::KorvanePCApp;
using namespace korvane_pc::testing;
using Window = TestWindow;

namespace {

// The columns' widths before the table is first shown, left to right;
// Actions comes last.
constexpr int kInitialWidths[] = {80, 160, 70, 70, 80, 120, 120, 70, 70, 70, 110, 100, 80};

// A row on which every action ends at once, with a status text of its own,
// before anything is sent or switched: the port is not a number and the
// type is not Rotate.
Cells row_with_actions(const std::string& actions) {
    // Eleven cells, the action text last. The empty strings matter: a double-click on a shorter
    // row does nothing, so dropping one would silence every action the click tests wait for.
    return {"MANUAL", "127.0.0.1", "x", "http", "Manual", "", "", "", "", "", actions};
}

QString use_text() {
    // Compared letter for letter with the status line, and it quotes the port of row_with_actions,
    // so the two have to be changed together.
    return QString::fromUtf8("[FAIL] Không set được System Proxy: port không phải số nguyên: \"x\"");
}
QString rotate_text() { return QString::fromUtf8("[FAIL] Proxy này không hỗ trợ Rotate."); }
// Carries the address and port of row_with_actions, so this text depends on those cells as well.
QString check_text() { return QString::fromUtf8("[FAIL] Proxy 127.0.0.1:x => DIE (port không hợp lệ)."); }
// What status_info("marker") puts in the status line. Finding it there after a click means that no
// action wrote a status since.
QString marker_text() { return QStringLiteral("[INFO] marker"); }

// Shows the window and widens or narrows it until the Actions column is
// `width` pixels wide. Actions is wider than its 260 px only when no other
// column is shown to take the room, so for more the others are hidden. The
// other columns give way or come back as the window changes, so it may take
// more than one step.
void show_with_actions_width(Window& w, int width) {
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    if (width > 260) {
        for (int column = 0; column < ProxyTableModel::kColumnCount; ++column) {
            if (column != ProxyTableModel::Actions) w.headings()->hideSection(column);
        }
    }
    for (int step = 0; step < 8 && w.app.tree->columnWidth(ProxyTableModel::Actions) != width; ++step) {
        const int grow = width - w.app.tree->columnWidth(ProxyTableModel::Actions);
        w.root.resize(w.root.width() + grow, w.root.height());
        QTRY_COMPARE(w.headings()->length(), w.app.tree->viewport()->width());
    }
    QCOMPARE(w.app.tree->columnWidth(ProxyTableModel::Actions), width);
}

// One row with the given action cell, shown as above; false when that
// failed the test.
bool shown_with_one_row(Window& w, const QString& actions, int width) {
    w.app.table().model()->insert_row(row_with_actions(to_utf8(actions)));
    show_with_actions_width(w, width);
    return !QTest::currentTestFailed();
}

// The box is in viewport coordinates, ready to be used for clicks there and for reading a picture
// of the viewport.
QRect actions_box(const Window& w, int row) { return cell_box(w.app, row, ProxyTableModel::Actions); }

// Appends the rows in one insertion, as the tabs do.
void append(ProxyTableModel* model, const std::vector<Cells>& rows) {
    model->append_rows(rows.size(), [&rows](std::size_t i, ProxyTableModel::RowWriter& row) {
        // Gives the new row as many cells as its source has, so that short rows stay short. Rows
        // filled without this call come out with eleven cells.
        row.keep_cells(static_cast<int>(rows[i].size()));
        for (std::size_t column = 0; column < rows[i].size(); ++column)
            row.set(static_cast<int>(column), rows[i][column]);
    });
}

// `pos` is relative to `widget`. Callers pass the viewport of the table or of the header, which is
// the widget that receives the mouse, and not the view around it.
void double_click(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseDClick(widget, button, Qt::NoModifier, pos);
}

// Returns descriptions instead of asserting, so that the calling test fails in its own body and
// can report them all at once. An empty list means that every label is where it belongs.
QStringList ink_failures(const Window& w, int row, std::size_t labels) {
    const QRect box = actions_box(w, row);
    // The grabbed picture is indexed with the cell's box as it is, which takes one picture pixel
    // for each logical pixel.
    const QImage image = w.app.tree->viewport()->grab().toImage();
    const auto runs = ink_runs(image, box);
    QStringList failures;
    if (runs.size() != labels) failures << QStringLiteral("%1 labels drawn").arg(runs.size());
    // Bounded by the smaller count, so that a wrong number of runs is still reported with the
    // positions of those found, without reading past either end.
    for (std::size_t i = 0; i < std::min(runs.size(), labels); ++i) {
        const QRect segment = korvane_pc::ProxyTableDelegate::label_rect(box, labels, i);
        const auto [left, right] = runs[i];
        const int centre = (left + right) / 2;
        // Two pixels of tolerance cover the integer halves and the uneven blank at the sides of
        // glyphs. In a segment of 0..129, with its centre at 64, ink at 40..90 has its centre at
        // 65 and passes.
        if (left < segment.left() || right > segment.right() || std::abs(centre - segment.center().x()) > 2) {
            failures << QStringLiteral("label %1 drawn at %2..%3, its segment is %4..%5")
                            .arg(i)
                            .arg(left)
                            .arg(right)
                            .arg(segment.left())
                            .arg(segment.right());
        }
    }
    return failures;
}

}  // namespace

class ProxyTableTest : public QObject {
    Q_OBJECT

private slots:
    void table_has_the_columns_and_look_asked_for();
    void wheel_and_keyboard_scroll_without_scroll_bars();
    void pass_is_masked_and_the_using_tag_is_light_blue();
    void model_passes_the_item_model_tester();
    void bulk_work_changes_the_model_in_one_step();

    void double_click_runs_the_action_of_its_segment_data();
    void double_click_runs_the_action_of_its_segment();
    void double_click_on_each_drawn_label_runs_it_data();
    void double_click_on_each_drawn_label_runs_it();
    void double_clicks_elsewhere_do_nothing();
    void double_click_reads_the_row_under_the_pointer();

    void actions_column_stays_whole_as_the_window_narrows();
    void borders_can_be_dragged_but_a_double_click_does_nothing();
    void in_use_row_stays_apart_while_selected();

    void row_info_reads_numbers_and_needs_eleven_cells();
};

void ProxyTableTest::table_has_the_columns_and_look_asked_for() {
    Window w;
    QTableView* tree = w.app.tree;

    // Left to right: the eleven cells' columns with the check results beside
    // Live, Actions last.
    const QStringList headings = {u"Order ID"_s, u"IP"_s,      u"Port"_s,   u"Proto"_s,  u"Type"_s,
                                  u"User"_s,     u"Pass"_s,    u"Using"_s,  u"Live"_s,   u"Ping (ms)"_s,
                                  u"Exit IP"_s,  u"Checked"_s, u"Rotate"_s, u"Actions"_s};
    QCOMPARE(w.app.table().model()->columnCount(), headings.size());
    for (int visual = 0; visual < headings.size(); ++visual) {
        const int logical = w.headings()->logicalIndex(visual);
        QCOMPARE(w.app.table().model()->headerData(logical, Qt::Horizontal).toString(), headings[visual]);
    }
    QCOMPARE(w.headings()->logicalIndex(headings.size() - 1), int(ProxyTableModel::Actions));
    QCOMPARE(std::string(KorvanePCApp::columns[3]), std::string("protocol"));
    QCOMPARE(std::string(KorvanePCApp::columns[10]), std::string("actions"));

    // Those widths, or the heading's where it is wider ("Ping (ms)").
    for (int visual = 0; visual < ProxyTableModel::kColumnCount - 1; ++visual) {
        const int logical = w.headings()->logicalIndex(visual);
        QCOMPARE(tree->columnWidth(logical),
                 std::max(kInitialWidths[visual], w.headings()->sectionSizeHint(logical)));
    }
    QVERIFY(tree->columnWidth(ProxyTableModel::Ping) > 70);

    QCOMPARE(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(tree->verticalHeader()->isHidden());
    QCOMPARE(tree->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(w.headings()->defaultAlignment(), Qt::Alignment(Qt::AlignCenter));

    // Seventeen rows below the heading.
    const int rows = 17 * tree->verticalHeader()->defaultSectionSize();
    QCOMPARE(tree->sizeHint().height(), w.headings()->sizeHint().height() + rows + 2 * tree->frameWidth());

    w.app.table().model()->insert_row(row_with_actions("[Use]   [Check]"));
    for (int column = 0; column < ProxyTableModel::kColumnCount; ++column) {
        QCOMPARE(w.app.table().model()->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignCenter));
    }

    // The table fills the width and height left below the status line and
    // the table's bar, which stands 4 px below the one and above the other.
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    const QRect table = in_window(tree);
    QCOMPARE(table.left(), 10);
    QCOMPARE(w.root.width() - table.right() - 1, 10);
    QCOMPARE(w.root.height() - table.bottom() - 1, 8);
    // The check strip, then the table's bar, 4 px apart.
    const QRect strip = in_window(w.app.checks().strip());
    const QRect bar = in_window(w.app.table().bar());
    QCOMPARE(strip.top() - in_window(w.app.var_status).bottom() - 1, 4);
    QCOMPARE(bar.top() - strip.bottom() - 1, 4);
    QCOMPARE(table.top() - bar.bottom() - 1, 4);
    // The Actions column takes up the rest of the width.
    QCOMPARE(w.headings()->length(), tree->viewport()->width());
}

void ProxyTableTest::wheel_and_keyboard_scroll_without_scroll_bars() {
    Window w;
    append(w.app.table().model(), std::vector<Cells>(300, row_with_actions("[Use]   [Check]")));
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    QScrollBar* bar = w.app.tree->verticalScrollBar();
    QVERIFY(!bar->isVisible());
    QCOMPARE(bar->value(), 0);

    const QPointF at = w.app.tree->viewport()->rect().center();
    QWheelEvent wheel(at, w.app.tree->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.app.tree->viewport(), &wheel);
    QVERIFY(bar->value() > 0);

    w.app.tree->setFocus();
    QTest::keyClick(w.app.tree, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), bar->maximum());
}

void ProxyTableTest::pass_is_masked_and_the_using_tag_is_light_blue() {
    Window w;
    const std::string iid = w.app.table().model()->insert_row(
        {"MANUAL", "1.2.3.4", "80", "http", "Manual", "bob", "s3cret", "", "", "", "[Use]   [Check]"});
    const std::string no_pass = w.app.table().model()->insert_row(
        {"MANUAL", "1.2.3.4", "80", "http", "Manual", "", "", "", "", "", "[Use]   [Check]"});

    QCOMPARE(w.app.table().model()->index(0, ProxyTableModel::Pwd).data().toString(), QStringLiteral("****"));
    QCOMPARE(w.app.table().model()->index(1, ProxyTableModel::Pwd).data().toString(), QString());
    QCOMPARE(korvane_pc::cell_text(w.app._row_info(iid)->pwd), std::string("s3cret"));

    QVERIFY(!w.app.table().model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    w.app.table().model()->set_tags(iid, ProxyTableModel::TagUsing);
    for (int column = 0; column < 11; ++column) {
        QCOMPARE(w.app.table().model()->index(0, column).data(Qt::BackgroundRole).value<QColor>(),
                 QColor(QStringLiteral("#d0ebff")));
    }
    QVERIFY(!w.app.table().model()->index(1, 0).data(Qt::BackgroundRole).isValid());
    Q_UNUSED(no_pass);
}

void ProxyTableTest::model_passes_the_item_model_tester() {
    Window w;
    ProxyTableModel* model = w.app.table().model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    const std::string first = model->insert_row(row_with_actions("[Use]   [Check]"));
    model->insert_row({"short"});
    append(model, {row_with_actions("[Use]"), row_with_actions("")});
    Cells full(11);
    full[ProxyTableModel::Port] = "080";
    append(model, {full, full});
    model->append_rows(3, [](std::size_t i, ProxyTableModel::RowWriter& row) {
        row.set(ProxyTableModel::OrderId, std::to_string(i));
    });
    w.app._update_row(first, {{"live", std::string("Live")}});
    model->set_tags(first, ProxyTableModel::TagUsing);
    w.app._clear_using_all();
    QCOMPARE(model->rowCount(), 9);
    const Cells last = *model->read_cells(model->iid_at(8));
    QCOMPARE(last.size(), std::size_t{11});
    QCOMPARE(last[ProxyTableModel::OrderId], std::string("2"));
    // A fill that fails leaves the table as it was.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             model->append_rows(2, [](std::size_t i, ProxyTableModel::RowWriter& row) {
                                 row.set(ProxyTableModel::OrderId, "x");
                                 if (i == 1) throw std::runtime_error("no row");
                             }));
    QCOMPARE(model->rowCount(), 9);
    // Removed rows take their identifiers with them; the others keep theirs,
    // also past many separate runs (which start the views afresh).
    const std::string kept = model->iid_at(5);
    model->remove_rows({3, 0, 2, 3});
    QCOMPARE(model->rowCount(), 6);
    QCOMPARE(model->row_of(kept), std::optional<int>(2));
    QVERIFY(!model->row_of(first));
    append(model, std::vector<Cells>(40, full));
    std::vector<int> every_other;
    for (int row = 1; row < model->rowCount(); row += 2) every_other.push_back(row);
    model->remove_rows(every_other);
    QCOMPARE(model->rowCount(), 23);
    QCOMPARE(model->row_of(kept), std::optional<int>(1));
    model->remove_all_rows();
    QCOMPARE(model->rowCount(), 0);
    w.app._clear_using_all();
    append(model, {});
}

void ProxyTableTest::bulk_work_changes_the_model_in_one_step() {
    Window w;
    ProxyTableModel* model = w.app.table().model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    append(model, std::vector<Cells>(100000, {"12", "10.0.0.1", "080", "http", "Rotate", "", "", "Using", "", "",
                                              "[Use]   [Rotate]   [Check]"}));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model->rowCount(), 100000);

    model->set_tags(model->iid_at(99999), ProxyTableModel::TagUsing);
    changed.clear();
    w.app._clear_using_all();
    // One for the Using column's words, one for every row's background:
    // never one per row.
    QCOMPARE(changed.count(), 2);
    QVERIFY(!w.marked(99999));
    const Cells cells = *model->read_cells(model->iid_at(50000));
    QCOMPARE(cells[ProxyTableModel::Using], std::string());
    QCOMPARE(cells[ProxyTableModel::Port], std::string("80"));
}

void ProxyTableTest::double_click_runs_the_action_of_its_segment_data() {
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("offset");  // from the cell's left edge
    QTest::addColumn<QString>("action");
    const QString two = u"[Use]   [Check]"_s;
    const QString three = u"[Use]   [Rotate]   [Check]"_s;
    QTest::newRow("two labels, 0") << two << 0 << u"use"_s;
    QTest::newRow("two labels, 129") << two << 129 << u"use"_s;
    QTest::newRow("two labels, 130") << two << 130 << u"check"_s;
    QTest::newRow("two labels, 259") << two << 259 << u"check"_s;
    QTest::newRow("three labels, 0") << three << 0 << u"use"_s;
    QTest::newRow("three labels, 86") << three << 86 << u"use"_s;
    QTest::newRow("three labels, 87") << three << 87 << u"rotate"_s;
    QTest::newRow("three labels, 173") << three << 173 << u"rotate"_s;
    QTest::newRow("three labels, 174") << three << 174 << u"check"_s;
    QTest::newRow("three labels, 259") << three << 259 << u"check"_s;
    // The empty piece must not take a share of the width. Counted as a third piece it would own
    // both offsets, since 129 * 3 / 260 and 130 * 3 / 260 are both 1, and neither click would run
    // anything.
    QTest::newRow("six spaces: two labels, 130") << u"[Use]      [Check]"_s << 130 << u"check"_s;
    QTest::newRow("six spaces: two labels, 129") << u"[Use]      [Check]"_s << 129 << u"use"_s;
    QTest::newRow("four spaces: second still check") << u"[Use]    [Check]"_s << 200 << u"check"_s;
    QTest::newRow("[USE] alone fills the cell") << u"[USE]"_s << 250 << u"use"_s;
    QTest::newRow("[[Use]] reads use") << u"[[Use]]   [Check]"_s << 10 << u"use"_s;
    QTest::newRow("unknown label") << u"[Use]   [Stop]"_s << 200 << u"none"_s;
    // Without a separator the cell is one piece, and its label "use] [check" names no action,
    // wherever in the cell the click lands.
    QTest::newRow("one space joins the labels") << u"[Use] [Check]"_s << 10 << u"none"_s;
    QTest::newRow("empty cell") << u""_s << 10 << u"none"_s;
    QTest::newRow("blank cell") << u"      "_s << 10 << u"none"_s;
}

void ProxyTableTest::double_click_runs_the_action_of_its_segment() {
    QFETCH(QString, actions);
    QFETCH(int, offset);
    QFETCH(QString, action);
    Window w;
    if (!shown_with_one_row(w, actions, 260)) return;

    const QMap<QString, QString> expected = {{QStringLiteral("use"), use_text()},
                                             {QStringLiteral("rotate"), rotate_text()},
                                             {QStringLiteral("check"), check_text()},
                                             {QStringLiteral("none"), marker_text()}};
    // Written after the window is set up and right before the click, so that whatever replaces it
    // comes from the click.
    w.app.status_info("marker");
    const QRect box = actions_box(w, 0);
    // The offsets in the data are worked out for exactly this width, so another width would move
    // the borders between segments.
    QCOMPARE(box.width(), 260);
    double_click(w.app.tree->viewport(), QPoint(box.x() + offset, box.center().y()));
    QCOMPARE(w.status(), expected.value(action));
}

void ProxyTableTest::double_click_on_each_drawn_label_runs_it_data() {
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("expected");
    const QString two = u"[Use]   [Check]"_s;
    const QString three = u"[Use]   [Rotate]   [Check]"_s;
    // 260 px is the column's usual width. For the two larger ones show_with_actions_width hides
    // the other columns, which shows that labels and clicks stay together when the segments grow.
    for (const int width : {260, 900, 1400}) {
        QTest::addRow("two labels, %d px", width) << two << width << QStringList{use_text(), check_text()};
        QTest::addRow("three labels, %d px", width)
            << three << width << QStringList{use_text(), rotate_text(), check_text()};
    }
}

void ProxyTableTest::double_click_on_each_drawn_label_runs_it() {
    QFETCH(QString, actions);
    QFETCH(int, width);
    QFETCH(QStringList, expected);
    Window w;
    if (!shown_with_one_row(w, actions, width)) return;

    // Each label is drawn inside its own segment, centred in it.
    const QStringList failures = ink_failures(w, 0, static_cast<std::size_t>(expected.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));

    const QRect box = actions_box(w, 0);
    for (int i = 0; i < expected.size(); ++i) {
        // Written anew for each label, so that a click that does nothing leaves the marker and not
        // the text of the previous action.
        w.app.status_info("marker");
        const QRect label = korvane_pc::ProxyTableDelegate::label_rect(
            box, static_cast<std::size_t>(expected.size()), static_cast<std::size_t>(i));
        double_click(w.app.tree->viewport(), label.center());
        QCOMPARE(w.status(), expected[i]);
    }
}

void ProxyTableTest::double_clicks_elsewhere_do_nothing() {
    Window w;
    w.app.table().model()->insert_row(row_with_actions("[Use]   [Rotate]   [Check]"));
    w.app.table().model()->insert_row({"0", "1.2.3.4", "80"});  // fewer than eleven cells
    show_with_actions_width(w, 260);
    if (QTest::currentTestFailed()) return;
    w.app.status_info("marker");
    QWidget* viewport = w.app.tree->viewport();
    const QRect box = actions_box(w, 0);

    // The Actions heading, and the border between two headings.
    QHeaderView* headings = w.headings();
    const int actions_left = headings->sectionViewportPosition(ProxyTableModel::Actions);
    double_click(headings->viewport(), QPoint(actions_left + 10, headings->height() / 2));
    double_click(headings->viewport(), QPoint(actions_left, headings->height() / 2));
    // Below the last row, in the Actions column.
    const QRect short_box = actions_box(w, 1);
    double_click(viewport, QPoint(box.x() + 10, short_box.bottom() + 5));
    // Another column of the same row.
    const QRect live = cell_box(w.app, 0, ProxyTableModel::Live);
    double_click(viewport, live.center());
    // The Actions cell of a row of fewer than eleven cells.
    double_click(viewport, QPoint(short_box.x() + 10, short_box.center().y()));
    // A double-click with the other button.
    double_click(viewport, QPoint(box.x() + 10, box.center().y()), Qt::RightButton);
    QCOMPARE(w.status(), marker_text());

    // The same table does react to a primary double-click on a label.
    double_click(viewport, QPoint(box.x() + 10, box.center().y()));
    QCOMPARE(w.status(), use_text());
}

void ProxyTableTest::double_click_reads_the_row_under_the_pointer() {
    Window w;
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        w.app.table().model()->insert_row(
            {"MANUAL", ip, "x", "http", "Manual", "", "", "", "", "", "[Use]   [Check]"});
    }
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    const QRect box = actions_box(w, 1);
    double_click(w.app.tree->viewport(), QPoint(box.right() - 2, box.center().y()));

    QCOMPARE(w.status(), QString::fromUtf8("[FAIL] Proxy 10.0.0.2:x => DIE (port không hợp lệ)."));
    const auto live = [&w](int row) {
        return (*w.app.table().model()->read_cells(w.app.table().model()->iid_at(row)))[ProxyTableModel::Live];
    };
    QCOMPARE(live(0), std::string());
    QCOMPARE(live(1), std::string("Die"));
    QCOMPARE(live(2), std::string());
}

void ProxyTableTest::actions_column_stays_whole_as_the_window_narrows() {
    using korvane_pc::ProxyTableDelegate;
    Window w;
    w.app.table().model()->insert_row(row_with_actions("[Use]   [Rotate]   [Check]"));
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    // The narrowest the Actions column may be: its labels in their short
    // form, or its heading if that is wider; the others give way down to
    // theirs, a result column that holds nothing down to the least a
    // heading takes. Headings measured without the sort arrow, which one
    // column at most shows.
    korvane_pc::ColumnPlan plan;
    w.headings()->setSortIndicatorShown(false);
    for (int visual = 0; visual < ProxyTableModel::kColumnCount - 1; ++visual) {
        const int column = w.headings()->logicalIndex(visual);
        const bool empty = w.app.tree->model()->index(0, column).data().toString().isEmpty();
        const bool result = column == ProxyTableModel::Rotate || column >= ProxyTableModel::Ping;
        plan.preferred.push_back(kInitialWidths[visual]);
        plan.minimum.push_back(
            empty && result ? std::min(w.headings()->minimumSectionSize(), w.headings()->sectionSizeHint(column))
                            : w.headings()->sectionSizeHint(column));
        // Such a column is whole or takes no room.
        plan.whole.push_back(empty && result ? std::optional<int>(w.headings()->sectionSizeHint(column))
                                             : std::nullopt);
    }
    const int heading = w.headings()->sectionSizeHint(ProxyTableModel::Actions);
    w.headings()->setSortIndicatorShown(true);
    const QFontMetrics metrics = w.app.tree->fontMetrics();
    plan.last_needed =
        std::max(ProxyTableDelegate::actions_width_needed(metrics, ProxyTableDelegate::LabelForm::Short), heading);
    const int needed = plan.last_needed;
    const int full =
        std::max(ProxyTableDelegate::actions_width_needed(metrics, ProxyTableDelegate::LabelForm::Full), heading);
    QVERIFY(needed > 0 && needed < full && full <= 260);

    // 1366 x 768 at 150 % is about 910 logical pixels; the window's own
    // minimum width is the narrowest a user can make it.
    for (const int width : {1180, 900, w.root.minimumSizeHint().width()}) {
        w.root.resize(width, w.root.height());
        QTRY_COMPARE(w.root.width(), width);
        QTRY_COMPARE(w.headings()->length(), w.app.tree->viewport()->width());
        const QRect box = actions_box(w, 0);
        QVERIFY2(w.app.tree->viewport()->rect().contains(box), qPrintable(QStringLiteral("at %1 px").arg(width)));
        // Its labels whole while the others can give way, never below their
        // short form.
        QVERIFY(box.width() >= needed);
        if (width >= 900) QVERIFY(box.width() >= full);
        for (int visual = 0; visual < ProxyTableModel::kColumnCount - 1; ++visual) {
            const int width_now = w.app.tree->columnWidth(w.headings()->logicalIndex(visual));
            const auto at = static_cast<std::size_t>(visual);
            QVERIFY((plan.whole[at] && width_now == 0) ||
                    width_now >= std::min(plan.minimum[at], plan.preferred[at]));
        }
        const QStringList failures = ink_failures(w, 0, 3);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));
    }
    // The table itself never asks for less than that.
    QVERIFY(w.app.tree->minimumSizeHint().width() >= korvane_pc::narrowest_fit(plan));

    // Widening the window again gives the columns back their widths, and
    // the room beyond goes to them, not to Actions.
    w.root.resize(1600, w.root.height());
    QTRY_VERIFY(w.app.tree->columnWidth(ProxyTableModel::Ip) > 160);
    QCOMPARE(w.app.tree->columnWidth(ProxyTableModel::Actions), 260);
    for (int visual = 0; visual < ProxyTableModel::kColumnCount - 1; ++visual) {
        QVERIFY(w.app.tree->columnWidth(w.headings()->logicalIndex(visual)) >= plan.preferred[visual]);
    }
    QCOMPARE(w.headings()->length(), w.app.tree->viewport()->width());
}

void ProxyTableTest::borders_can_be_dragged_but_a_double_click_does_nothing() {
    Window w;
    w.app.table().model()->insert_row(row_with_actions("[Use]   [Check]"));
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    // Once shown: a first start fits the window inside the screen's frame.
    w.root.resize(1600, w.root.height());
    QTRY_COMPARE(w.root.width(), 1600);
    QHeaderView* headings = w.headings();
    const auto widths = [&] {
        QList<int> all;
        for (int column = 0; column < ProxyTableModel::kColumnCount; ++column)
            all << headings->sectionSize(column);
        return all;
    };
    const auto border = [&](int column) {
        return QPoint(headings->sectionViewportPosition(column) + headings->sectionSize(column) - 1,
                      headings->height() / 2);
    };

    // Dragging the border after IP 40 px to the right widens IP by 40 px;
    // the other columns share what is left, Actions keeps its 260 px.
    const int ip = headings->sectionSize(ProxyTableModel::Ip);
    const int user = headings->sectionSize(ProxyTableModel::User);
    QCOMPARE(headings->sectionSize(ProxyTableModel::Actions), 260);
    // The header's viewport is what the mouse reaches.
    QWidget* bar = headings->viewport();
    QPoint at = border(ProxyTableModel::Ip);
    drag(bar, at, at + QPoint(40, 0));
    QCOMPARE(headings->sectionSize(ProxyTableModel::Ip), ip + 40);
    QVERIFY(headings->sectionSize(ProxyTableModel::User) < user);
    QCOMPARE(headings->sectionSize(ProxyTableModel::Actions), 260);
    QCOMPARE(headings->length(), w.app.tree->viewport()->width());
    // What the drag left stays when the window is resized and back.
    const QList<int> dragged = widths();
    w.root.resize(1300, w.root.height());
    QTRY_COMPARE(headings->length(), w.app.tree->viewport()->width());
    w.root.resize(1600, w.root.height());
    QTRY_COMPARE(widths(), dragged);

    // Dragged far wider than the room: the others give way, Actions keeps
    // 260 px and stays whole.
    at = border(ProxyTableModel::User);
    drag(bar, at, at + QPoint(900, 0));
    QVERIFY(headings->sectionSize(ProxyTableModel::User) > 300);
    QCOMPARE(headings->sectionSize(ProxyTableModel::Actions), 260);
    QCOMPARE(headings->length(), w.app.tree->viewport()->width());

    // The Actions column's own right edge is not a border to drag.
    QCOMPARE(headings->sectionResizeMode(ProxyTableModel::Actions), QHeaderView::Fixed);

    // A double-click on a border, with either button, or on a heading
    // changes nothing and runs nothing.
    w.app.status_info("marker");
    const QList<int> before = widths();
    for (const int column : {int(ProxyTableModel::Ip), int(ProxyTableModel::Port), int(ProxyTableModel::Rotate)}) {
        double_click(bar, border(column));
        double_click(bar, border(column), Qt::RightButton);
    }
    double_click(bar, QPoint(headings->sectionViewportPosition(ProxyTableModel::Actions) + 30, 5));
    QCOMPARE(widths(), before);
    QCOMPARE(w.status(), marker_text());

    // Emptying the table (every load does) keeps the columns as they are.
    w.app.on_clear_list();
    QCOMPARE(widths(), before);
    QCOMPARE(headings->sectionResizeMode(ProxyTableModel::Actions), QHeaderView::Fixed);
}

void ProxyTableTest::in_use_row_stays_apart_while_selected() {
    auto platform = std::make_shared<korvane::testing::FakeSystemProxyPlatform>();
    platform->set_windows(true);
    Window w(platform);
    for (const char* ip : {"10.0.0.1", "10.0.0.2"}) {
        w.app.table().model()->insert_row(
            {"MANUAL", ip, "8080", "http", "Manual", "", "", "", "", "", "[Use]   [Check]"});
    }
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    QWidget* viewport = w.app.tree->viewport();

    // A double-click on [Use] (its first click selects the row) marks it in use.
    const QPoint use = korvane_pc::ProxyTableDelegate::label_rect(actions_box(w, 0), 2, 0).center();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, use);
    double_click(viewport, use);
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Dùng proxy 10.0.0.1:8080"));
    QVERIFY(w.app.tree->selectionModel()->isRowSelected(0, {}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, cell_box(w.app, 1, 0).center());
    QVERIFY(w.app.tree->selectionModel()->isRowSelected(1, {}));

    const QColor light_blue(QStringLiteral("#d0ebff"));
    const auto pixel = [&](int row, int column, int dy) {
        const QRect cell = cell_box(w.app, row, column);
        const QPoint at(cell.center().x(), dy >= 0 ? cell.top() + dy : cell.bottom() + 1 + dy);
        return viewport->grab().toImage().pixelColor(at);
    };
    // Selected, the in-use row is its light blue tinted by the selection,
    // apart from the other selected row, and framed in the highlight.
    const QColor highlight = w.app.tree->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor tinted = pixel(0, ProxyTableModel::Live, 6);
    const QColor other = pixel(1, ProxyTableModel::Live, 6);
    QVERIFY(other != QColor(Qt::white) && other != highlight);
    QVERIFY(tinted != light_blue && tinted != other && tinted != highlight);
    QCOMPARE(pixel(0, ProxyTableModel::Live, 0), highlight);
    QCOMPARE(pixel(0, ProxyTableModel::Live, -1), highlight);

    // Not selected, the in-use row is plain light blue.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, cell_box(w.app, 1, 0).center());
    QVERIFY(!w.app.tree->selectionModel()->isRowSelected(0, {}));
    QCOMPARE(pixel(0, ProxyTableModel::Live, 6), light_blue);
    QCOMPARE(pixel(0, ProxyTableModel::Live, 0), light_blue);
}

void ProxyTableTest::row_info_reads_numbers_and_needs_eleven_cells() {
    Window w;
    const std::string iid = w.app.table().model()->insert_row(
        {" 12 ", "h", "+080", "socks5", "Static", "", "", "", "", "", "[Use]   [Check]"});
    const auto info = w.app._row_info(iid);
    QVERIFY(info);
    QCOMPARE(info->iid, iid);
    QCOMPARE(std::get<std::int64_t>(info->order_id), std::int64_t{12});
    QCOMPARE(std::get<std::int64_t>(info->port), std::int64_t{80});
    QCOMPARE(std::get<std::string>(info->proto), std::string("socks5"));
    QCOMPARE(std::get<std::string>(info->using_), std::string());
    QCOMPARE(std::get<std::string>(info->actions), std::string("[Use]   [Check]"));
    QVERIFY(!info->is_rotate);

    const std::string rotating = w.app.table().model()->insert_row(
        {"1", "h", "80", "http", "ROTATE", "", "", "", "", "", "[Use]   [Rotate]   [Check]"});
    QVERIFY(w.app._row_info(rotating)->is_rotate);

    const std::string short_row =
        w.app.table().model()->insert_row({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    QVERIFY(!w.app._row_info(short_row));
    QVERIFY(!w.app._row_info("I999"));
    QVERIFY(!w.app._row_info(""));
    // _update_row makes the row whole; a name that is no column's changes nothing.
    w.app._update_row(short_row, {{"live", std::string("Live")}, {"nonsense", std::string("x")}});
    QCOMPARE(*w.app.table().model()->read_cells(short_row),
             (Cells{"1", "2", "3", "4", "5", "6", "7", "8", "Live", "10", ""}));
    QVERIFY(w.app._row_info(short_row));

    // Identifiers stay unique after the rows are removed.
    w.app.table().model()->remove_all_rows();
    QVERIFY(!w.app._row_info(iid));
    const std::string next = w.app.table().model()->insert_row(row_with_actions("[Use]"));
    QVERIFY(next != iid && next != short_row);
}

// Provides main() with the QApplication that widgets need and runs the slots above. The .moc file
// is included after it because the class with Q_OBJECT is defined in a .cpp file, and its
// generated code needs that definition.
QTEST_MAIN(ProxyTableTest)
#include "proxy_table_test.moc"
