/*
 * Checks that the stored icon file still matches what the drawing code produces, size by size and
 * pixel by pixel. Images are paired with the size list by index, so the file must keep the order
 * of that list.
 */
#include <QImageReader>
#include <QtTest>

#include "app/desktop/app_icon.h"

class AppIconTest : public QObject {
    Q_OBJECT

private slots:
    void the_icon_file_holds_the_drawing_at_every_size();
};

// app/resources/korvane_pc.ico is made from the drawing; a changed drawing
// needs the file made again (README: "The program's icon").
void AppIconTest::the_icon_file_holds_the_drawing_at_every_size() {
    QImageReader reader(QStringLiteral(KORVANE_ICON_FILE), "ico");
    // A mismatch ends the test here, which keeps the index into the size list within range.
    QCOMPARE(reader.imageCount(), static_cast<int>(korvane_pc::kAppIconSizes.size()));
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage stored = reader.read().convertToFormat(QImage::Format_ARGB32);
        const int size = korvane_pc::kAppIconSizes[static_cast<std::size_t>(i)];
        // Equal sizes also keep the pixel reads below inside the stored image.
        QCOMPARE(stored.size(), QSize(size, size));
        const QImage drawn = korvane_pc::draw_app_icon(size).convertToFormat(QImage::Format_ARGB32);
        // Allowing for rounding where a pixel is partly covered.
        int worst = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb a = stored.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                for (const int difference :
                     {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b), qAlpha(a) - qAlpha(b)}) {
                    worst = std::max(worst, std::abs(difference));
                }
            }
        }
        // One worst value covers the four channels of all pixels at this size: 8 passes, 9 fails.
        QVERIFY2(worst <= 8, qPrintable(QStringLiteral("%1 px: a channel differs by %2").arg(size).arg(worst)));
    }
}

QTEST_MAIN(AppIconTest)
#include "app_icon_test.moc"
