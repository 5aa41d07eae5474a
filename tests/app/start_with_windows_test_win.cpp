// Starting with Windows, through the real registry (Wine's under the
// Windows stage): the current user's Run value holds the program's quoted
// path, and switching off removes it again.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/desktop/start_with_windows.h"

namespace {

using namespace korvane_pc;

// Leaves the Run key as the test found it.
class StartWithWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = read_autostart(); }
    void TearDown() override {
        if (before_) {
            write_autostart(*before_);
        } else {
            remove_autostart();
        }
    }

private:
    std::optional<std::string> before_;
};

TEST_F(StartWithWindowsTest, SwitchingOnWritesTheQuotedPathAndOffRemovesIt) {
    ASSERT_TRUE(autostart_supported());
    const std::string program = autostart_command(running_program());
    ASSERT_FALSE(program.empty());
    ASSERT_EQ(program.front(), '"');

    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(set_start_with_windows(true), std::nullopt);
        EXPECT_EQ(read_autostart(), program);
        // Twice on is one value; twice off is no failure.
        EXPECT_EQ(set_start_with_windows(true), std::nullopt);
        EXPECT_EQ(read_autostart(), program);
        EXPECT_EQ(set_start_with_windows(false), std::nullopt);
        EXPECT_EQ(read_autostart(), std::nullopt);
        EXPECT_EQ(set_start_with_windows(false), std::nullopt);
    }
}

TEST_F(StartWithWindowsTest, APathWithBlanksAndVietnameseStaysWhole) {
    const std::string command = "\"C:\\Program Files\\Korvane Nguyễn\\korvane_pc.exe\" --autostart";
    write_autostart(command);
    EXPECT_EQ(read_autostart(), command);
    EXPECT_EQ(autostart_command(std::filesystem::path(L"C:\\Program Files\\Korvane Nguy\u1EC5n\\korvane_pc.exe")),
              command);
}

}  // namespace
