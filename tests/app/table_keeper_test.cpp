// The table kept between runs: the real window over a real korvane_pc.db in
// a temporary program folder, closed and started again.
#include <chrono>
#include <memory>

#include <QPlainTextEdit>
#include <QtTest>

#include "app/korvane_pc_app.h"
#include "app/store/table_keeper.h"
#include "app/table/row_undo.h"
#include "checks/check_result.h"
#include "rows/cell_texts.h"
#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;
using korvane_pc::CheckKind;
using korvane_pc::CheckOutcome;
using korvane_pc::CheckResult;
using korvane_pc::ProxyRow;
using korvane_pc::RowOrigin;

namespace {

// One run of the program in the folder the test holds.
struct Run {
    // Without a platform the app gets a null pointer. A test that passes one can hand the same
    // object to two runs, as a system setting outlives the program.
    explicit Run(std::shared_ptr<korvane::SystemProxyPlatform> platform = nullptr)
        : app(&root, std::move(platform)) {}
    ProxyTableModel& model() const { return *app.table().model(); }
    // Must stay above app: the app is built with a pointer to root, and members are destroyed in
    // reverse order, so root outlives it.
    QWidget root;
    KorvanePCApp app;
};

// Everything a row carries, as one comparable text.
QString everything(const ProxyRow& row) {
    // Takes in the id, origin, paste and tags besides the cells, so a row that merely looks the
    // same after a restart does not pass. The check detail is added only if there is one, so
    // losing it shortens the text.
    QStringList parts;
    for (int column = 0; column < row.cell_count(); ++column) parts << to_qstring(row.cell(column));
    parts << QString::number(row.id()) << QString::number(static_cast<int>(row.origin()))
          << QString::number(row.paste_id()) << QString::number(row.ping_ms()) << QString::number(row.tags());
    parts << QString::number(row.checked_at_ms());
    if (const auto* detail = row.check_detail()) parts << to_qstring(detail->exit_ip) << to_qstring(detail->error);
    return parts.join(u'|');
}

QStringList everything(const ProxyTableModel& model) {
    // Rows are listed in model order, so a lost, extra or misplaced row shows up as a difference.
    QStringList rows;
    for (int row = 0; row < model.row_count(); ++row) rows << everything(model.row_at(row));
    return rows;
}

CheckResult live(std::uint64_t id, std::int64_t ms, const char* exit_ip) {
    CheckResult result;
    result.row_id = id;
    result.outcome = CheckOutcome::Live;
    result.latency_ms = ms;
    result.exit_ip = exit_ip;
    result.kind = CheckKind::ThroughProxy;
    // A fixed time that does not end on a full second, so storing whole seconds would lose the 123
    // and be noticed.
    result.checked_at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798675200123));
    return result;
}

}  // namespace

class TableKeeperTest : public QObject {
    Q_OBJECT

private slots:
    void the_window_opens_with_the_table_as_it_was_closed();
    void the_mark_follows_the_system_proxy_at_start_data();
    void the_mark_follows_the_system_proxy_at_start();
    void removals_undo_and_a_load_keep_the_stored_order();
    void a_table_saved_in_parts_meets_changes_on_the_way();
    void an_unreadable_file_is_kept_aside_and_said_once();
};

