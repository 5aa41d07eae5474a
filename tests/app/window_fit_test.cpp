// The window on a laptop screen: how narrow it may be made, and what every
// page still shows at that width.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QtTest>

#include "app/checks_strip/check_strip.h"
#include "app/korvane_pc_app.h"
#include "app/table/proxy_columns.h"
#include "tests/app/app_test_support.h"
#include "tests/support/temp_program_dir.h"

using namespace korvane_pc::testing;

namespace {

constexpr int kLaptopWidth = 760;

// The room a button's label takes: its words without the Alt marker, its
// icon, and a few pixels each side so that the text does not touch the edge.
int label_width(const QPushButton& button) {
    int width = button.fontMetrics().horizontalAdvance(korvane_pc::shown_text(button.text())) + 8;
    if (!button.icon().isNull()) width += button.iconSize().width() + 4;
    return width;
}

void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace

class WindowFitTest : public QObject {
    Q_OBJECT

private slots:
    void every_row_gives_way();
    void every_page_shows_its_commands_at_laptop_width();
    void a_running_batch_keeps_the_window_narrow();
    void a_remembered_geometry_is_fitted_to_the_screen_data();
    void a_remembered_geometry_is_fitted_to_the_screen();
};

void WindowFitTest::every_row_gives_way() {
    TestWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    // Each row of the window, so that a failure names the one that holds it wide.
    const QMargins margins = w.root.layout()->contentsMargins();
    const int room = kLaptopWidth - margins.left() - margins.right();
    for (QWidget* row : w.root.findChildren<QWidget*>()) {
        if (row->parentWidget() != &w.root && row->objectName() != u"table_bar"_s &&
            row->objectName() != u"check_strip"_s)
            continue;
        if (row->isWindow()) continue;
        QVERIFY2(row->minimumSizeHint().width() <= room,
                 qPrintable(u"%1: %2 px"_s.arg(row->objectName()).arg(row->minimumSizeHint().width())));
    }
    QVERIFY(w.root.minimumSizeHint().width() <= kLaptopWidth);
}

void WindowFitTest::every_page_shows_its_commands_at_laptop_width() {
    TestWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.root.resize(kLaptopWidth, w.root.height());
    QTRY_COMPARE(w.root.width(), kLaptopWidth);
    for (int page = 0; page < tab_area(w.app)->count(); ++page) {
        tab_area(w.app)->setCurrentIndex(page);
        settle();
        for (const QPushButton* button : w.root.findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(&w.root) || button->text().isEmpty()) continue;
            QVERIFY2(button->width() >= label_width(*button),
                     qPrintable(u"%1 on page %2: %3 px for \"%4\""_s.arg(button->objectName())
                                    .arg(page)
                                    .arg(button->width())
                                    .arg(button->text())));
        }
    }
    // What tells one proxy from another gives way last: whole while the
    // others can still narrow, never below its heading's text.
    const auto headings = w.headings();
    for (const int width : {1000, kLaptopWidth}) {
        w.root.resize(width, w.root.height());
        QTRY_COMPARE(w.root.width(), width);
        QTRY_COMPARE(headings->length(), w.app.tree->viewport()->width());
        for (const int column : {korvane_pc::proxy_column::Ip, korvane_pc::proxy_column::Port,
                                 korvane_pc::proxy_column::Protocol, korvane_pc::proxy_column::Live}) {
            const int least = width >= 1000 ? korvane_pc::kProxyColumns[column].width
                                            : headings->fontMetrics().horizontalAdvance(
                                                  QString::fromUtf8(korvane_pc::kProxyColumns[column].heading));
            QVERIFY2(w.app.tree->columnWidth(column) >= least,
                     qPrintable(QString::fromUtf8(korvane_pc::kProxyColumns[column].heading) +
                                u" at %1 px"_s.arg(width)));
        }
    }
}

void WindowFitTest::a_running_batch_keeps_the_window_narrow() {
    TestWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    korvane_pc::CheckStrip& strip = *w.app.checks().strip();
    strip.show_state(true, false);
    strip.show_progress({999999, 500000, 400000, 99999, 1}, std::chrono::hours(30), 1234.5, true);
    strip.show_notice(QString::fromUtf8("Check URL không trả về IP: https://example.invalid/a/very/long/path"));
    settle();
    QVERIFY2(w.root.minimumSizeHint().width() <= kLaptopWidth,
             qPrintable(QString::number(w.root.minimumSizeHint().width())));
}

void WindowFitTest::a_remembered_geometry_is_fitted_to_the_screen_data() {
    QTest::addColumn<QRect>("kept");
    // On the 1600 x 1000 desktop the test runs on.
    QTest::newRow("off every screen") << QRect(20000, 15000, 900, 800);
    QTest::newRow("larger than the screen") << QRect(40, 30, 1700, 1100);
    QTest::newRow("past the right and bottom edges") << QRect(1200, 700, 900, 800);
    QTest::newRow("above and left of the screen") << QRect(-300, -200, 900, 800);
}

void WindowFitTest::a_remembered_geometry_is_fitted_to_the_screen() {
    QFETCH(QRect, kept);
    korvane::testing::TempProgramDir dir;
    const auto platform = windows();
    {
        QWidget root;
        KorvanePCApp app(&root, platform);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        root.setGeometry(kept);
        settle();
        QVERIFY(root.close());
    }
    QWidget root;
    KorvanePCApp app(&root, platform);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(area.contains(root.frameGeometry()),
             qPrintable(u"%1,%2 %3x%4"_s.arg(root.x()).arg(root.y()).arg(root.width()).arg(root.height())));
    // Only as much smaller as the screen asks.
    QCOMPARE(root.width(), std::min(kept.width(), area.width() - (root.frameGeometry().width() - root.width())));
}

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
