#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <stdexcept>

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "common/log_file.h"
#include "tests/support/temp_program_dir.h"

namespace korvane {
namespace {

using testing::TempProgramDir;

TEST(AtomicFile, ReplacesContentOwnerOnlyAndLeavesNoTemporaryFile) {
    TempProgramDir dir;
    const auto target = dir.file("config.json");
    testing::write_file(target, "old content that is longer");
#ifndef _WIN32
    ::chmod(target.c_str(), 0644);
#endif

    write_file_atomically(target, "new");

    EXPECT_EQ(testing::read_file(target), "new");
#ifndef _WIN32
    // The Windows access list is checked in atomic_file_test_win.cpp.
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, FailureSaysWhyAndLeavesNoTemporaryFile) {
    TempProgramDir dir;
    // A folder in the target's place cannot be replaced by a file, whatever
    // rights the test runs with.
    const auto target = dir.file("config.json");
    std::filesystem::create_directories(target / "inside");

    try {
        write_file_atomically(target, "new");
        FAIL() << "expected a failure";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("config.json"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(LogFile, AppendsLinesWithTheLineBreakAndIgnoresUnwritableFiles) {
    TempProgramDir dir;
    const auto file = dir.file("app.log");
    write_log_line(file, "one");
    write_log_line(file, "two\nlines");
    const std::string br(kLineBreak);
    EXPECT_EQ(testing::read_file(file), "one" + br + "two\nlines" + br);

    write_log_line(dir.file("missing-folder") / "x.log", "nothing happens");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing-folder")));
}

TEST(LogFile, AProgramFolderThatCannotBeFoundStillLeavesTheLineOnStandardOutput) {
    ::testing::internal::CaptureStdout();
    write_log_line([]() -> std::filesystem::path { throw std::runtime_error("cannot find the running program"); },
                   "Xin chào");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Xin chào\n");
}

}  // namespace
}  // namespace korvane
