/*
 * Checks trimming, whole-number reading, line splitting and the UTF-8 and UTF-16 conversions,
 * largely through tables. expect_table passes each row's input to the given reader and compares
 * the result with the row's output, so a new case needs only a new row. LineReader hands out one
 * line per call, so lines_of first gathers its lines into a vector that can be compared as a
 * whole. The tests share no state and can run in any order.
 */
#include "common/text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace korvane {
namespace {

// One row of a table: why it is there, what goes in, and what comes out.
template <class Out>
struct Case {
    // Printed when the row fails, as the input itself may be empty or invisible.
    const char* why;
    std::string in;
    Out out;
};

// Each row's input through read gives its output.
template <class Out, class Read>
void expect_table(const std::vector<Case<Out>>& cases, Read read) {
    // EXPECT_EQ lets the loop go on, so a failing row does not hide the ones after it.
    for (const auto& c : cases) EXPECT_EQ(read(c.in), c.out) << c.why;
}

// Every line that LineReader gives, in order.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    LineReader reader(text);
    // next fills line and ends the loop by returning false. Each view is copied into a string, so
    // the result does not depend on the reader, which is gone when this function returns.
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    return lines;
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    expect_table<std::string>(
        {
            {"empty", "", ""},
            {"blanks only", " \t\r\n\v\f ", ""},
            {"inner blanks stay", "  a  b  ", "a  b"},
            {"no-break space and ideographic space", "\u00a0x\u3000", "x"},
            {"line and paragraph separators", "\u2028x\u2029", "x"},
            {"next line U+0085", "\u0085x\u0085", "x"},
            {"en quad .. hair space", "\u2000\u200ax\u2009", "x"},
            {"zero width space is not white space", "\u200bx\u200b", "\u200bx\u200b"},
            {"file separator U+001C is not White_Space", "\x1cx\x1c", "\x1cx\x1c"},
            {"non-ASCII kept", " Sẵn sàng. ", "Sẵn sàng."},
            {"invalid byte at the end is not white space", " a\x80 ", "a\x80"},
        },
        [](std::string_view in) { return trim(in); });
}

TEST(ReadWholeNumber, AcceptsOnlySignedDecimalDigitsBetweenWhiteSpace) {
    // An empty optional is the refusal, which keeps "0" and "-0" distinct from unreadable text.
    // The magnitude of the lowest int64 is one above the highest, so a reader that builds a
    // positive int64 first and negates it afterwards would overflow on a valid row.
    expect_table<std::optional<std::int64_t>>(
        {
            {"plain", "8080", 8080},
            {"leading zero", "080", 80},
            {"plus", "+80", 80},
            {"minus", "-1", -1},
            {"blanks around", "  42 ", 42},
            {"tab and no-break space", "\t42\u00a0", 42},
            {"zero", "0", 0},
            {"minus zero", "-0", 0},
            {"int64 max", "9223372036854775807", INT64_MAX},
            {"int64 min", "-9223372036854775808", INT64_MIN},
            {"above int64", "9223372036854775808", std::nullopt},
            {"below int64", "-9223372036854775809", std::nullopt},
            {"many digits", "123456789012345678901234567890", std::nullopt},
            {"empty", "", std::nullopt},
            {"blanks", "   ", std::nullopt},
            {"sign alone", "+", std::nullopt},
            {"two signs", "+-1", std::nullopt},
            {"blank after sign", "- 1", std::nullopt},
            {"fraction", "8080.0", std::nullopt},
            {"letter", "80a", std::nullopt},
            {"inner blank", "80 80", std::nullopt},
            {"underscore", "1_000", std::nullopt},
            {"hex", "0x10", std::nullopt},
            {"exponent", "1e3", std::nullopt},
            {"non-ASCII digit", "\u0661", std::nullopt},
            {"text", "MANUAL", std::nullopt},
        },
        read_whole_number);
}