void TableKeeperTest::the_window_opens_with_the_table_as_it_was_closed() {
    // Run is given no path, so this folder has to exist before the first run and last past the
    // second.
    const korvane::testing::TempProgramDir dir;
    QStringList before;
    // A comma, quotes and a line break inside the quotes make sure the text is stored as it is and
    // not taken apart.
    const QString list_text = u"a,\"b\r\nc\"\r\n127.0.0.1:8080\n"_s;
    {
        // Nothing below asks for a save. Leaving the block destroys the run, and that alone must
        // put the table on disk.
        Run first;
        ProxyTableModel& model = first.model();
        model.insert_row({"10001", "127.0.0.5", "8001", "socks5", "Rotate", "u", "p:w", "", "", "", "[Use]"},
                         RowOrigin::Service);
        model.insert_row({"MANUAL", "127.0.0.6", "8002"}, RowOrigin::Manual);
        first.app.txt_proxy_list->setPlainText(list_text);
        first.app.list_import().add("127.0.0.7:8003:user:pass\n127.0.0.8:8004\n");
        // A result finds its row by id, not by its place in the table.
        const CheckResult results[] = {live(model.row_at(0).id(), 42, "127.0.0.99")};
        model.apply_check_results(results);
        before = everything(model);
        // One service row, one manual row and two from the paste.
        QCOMPARE(before.size(), 4);
        // A row of the paste knows its paste; the two share it.
        QVERIFY(model.row_at(2).paste_id() != 0);
        QCOMPARE(model.row_at(3).paste_id(), model.row_at(2).paste_id());
        QCOMPARE(model.row_at(2).origin(), RowOrigin::ListPaste);
    }
    QVERIFY(std::filesystem::exists(dir.file("korvane_pc.db")));

    const Run second;
    QCOMPARE(everything(second.model()), before);
    // QPlainTextEdit hands its lines back with a bare LF, so the CR LF of the input cannot return.
    QCOMPARE(second.app.txt_proxy_list->toPlainText(), QString(list_text).replace(u"\r\n"_s, u"\n"_s));
    // Checked against the number itself as well, since the comparison above would also pass if
    // both runs had the same wrong time.
    QCOMPARE(second.model().row_at(0).checked_at_ms(), std::int64_t{1798675200123});
}

void TableKeeperTest::the_mark_follows_the_system_proxy_at_start_data() {
    QTest::addColumn<QString>("server");  // empty: the system proxy is off
    QTest::addColumn<int>("marked");      // -1: no row
    // The first run marks row 0, so in this case the mark has to move to row 1 and not just stay.
    QTest::newRow("the row the system proxy holds") << u"http=127.0.0.6:8002;https=127.0.0.6:8002"_s << 1;
    QTest::newRow("switched off since") << QString() << -1;
    QTest::newRow("set elsewhere since") << u"127.0.0.200:1"_s << -1;
    // The system setting writes the address in brackets while the row holds a bare ::1; the two
    // must still match.
    QTest::newRow("an IPv6 row") << u"[::1]:8003"_s << 2;
}

void TableKeeperTest::the_mark_follows_the_system_proxy_at_start() {
    QFETCH(QString, server);
    QFETCH(int, marked);
    const korvane::testing::TempProgramDir dir;
    auto platform = windows();
    {
        Run first(platform);
        first.model().insert_row({"MANUAL", "127.0.0.5", "8001", "http", "Manual", "", "", "Using"},
                                 RowOrigin::Manual);
        // The mark is a tag and a cell text. Both are set here, and both are checked after the
        // restart.
        first.model().set_tags(first.model().iid_at(0), ProxyTableModel::TagUsing);
        first.model().insert_row({"MANUAL", "127.0.0.6", "8002", "http", "Manual", "", "", "", "", "", "[Use]"},
                                 RowOrigin::ListPaste);
        first.model().insert_row({"MANUAL", "::1", "8003", "http", "Manual", "", "", "", "", "", "[Use]"},
                                 RowOrigin::ListPaste);
    }
    // Changed between the runs, when no window is there to notice. An empty server switches the
    // proxy off (0), any other switches it on (1).
    platform->set_setting(std::uint64_t{server.isEmpty() ? 0u : 1u}, to_utf8(server));

    const Run second(platform);
    QCOMPARE(second.model().row_count(), 3);
    for (int row = 0; row < 3; ++row) {
        const ProxyRow& r = second.model().row_at(row);
        // A marked value of -1 equals no row number, so then all three rows must be without a
        // mark.
        QCOMPARE((r.tags() & ProxyRow::TagUsing) != 0, row == marked);
        QCOMPARE(r.cell(ProxyTableModel::Using), row == marked ? korvane_pc::kUsingText : std::string_view());
    }
}

