/*
 * Checks the window's layout and its status line, then the start of the real binary where no
 * display exists. A status call goes in through the app object, and its effect is read back from
 * the label's text, tooltip and geometry and from the log. Slots ending in _data fill a table, and
 * Qt Test runs the slot of the same name once per row. Tests that compare the whole log need one
 * that starts empty.
 */
#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "app/app_log.h"
#include "app/korvane_pc_app.h"
#include "app/window/status_line.h"
#include "common/program_dir.h"
#include "tests/app/app_test_support.h"

using korvane::testing::read_file;
using korvane::testing::TempProgramDir;
using namespace korvane_pc::testing;
using namespace std::string_view_literals;

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void builds_the_window_from_the_top_down();
    void status_line_shows_and_logs_each_text_data();
    void status_line_shows_and_logs_each_text();
    void status_works_when_the_log_cannot_be_written();
    void long_or_multi_line_status_keeps_the_window_size_data();
    void long_or_multi_line_status_keeps_the_window_size();
    void status_line_draws_breaks_and_controls_visibly_data();
    void status_line_draws_breaks_and_controls_visibly();
    void status_tooltip_holds_the_whole_text();
    void start_without_a_display_logs_the_banner_and_exits_zero();
};

void WindowTest::builds_the_window_from_the_top_down() {
    TestWindow w;

    QCOMPARE(w.root.windowTitle(), QString::fromUtf8("Korvane \u2013 PC Client"));
    QCOMPARE(w.root.size(), QSize(1180, 680));
    QCOMPARE(tab_area(w.app)->count(), 3);
    QCOMPARE(korvane_pc::shown_text(tab_area(w.app)->tabText(0)), QStringLiteral("Token"));
    QCOMPARE(korvane_pc::shown_text(tab_area(w.app)->tabText(1)), QStringLiteral("Manual"));
    QCOMPARE(korvane_pc::shown_text(tab_area(w.app)->tabText(2)), QStringLiteral("List"));
    QCOMPARE(tab_area(w.app)->currentIndex(), 0);
    QCOMPARE(w.app.var_status->text(), QString::fromUtf8("Sẵn sàng."));
    QCOMPARE(w.app.var_status->palette().color(QPalette::WindowText), QColor(QStringLiteral("#0b7285")));

    // Tabs, status line and table stand in this order; only the table grows.
    w.root.show();
    // Positions mean nothing until the layout has run, so the window must be on screen before
    // rectangles are compared.
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    QVERIFY(in_window(tab_area(w.app)).bottom() < in_window(w.app.var_status).top());
    QVERIFY(in_window(w.app.var_status).bottom() < in_window(w.app.tree).top());
    // Both heights are taken before the window grows from 680 to 900, as the baseline for the two
    // checks after it.
    const int tabs_height = tab_area(w.app)->height();
    const int table_height = w.app.tree->height();
    w.root.resize(1180, 900);
    // The new layout may arrive through events, so this polls. It comes before the tab check,
    // which would otherwise pass on the old layout.
    QTRY_VERIFY(w.app.tree->height() > table_height);
    QCOMPARE(tab_area(w.app)->height(), tabs_height);
}

void WindowTest::status_line_shows_and_logs_each_text_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ok") << "OK" << QString::fromUtf8("Đã lưu cấu hình.")
                        << QString::fromUtf8("[OK] Đã lưu cấu hình.");
    QTest::newRow("empty info keeps the blank") << "INFO"
                                                << ""
                                                << "[INFO] ";
    QTest::newRow("fail") << "FAIL"
                          << "x"
                          << "[FAIL] x";
    // CALL has no method of its own, so this row goes through _status. The separating blank and
    // the message's own leading blank both stay, which gives two blanks after the bracket.
    QTest::newRow("any prefix, nothing trimmed") << "CALL"
                                                 << " a "
                                                 << "[CALL]  a ";
    QTest::newRow("a line break spans two log lines") << "INFO"
                                                      << "a\nb"
                                                      << "[INFO] a\nb";
}

void WindowTest::status_line_shows_and_logs_each_text() {
    QFETCH(QString, prefix);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    TestWindow w;

    const std::string msg = to_utf8(message);
    // The three named methods are called directly, so that the prefix each one adds is tested too.
    if (prefix == QStringLiteral("OK")) {
        w.app.status_ok(msg);
    } else if (prefix == QStringLiteral("INFO")) {
        w.app.status_info(msg);
    } else if (prefix == QStringLiteral("FAIL")) {
        w.app.status_fail(msg);
    } else {
        w.app._status(to_utf8(prefix), msg);
    }
    QCOMPARE(w.app.var_status->text(), shown);
    // The whole file is compared, so a second write of the same status, or a line logged while the
    // window is built, fails here.
    QCOMPARE(to_qstring(read_file(korvane_pc::LOG_FILE())), shown + QStringLiteral("\n"));
}