TEST(LineReader, BreaksAtEveryLineBreakCharacter) {
    // A break ends the line before it, so empty text gives no line and a lone break gives one
    // empty line. CR and LF count as a pair in that order only. Some literals are split in two
    // because a hex escape takes in every hex digit after it: the b in "\x1cb" would become part
    // of the number.
    expect_table<std::vector<std::string>>(
        {
            {"empty", "", {}},
            {"one line", "a", {"a"}},
            {"LF", "a\nb", {"a", "b"}},
            {"CR", "a\rb", {"a", "b"}},
            {"CR LF is one break", "a\r\nb", {"a", "b"}},
            {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
            {"trailing break opens no line", "a\n", {"a"}},
            {"lone break", "\n", {""}},
            {"blank lines kept", "a\n\nb", {"a", "", "b"}},
            {"VT FF", "a\vb\fc", {"a", "b", "c"}},
            {"file, group, record separators",
             "a\x1c"
             "b\x1d"
             "c\x1e"
             "d",
             {"a", "b", "c", "d"}},
            {"unit separator U+001F is no break",
             "a\x1f"
             "b",
             {"a\x1f"
              "b"}},
            {"NEL", "a\u0085b", {"a", "b"}},
            {"line and paragraph separators", "a\u2028b\u2029c", {"a", "b", "c"}},
            {"non-ASCII text kept", "Lỗi\ndòng", {"Lỗi", "dòng"}},
        },
        lines_of);
}

// Long runs are passed over many bytes at a time: a break at any offset of
// a run, and bytes that only look like one, read as in a short line.
TEST(LineReader, FindsBreaksAtAnyOffsetOfALongLine) {
    for (const std::string_view brk : {"\n", "\r\n", "\x1e", "\u0085", "\u2028"}) {
        // The offset stops at 20 so that tail keeps at least 21 - 20 = 1 byte: with an empty tail
        // the break would open no second line. At offset 0 the head is empty and is still expected
        // as a line.
        for (std::size_t at = 0; at <= 20; ++at) {
            const std::string head(at, 'a');
            const std::string tail(21 - at, 'b');
            std::string text = head;
            text.append(brk).append(tail);
            EXPECT_EQ(lines_of(text), (std::vector<std::string>{head, tail}))
                << "break " << testing::PrintToString(std::string(brk)) << " after " << at << " bytes";
        }
    }
    // In UTF-8 the em dash is E2 80 94 and U+2028 is E2 80 A8, so the first two bytes settle
    // nothing; likewise the no-break space and NEL share the lead byte C2. The byte E0 announces
    // three bytes, and a reader that skipped that many would miss the NEL right behind it.
    expect_table<std::vector<std::string>>(
        {
            {"em dash and no-break space are no breaks",
             "abcdefghij\u2014\u00a0klmnopqrst",
             {"abcdefghij\u2014\u00a0klmnopqrst"}},
            {"a lone trailing byte 0x85 is no NEL", "abcdefghij\x85klmnopqrst", {"abcdefghij\x85klmnopqrst"}},
            {"a NEL after an invalid lead byte",
             "abcdefghij\xe0\u0085klmnopqrst",
             {"abcdefghij\xe0", "klmnopqrst"}},
            {"a cut-off U+2028 at the end", "abcdefghij\xe2\x80", {"abcdefghij\xe2\x80"}},
        },
        lines_of);
}

TEST(Utf8, CountsDecodesAndConverts) {
    // Nine characters in 12 bytes: ẵ takes three bytes and à two.
    EXPECT_EQ(character_count("Sẵn sàng."), 9u);
    EXPECT_EQ(character_count("\xf0\x9f\x98\x80"), 1u);
    EXPECT_TRUE(is_valid_utf8("Korvane – PC Client"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // an overlong form
    EXPECT_TRUE(is_valid_utf8("\xef\xbf\xbd"));   // a real U+FFFD
    EXPECT_EQ(to_valid_utf8("a\xff"
                            "b"),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(from_utf16(to_utf16("Dùng proxy \xf0\x9f\x98\x80")), "Dùng proxy \xf0\x9f\x98\x80");
    // One character outside the 16-bit range becomes two UTF-16 units, a surrogate pair.
    EXPECT_EQ(to_utf16("\xf0\x9f\x98\x80"), std::u16string(u"\xd83d\xde00"));
    // Ắ is a capital too but not ASCII, so its bytes have to come through unchanged.
    EXPECT_EQ(ascii_lower("[USE] Ắ"), "[use] Ắ");
}

}  // namespace
}  // namespace korvane
