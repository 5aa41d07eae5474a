/*
 * Checks that values saved to korvane_pc.ini reach a later WindowSettings, and that an unreadable
 * file yields the defaults and one message. Each test creates its TempProgramDir first, because
 * the settings take no path and their file is expected in that directory. The last test follows
 * the message into the window's status text.
 */
#include <QtTest>

#include <filesystem>

#include "app/settings/window_settings.h"
#include "tests/app/app_test_support.h"

using korvane_pc::WindowSettings;
namespace setting = korvane_pc::setting;
using namespace korvane_pc::testing;

class WindowSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void values_survive_a_save_and_a_new_start();
    void a_file_that_cannot_be_read_or_written_gives_the_defaults_and_says_why();
    void the_window_starts_with_the_defaults_and_says_so();
};

void WindowSettingsTest::values_survive_a_save_and_a_new_start() {
    korvane::testing::TempProgramDir dir;
    {
        WindowSettings settings;
        // With no file yet this is the default; the 12 stored next differs from it, so a lost save
        // cannot pass as a default.
        QCOMPARE(settings.number(setting::kDirectInFlight), 1000);
        settings.set(setting::kDirectInFlight, 12);
        settings.set(setting::kWindowTab, u"List"_s);
        QVERIFY(settings.save());
        QVERIFY(!settings.take_problem());
    }
    QVERIFY(std::filesystem::exists(dir.file("korvane_pc.ini")));
    // Built after the first object is gone, so both values have to come from the file.
    WindowSettings settings;
    QCOMPARE(settings.number(setting::kDirectInFlight), 12);
    QCOMPARE(settings.text(setting::kWindowTab), u"List"_s);
    QVERIFY(!settings.take_problem());
}

void WindowSettingsTest::a_file_that_cannot_be_read_or_written_gives_the_defaults_and_says_why() {
    korvane::testing::TempProgramDir dir;
    // A folder where the file should be: neither read nor replaced, even
    // for root.
    std::filesystem::create_directory(dir.file("korvane_pc.ini"));
    WindowSettings settings;
    QCOMPARE(settings.number(setting::kDirectInFlight), 1000);
    QCOMPARE(settings.take_problem(),
             std::optional<std::string>("Không đọc được korvane_pc.ini (access denied); dùng cài đặt mặc định."));
    // Said once, also when saving then fails too.
    settings.set(setting::kDirectInFlight, 3);
    // The return value alone reports this failure; no second problem is left to take.
    QVERIFY(!settings.save());
    QVERIFY(!settings.take_problem());
    QVERIFY(std::filesystem::is_directory(dir.file("korvane_pc.ini")));
}

void WindowSettingsTest::the_window_starts_with_the_defaults_and_says_so() {
    korvane::testing::TempProgramDir dir;
    // Has to exist before the app is constructed: the status is compared right after the
    // constructor, without showing the window or running events.
    std::filesystem::create_directory(dir.file("korvane_pc.ini"));
    QWidget root;
    KorvanePCApp app(&root, std::make_shared<FakeSystemProxyPlatform>());
    QCOMPARE(app.var_status->text(),
             u"[FAIL] Không đọc được korvane_pc.ini (access denied); dùng cài đặt mặc định."_s);
}

QTEST_MAIN(WindowSettingsTest)
#include "window_settings_test.moc"