void WindowTest::status_works_when_the_log_cannot_be_written() {
    TempProgramDir dir;
    // Set before the window is built, so that the app never sees a usable folder.
    korvane::set_program_dir(dir.file("no-such-folder"));
    QWidget root;
    korvane_pc::KorvanePCApp app(&root);
    app.status_ok("still shown");
    QCOMPARE(app.var_status->text(), QStringLiteral("[OK] still shown"));
    // A failed log write must not create the missing folder either.
    QVERIFY(!std::filesystem::exists(dir.file("no-such-folder")));
}

void WindowTest::long_or_multi_line_status_keeps_the_window_size_data() {
    QTest::addColumn<QString>("message");
    QString words;
    while (words.size() < 5000) words += u"Máy chủ gặp lỗi nội bộ, vui lòng thử lại sau. "_s;
    // The loop adds whole sentences and overshoots, so the text is cut to exactly 5,000 UTF-16
    // units, possibly inside a word.
    words.truncate(5000);
    QTest::newRow("5,000 characters with blanks") << words;
    QTest::newRow("5,000 characters without a blank") << QString(5000, u'x');
    // CR LF counts as one break: LF, LF, CR LF, CR and LF make five.
    QTest::newRow("five line breaks") << u"one\ntwo\nthree\r\nfour\rfive\nsix"_s;
    QTest::newRow("other line breaks") << u"a\u2028b\u2029c\vd\fe\u0085f"_s;
    // The _s literal carries its length, so the NUL stays inside the message instead of ending it.
    QTest::newRow("NUL and escape characters") << u"a\0b\x1b[31mc"_s;
}

void WindowTest::long_or_multi_line_status_keeps_the_window_size() {
    QFETCH(QString, message);
    TestWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    const QSize size = w.root.size();
    const QSize minimum = w.root.minimumSize();
    // The hint is compared as well as the size, because a label that asks for more room would
    // raise it even while the window keeps its size.
    const QSize minimum_hint = w.root.minimumSizeHint();
    const QRect status = w.app.var_status->geometry();
    const QRect table = w.app.tree->geometry();

    w.app.status_fail(to_utf8(message));
    // Let any layout request run, as the event loop would: layouts are
    // redone through posted events, all delivered here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QCOMPARE(w.root.size(), size);
    QCOMPARE(w.root.minimumSize(), minimum);
    QCOMPARE(w.root.minimumSizeHint(), minimum_hint);
    QCOMPARE(w.app.var_status->geometry(), status);
    QCOMPARE(w.app.tree->geometry(), table);
    // What is read and logged stays the whole text; only the drawing is cut.
    const QString whole = u"[FAIL] "_s + message;
    QCOMPARE(w.app.var_status->text(), whole);
    QCOMPARE(to_qstring(read_file(korvane_pc::LOG_FILE())), whole + u"\n"_s);
    // Grabbing renders the label, so its paint code runs on these texts. Only the existence of an
    // image is checked, not its content.
    QVERIFY(!w.app.var_status->grab().isNull());
}

void WindowTest::status_line_draws_breaks_and_controls_visibly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("drawn");
    const QString mark = QString(QChar(korvane_pc::kLineBreakMark));
    QTest::newRow("plain text unchanged") << u"[OK] Đã lưu cấu hình."_s << u"[OK] Đã lưu cấu hình."_s;
    // The two LFs before "e" give two marks, so an empty line stays visible.
    QTest::newRow("LF, CR LF and CR are one mark each")
        << u"a\nb\r\nc\rd\n\ne"_s << u"a"_s + mark + u"b"_s + mark + u"c"_s + mark + u"d"_s + mark + mark + u"e"_s;
    QTest::newRow("Unicode line breaks")
        << u"a\vb\fc\u0085d\u2028e\u2029f"_s
        << u"a"_s + mark + u"b"_s + mark + u"c"_s + mark + u"d"_s + mark + u"e"_s + mark + u"f"_s;
    QTest::newRow("NUL does not cut the text") << u"API HTTP 500: a\0b"_s << u"API HTTP 500: a\\x00b"_s;
    // Only the escape character itself is replaced; the "[0m" after it is ordinary text and stays.
    QTest::newRow("ASCII controls") << u"\x01\x1b[0m\x7f"_s << u"\\x01\\x1B[0m\\x7F"_s;
    QTest::newRow("C1 control") << u"a\u009bb"_s << u"a\\u009Bb"_s;
    QTest::newRow("tab is a blank") << u"a\tb"_s << u"a b"_s;
    QTest::newRow("bidi override cannot reorder the text") << u"x\u202Eabc"_s << u"x\\u202Eabc"_s;
    QTest::newRow("invisible U+FEFF and U+200B") << u"\uFEFF1\u200B"_s << u"\\uFEFF1\\u200B"_s;
    QTest::newRow("joiners shape letters and stay") << u"a\u200Cb\u200Dc"_s << u"a\u200Cb\u200Dc"_s;
    // This character takes two UTF-16 units, yet must come out as one escape with eight digits,
    // not as two halves.
    QTest::newRow("format character beyond the first plane")
        << QString::fromUcs4(U"a\U000E0001b") << u"a\\U000E0001b"_s;
    QTest::newRow("letters beyond the first plane stay")
        << QString::fromUcs4(U"a\U0001F600b") << QString::fromUcs4(U"a\U0001F600b");
}

