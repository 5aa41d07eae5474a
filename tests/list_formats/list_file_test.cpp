// Reading a list file: the encodings a text editor saves in, and the files
// refused with a reason that holds nothing of their content.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "list_formats/list_file.h"
#include "tests/support/temp_program_dir.h"

namespace {

using korvane::testing::TempProgramDir;

// The text in UTF-16, little- or big-endian, with its byte-order mark.
std::string utf16(const std::u16string& text, bool little_endian) {
    std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += little_endian ? low : high;
        bytes += little_endian ? high : low;
    }
    return bytes;
}

TEST(ListFile, ReadsUtf8AndUtf16) {
    // Vietnamese (letters of two and three bytes in UTF-8) and a character
    // beyond the BMP (a surrogate pair in UTF-16).
    const std::string text = "1.2.3.4:80:Nguyễn:Đà-mật-khẩu-\xF0\x9F\x94\x91\r\n5.6.7.8:81\n";
    const std::u16string text16 = u"1.2.3.4:80:Nguyễn:Đà-mật-khẩu-\U0001F511\r\n5.6.7.8:81\n";
    const struct {
        const char* why;
        std::string bytes;
    } files[] = {
        {"UTF-8", text},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
        {"UTF-16 LE", utf16(text16, true)},
        {"UTF-16 BE", utf16(text16, false)},
    };
    TempProgramDir dir;
    for (const auto& file : files) {
        const auto path = dir.file("danh sách Nguyễn.txt");
        korvane::testing::write_file(path, file.bytes);
        EXPECT_EQ(korvane_pc::read_list_file(path), text) << file.why;
    }
    korvane::testing::write_file(dir.file("empty.txt"), "");
    EXPECT_EQ(korvane_pc::read_list_file(dir.file("empty.txt")), "");
    EXPECT_EQ(korvane_pc::list_file_text("\xFF\xFE"), "");
}

// ASCII is decoded several units at a time: a unit that is not ASCII (by
// its low byte, its high byte, or as half of a pair) at any place in a run.
TEST(ListFile, Utf16NotAsciiAtAnyPlaceOfARun) {
    for (const std::u16string_view other : {u"\u00E9", u"\u0141", u"\u1EC5", u"\U0001F511"}) {
        for (std::size_t at = 0; at <= 9; ++at) {
            const std::u16string text16 =
                std::u16string(at, u'a') + std::u16string(other) + std::u16string(9 - at, u'b');
            for (const bool little_endian : {true, false}) {
                EXPECT_EQ(korvane_pc::list_file_text(utf16(text16, little_endian)), korvane::from_utf16(text16))
                    << "after " << at << " units, little-endian " << little_endian;
            }
        }
    }
}

TEST(ListFile, RefusesWhatIsNoTextSayingWhy) {
    const std::string secret = "secret-pw";
    const struct {
        const char* why;
        std::string bytes;
    } refused[] = {
        {"another encoding", "h:1:u:" + secret + "\xE9\n"},
        {"UTF-16 without its mark", std::string("h\0:\0"
                                                "1\0",
                                                6) +
                                        secret},
        {"UTF-16 of an odd length", "\xFF\xFE" + secret},
        {"an unpaired surrogate", utf16(u"h:1:u:secret-pw", true) + std::string("\x00\xD8", 2)},
        {"a high surrogate before no low one",
         utf16(u"h:1:u:secret-pw", true) + std::string("\x00\xD8\x41\x00", 4)},
        {"a low surrogate alone", utf16(u"h:1:u:secret-pw", false) + std::string("\xDC\x00\x00\x41", 4)},
        {"a NUL in UTF-16", utf16(u"h:1:u:secret-pw", true) + std::string(2, '\0')},
        {"a NUL", "h:1:u:" + secret + std::string(1, '\0')},
    };
    TempProgramDir dir;
    for (const auto& file : refused) {
        const auto path = dir.file("list.txt");
        korvane::testing::write_file(path, file.bytes);
        try {
            korvane_pc::read_list_file(path);
            ADD_FAILURE() << file.why << ": read";
        } catch (const korvane_pc::ListFileError& error) {
            EXPECT_STREQ(error.what(), "không phải văn bản UTF-8 hoặc UTF-16 có BOM") << file.why;
        }
    }
}

TEST(ListFile, FilesThatCannotBeOpened) {
    TempProgramDir dir;
    const auto big = dir.file("big.txt");
    korvane::testing::write_file(big, "h:1\n");
    std::filesystem::resize_file(big, korvane_pc::kMaxListFileBytes + 1);
    struct Case {
        std::filesystem::path path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {dir.file("missing.txt"), "không tìm thấy file"},
        {dir.path(), "đây là một thư mục, không phải file"},
        {big, "file lớn hơn 128 MB"},
    };
#ifndef _WIN32
    // Neither is opened: a FIFO without a writer would wait for good.
    const auto fifo = dir.file("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "không phải file thường (FIFO, thiết bị...), không đọc"});
    cases.push_back({"/dev/zero", "không phải file thường (FIFO, thiết bị...), không đọc"});
#endif
    for (const auto& c : cases) {
        try {
            korvane_pc::read_list_file(c.path);
            ADD_FAILURE() << c.reason << ": read";
        } catch (const korvane_pc::ListFileError& error) {
            EXPECT_STREQ(error.what(), c.reason);
        }
    }
}

}  // namespace