void TableKeeperTest::removals_undo_and_a_load_keep_the_stored_order() {
    const korvane::testing::TempProgramDir dir;
    QStringList before;
    {
        Run first;
        ProxyTableModel& model = first.model();
        for (int i = 0; i < 40; ++i) {
            // Even numbers become service rows and odd ones pasted rows, 20 of each.
            model.insert_row({"MANUAL", "127.0.0.1", std::to_string(9000 + i)},
                             i % 2 == 0 ? RowOrigin::Service : RowOrigin::ListPaste);
        }
        // Scattered rows go, then come back to their places.
        std::vector<int> scattered;
        // Takes rows 0, 3, 6 up to 39, which is 14 rows.
        for (int row = 0; row < 40; row += 3) scattered.push_back(row);
        std::vector<ProxyRow> taken = model.take_rows(scattered);
        // Row 0 is now the one that was row 1 at first. It goes to the undo list, while the
        // scattered rows are held by the test.
        first.app.table().undo().record(model.take_rows({0}), "đã xoá");
        // Stores the table with 25 rows left, so the 15 that return must be fitted between rows
        // already on disk.
        QVERIFY(first.app.keeper().flush());
        QCOMPARE(model.put_back(std::move(taken)), scattered.size());
        first.app.table().undo().on_undo();
        QCOMPARE(model.row_count(), 40);
        // A load: the service's rows give way, the user's follow.
        korvane_pc::RowBuffer loaded;
        loaded.add_cells({"7", "127.0.0.2", "7000"}, RowOrigin::Service);
        QCOMPARE(first.app.table().apply_loaded_list(std::move(loaded)), std::size_t{20});
        before = everything(model);
    }
    const Run second;
    QCOMPARE(everything(second.model()), before);
    // The loaded row stands in front of the pasted ones, and the restart keeps it there.
    QCOMPARE(second.model().row_at(0).cell(ProxyTableModel::Port), std::string_view("7000"));
}

// A big table goes to the store a part per pass of the event loop; rows
// that change, go or come meanwhile are written as they are at the end.
void TableKeeperTest::a_table_saved_in_parts_meets_changes_on_the_way() {
    const korvane::testing::TempProgramDir dir;
    QStringList before;
    {
        Run first;
        ProxyTableModel& model = first.model();
        // The callback fills one row at a time. Each port is the row's own number, so a swapped or
        // lost row would be visible.
        model.append_rows(25000, [](std::size_t i, korvane_pc::RowWriter& row) {
            row.set(ProxyTableModel::Ip, "127.0.0.1");
            row.set(ProxyTableModel::Port, std::to_string(i));
            row.set_origin(RowOrigin::ListPaste, 7);
        });
        // One pass: the first part is handed over, the rest waits.
        QCoreApplication::processEvents();
        // Makes sure the save is really still under way; otherwise the changes below would meet a
        // finished store and prove nothing.
        QVERIFY(!first.app.keeper().saved());
        // One row near the start, one in the middle and the very last, so removals fall in
        // different parts of the save.
        model.remove_rows({3, 12000, 24999});
        model.write_cells(model.iid_at(20000), {"MANUAL", "127.0.0.2", "1"});
        model.insert_row({"MANUAL", "127.0.0.3", "2"}, RowOrigin::Manual);
        QTRY_VERIFY(first.app.keeper().saved());
        before = everything(model);
        // 25000 less the three removed, plus the one added.
        QCOMPARE(before.size(), 24998);
    }
    const Run second;
    QCOMPARE(everything(second.model()), before);
}

void TableKeeperTest::an_unreadable_file_is_kept_aside_and_said_once() {
    const korvane::testing::TempProgramDir dir;
    // 4096 bytes that are no database, in place before the window starts.
    korvane::testing::write_file(dir.file("korvane_pc.db"), std::string(4096, 'x'));
    const Run run;
    QCOMPARE(run.model().row_count(), 0);
    // The message is there as soon as the window is built; no event loop has to run first.
    QVERIFY2(run.app.var_status->text().startsWith(QString::fromUtf8("[FAIL] Không đọc được danh sách đã lưu")),
             qPrintable(run.app.var_status->text()));
    QVERIFY(run.app.var_status->text().contains(u"korvane_pc.db.bak"_s));
    // The kept copy has to be the old file byte for byte, so that nothing in it is lost.
    QCOMPARE(korvane::testing::read_file(dir.file("korvane_pc.db.bak")), std::string(4096, 'x'));
}

QTEST_MAIN(TableKeeperTest)
#include "table_keeper_test.moc"