void WindowTest::status_line_draws_breaks_and_controls_visibly() {
    QFETCH(QString, text);
    QFETCH(QString, drawn);
    // Starts as true, so the check below passes only if the call itself writes false.
    bool cut = true;
    QCOMPARE(korvane_pc::status_display_text(text, 100000, &cut), drawn);
    QVERIFY(!cut);

    // Only the start of a long text is prepared for drawing.
    const QString start = korvane_pc::status_display_text(text + QString(10000, u'x'), drawn.size() + 3, &cut);
    QVERIFY(cut);
    // The limit counts drawn characters, not source ones. In the NUL row 17 characters are drawn
    // as 20, so a limit of 23 leaves room for three x; counting the source would let six through.
    QCOMPARE(start, drawn + u"xxx"_s);
}

void WindowTest::status_tooltip_holds_the_whole_text() {
    TestWindow w;

    // Line breaks stay line breaks, markup stays text, NUL an escape.
    w.app.status_fail("API HTTP 500: <b>a</b>\r\nb & c\0d"sv);
    // The message is passed as a string_view, because a plain C string would end at the NUL. CR LF
    // becomes a single LF, which pre-wrap shows as a line break.
    QCOMPARE(
        w.app.var_status->toolTip(),
        u"<p style=\"white-space:pre-wrap\">[FAIL] API HTTP 500: &lt;b&gt;a&lt;/b&gt;\nb &amp; c\\x00d</p>"_s);
    // Qt picks rich or plain text by this test; as plain text the tags and entities would be shown
    // literally.
    QVERIFY(Qt::mightBeRichText(w.app.var_status->toolTip()));

    // A long run without a blank gets invisible break opportunities, so
    // that it wraps too; nothing else changes.
    const std::string five_thousand(5000, 'y');
    w.app.status_fail(five_thousand);
    QString tip = w.app.var_status->toolTip();
    QVERIFY(tip.contains(QChar(0x200B)));
    // The first piece is skipped because it holds the opening tag and prefix. The last may be four
    // longer for the closing tag.
    for (const QString& run : tip.split(QChar(0x200B)).mid(1)) QVERIFY(run.size() <= 20 + 4);  // "</p>"
    // With the break opportunities removed, the 5,000 letters must be contiguous again, which
    // shows that nothing else was inserted.
    tip.remove(QChar(0x200B));
    QVERIFY(tip.contains(to_qstring("[FAIL] " + five_thousand + "</p>")));

    // A text beyond what a tooltip can show ends in an ellipsis there; the
    // status text itself stays whole.
    const std::string huge(korvane_pc::kTooltipLimit + 10, 'z');
    w.app.status_info(huge);
    // The 7 is the length of "[INFO] "; the letters are ASCII, so bytes and UTF-16 units agree.
    QCOMPARE(w.app.var_status->text().size(), qsizetype(huge.size() + 7));
    QVERIFY(w.app.var_status->toolTip().endsWith(QString(QChar(0x2026)) + u"</p>"_s));
}

void WindowTest::start_without_a_display_logs_the_banner_and_exits_zero() {
    // The program's folder is where its logs go, so run a copy in a folder
    // of its own, twice: each start appends the banner after earlier runs.
    TempProgramDir dir;
    const auto program = dir.file("korvane_pc");
    std::filesystem::copy_file(KORVANE_PC_BINARY, program);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Removed too, since it could name a platform plugin that needs no display, and the program
    // would then not take the path tested here.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (int run = 0; run < 2; ++run) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(to_qstring(program.string()), {});
        QVERIFY(process.waitForFinished(30000));
        // Checked before the exit code, which is meaningful only after a normal exit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("no display")), qPrintable(errors));
        // An exact match: standard output carries this run's banner alone, while the log below
        // gathers both.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
                 QStringLiteral("=== Korvane PC Client starting ===\n"));
    }
    QCOMPARE(read_file(dir.file("korvane_pc.log")),
             std::string("=== Korvane PC Client starting ===\n=== Korvane PC Client starting ===\n"));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
