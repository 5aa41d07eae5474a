/*
 * Runs the atomic file replacement and the log writer against real files in a temporary folder and
 * judges them by what is left on disk and on standard output. The replacement tests count the
 * folder's entries, so a stray temporary file fails them on success and on failure alike. The log
 * tests cover line breaks, paths that cannot be used, and several threads writing to two files at
 * once.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
    // Longer than the new text, so bytes left over from an overwrite without truncation would show
    // in the comparison.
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
    // The target was set to 0644 above, so 0600 shows that the old file's mode is not carried
    // over.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, FailureSaysWhyAndLeavesNoTemporaryFile) {
    TempProgramDir dir;
    // A folder in the target's place cannot be replaced by a file, whatever
    // rights the test runs with.
    const auto target = dir.file("config.json");
    // The inner folder lets the check after the failure see that the target's contents survived.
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

// The lines of a text, each without its line break.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\r\nb\n" this gives "a" and "b" and leaves start at 5, the text's size. For "a\nb"
    // start stops at 2 of 3, and the check below fails.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    EXPECT_EQ(start, text.size()) << "the text does not end in a line break";
    return lines;
}

TEST(LogFile, LinesFromManyThreadsStayWholeOnStandardOutputAndInEachFile) {
    TempProgramDir dir;
    const std::filesystem::path files[] = {dir.file("korvane_pc.log"), dir.file("korvane_client.log")};
    constexpr int kThreads = 4;
    constexpr int kLines = 100;
    // Longer than a stream's buffer, so that a line written in pieces
    // would show it.
    const auto line_of = [](int thread, int line) {
        return std::to_string(thread) + "-" + std::to_string(line) + ":" +
               std::string(9000, static_cast<char>('a' + thread));
    };

    ::testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            // Each thread alternates between the files, so both get 200 of the 400 lines while
            // standard output gets them all.
            for (int i = 0; i < kLines; ++i) write_log_line(files[i % 2], line_of(t, i));
        });
    }
    for (auto& thread : threads) thread.join();
    const std::string out = ::testing::internal::GetCapturedStdout();

    std::map<std::string, int> expected_out;
    std::map<std::string, int> expected_in[2];
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            ++expected_out[line_of(t, i)];
            ++expected_in[i % 2][line_of(t, i)];
        }
    }
    // Counting ignores the order, which the threads leave open, yet a lost, doubled or split line
    // changes the map.
    const auto counted = [](const std::vector<std::string>& lines) {
        std::map<std::string, int> counts;
        for (const auto& line : lines) ++counts[line];
        return counts;
    };
    // Comparing inside EXPECT_TRUE keeps a failure from printing the 9000-character lines.
    EXPECT_TRUE(counted(lines_of(out)) == expected_out) << "standard output holds a broken line";
    for (int f = 0; f < 2; ++f) {
        EXPECT_TRUE(counted(lines_of(testing::read_file(files[f]))) == expected_in[f])
            << files[f] << " holds a broken line";
    }
}

}  // namespace
}  // namespace korvane
