// A batch that cannot run as many checks at once as its setting asks says
// so in the strip, once, with the number it runs: the process's own hard
// limit of open files is lowered first, so that raising the soft limit to it
// is not enough. A program of its own, as that limit cannot be put back.
#include <regex>
#include <string>

#include <sys/resource.h>

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/checks_strip/bulk_check.h"
#include "app/checks_strip/check_strip.h"
#include "tests/app/app_test_support.h"
#include "tests/checks/check_test_support.h"

using korvane::testing::ListeningPort;
using namespace korvane_pc::testing;

class CheckNoticeTest : public QObject {
    Q_OBJECT

private slots:
    void a_setting_the_system_cannot_honour_is_told_once();
};

void CheckNoticeTest::a_setting_the_system_cannot_honour_is_told_once() {
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max = 600;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);

    const ListeningPort listening(1024);
    TestWindow w;
    // More rows than the limit leaves sockets for.
    for (int i = 0; i < 700; ++i) w.add_row(manual_row(u"127.0.0.1"_s, QString::number(listening.port())));
    w.new_log();
    korvane_pc::CheckStrip& strip = *w.app.checks().strip();
    QTest::mouseClick(strip.check_all, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.app.checks().bulk_check().running(), 60000);

    const std::string notice = to_utf8(strip.notice->text());
    const std::regex told(
        "Chỉ chạy ([0-9]+) kết nối trực tiếp cùng lúc thay vì 700: the system's limit of open files "
        "leaves room for ([0-9]+) sockets\\.");
    std::smatch figures;
    QVERIFY2(std::regex_match(notice, figures, told), notice.c_str());
    QCOMPARE(figures[1].str(), figures[2].str());
    QVERIFY(std::stoi(figures[1].str()) < 600);
    QVERIFY(!strip.notice->isHidden());
    QVERIFY2(w.status().startsWith(u"[OK] Check xong 700 proxy: 700 Live, 0 Die ("_s), qPrintable(w.status()));
    // One line in the application log, none per row.
    QCOMPARE(w.new_log().count(u"[CHECK] Chỉ chạy"_s), 1);
}

QTEST_MAIN(CheckNoticeTest)
#include "check_notice_test.moc"
