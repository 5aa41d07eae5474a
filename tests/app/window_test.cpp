#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "app/app_log.h"
#include "app/korvane_pc_app.h"
#include "common/program_dir.h"
#include "tests/support/temp_program_dir.h"

using korvane::testing::read_file;
using korvane::testing::TempProgramDir;

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void builds_the_window_from_the_top_down();
    void status_line_shows_and_logs_each_text_data();
    void status_line_shows_and_logs_each_text();
    void status_works_when_the_log_cannot_be_written();
    void start_without_a_display_logs_the_banner_and_exits_zero();
};

void WindowTest::builds_the_window_from_the_top_down() {
    TempProgramDir dir;
    QWidget root;
    korvane_pc::KorvanePCApp app(&root);

    QCOMPARE(root.windowTitle(), QString::fromUtf8("Korvane \u2013 PC Client"));
    QCOMPARE(root.size(), QSize(1180, 680));
    QCOMPARE(app.tabs->count(), 3);
    QCOMPARE(app.tabs->tabText(0), QStringLiteral("Token"));
    QCOMPARE(app.tabs->tabText(1), QStringLiteral("Manual"));
    QCOMPARE(app.tabs->tabText(2), QStringLiteral("List"));
    QCOMPARE(app.tabs->currentIndex(), 0);
    QCOMPARE(app.var_status->text(), QString::fromUtf8("Sẵn sàng."));
    QCOMPARE(app.var_status->palette().color(QPalette::WindowText), QColor(QStringLiteral("#0b7285")));

    // Tabs, status line and table stand in this order; only the table grows.
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QVERIFY(app.tabs->geometry().bottom() < app.var_status->geometry().top());
    QVERIFY(app.var_status->geometry().bottom() < app.tree->geometry().top());
    const int tabs_height = app.tabs->height();
    const int table_height = app.tree->height();
    root.resize(1180, 900);
    QTRY_VERIFY(app.tree->height() > table_height);
    QCOMPARE(app.tabs->height(), tabs_height);
}

void WindowTest::status_line_shows_and_logs_each_text_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ok") << "OK" << QString::fromUtf8("Đã lưu cấu hình.") << QString::fromUtf8("[OK] Đã lưu cấu hình.");
    QTest::newRow("empty info keeps the blank") << "INFO" << "" << "[INFO] ";
    QTest::newRow("fail") << "FAIL" << "x" << "[FAIL] x";
    QTest::newRow("any prefix, nothing trimmed") << "CALL" << " a " << "[CALL]  a ";
    QTest::newRow("a line break spans two log lines") << "INFO" << "a\nb" << "[INFO] a\nb";
}

void WindowTest::status_line_shows_and_logs_each_text() {
    QFETCH(QString, prefix);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    TempProgramDir dir;
    QWidget root;
    korvane_pc::KorvanePCApp app(&root);

    const std::string msg = message.toStdString();
    if (prefix == QStringLiteral("OK")) {
        app.status_ok(msg);
    } else if (prefix == QStringLiteral("INFO")) {
        app.status_info(msg);
    } else if (prefix == QStringLiteral("FAIL")) {
        app.status_fail(msg);
    } else {
        app._status(prefix.toStdString(), msg);
    }
    QCOMPARE(app.var_status->text(), shown);
    QCOMPARE(QString::fromStdString(read_file(korvane_pc::LOG_FILE())), shown + QStringLiteral("\n"));
}

void WindowTest::status_works_when_the_log_cannot_be_written() {
    TempProgramDir dir;
    korvane::set_program_dir(dir.file("no-such-folder"));
    QWidget root;
    korvane_pc::KorvanePCApp app(&root);
    app.status_ok("still shown");
    QCOMPARE(app.var_status->text(), QStringLiteral("[OK] still shown"));
    QVERIFY(!std::filesystem::exists(dir.file("no-such-folder")));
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
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (int run = 0; run < 2; ++run) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString(program.string()), {});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("no display")), qPrintable(errors));
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
                 QStringLiteral("=== Korvane PC Client starting ===\n"));
    }
    QCOMPARE(read_file(dir.file("korvane_pc.log")),
             std::string("=== Korvane PC Client starting ===\n=== Korvane PC Client starting ===\n"));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
