// Paths made from UTF-8 text and shown as UTF-8 text: a folder named
// "Nguyễn" is that folder on disk, on every platform.
#include "common/path_text.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/log_file.h"
#include "tests/support/temp_program_dir.h"

namespace korvane {
namespace {

using testing::TempProgramDir;

// The same name in the platform's own form, written without our helpers.
std::filesystem::path::string_type native(const char* utf8, const wchar_t* utf16) {
#ifdef _WIN32
    (void)utf8;
    return utf16;
#else
    (void)utf16;
    return utf8;
#endif
}

TEST(PathText, MakesThePlatformsOwnNameAndGivesTheTextBack) {
    const struct {
        const char* utf8;
        const wchar_t* utf16;
    } cases[] = {
        {"plain", L"plain"},
        {"Nguyễn", L"Nguy\u1ec5n"},
        {"Đặng Thị Hương", L"\u0110\u1eb7ng Th\u1ecb H\u01b0\u01a1ng"},
        {"日本語 😀", L"\u65e5\u672c\u8a9e \U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        const std::filesystem::path path = path_from_utf8(c.utf8);
        EXPECT_EQ(path.native(), native(c.utf8, c.utf16));
        EXPECT_EQ(path_to_utf8(path), c.utf8);
    }
}

TEST(PathText, AFolderNamedNguyenHoldsTheProgramsFiles) {
    TempProgramDir dir;
    const std::string name = path_to_utf8(dir.path().filename());
    ASSERT_NE(name.find("Nguyễn"), std::string::npos) << name;

    const std::filesystem::path folder = dir.path() / path_from_utf8("Nguyễn");
    std::filesystem::create_directories(folder);
    const auto log = folder / "korvane_pc.log";
    write_log_line(log, "Xin chào");

    // The folder found by listing its parent is the one the name meant.
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        found = found || entry.path().filename().native() == native("Nguyễn", L"Nguy\u1ec5n");
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(testing::read_file(log), "Xin chào" + std::string(kLineBreak));
    EXPECT_EQ(path_to_utf8(log.parent_path().filename()), "Nguyễn");
    EXPECT_TRUE(path_to_utf8(log).ends_with("Nguyễn" + path_to_utf8(std::filesystem::path("/").make_preferred()) +
                                            "korvane_pc.log"))
        << path_to_utf8(log);
}

}  // namespace
}  // namespace korvane
