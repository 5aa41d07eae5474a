// The status word lower-cased as Unicode lower-cases it, without Qt: the
// cases where that differs from lower-casing ASCII letters alone. (The
// whole table of answers is the window's row actions test.)
#include <string>

#include <gtest/gtest.h>

#include "checks/liveness.h"

namespace korvane_pc {
namespace {

TEST(Liveness, StatusWordsLowerCaseAsUnicodeDoes) {
    const struct {
        const char* why;
        std::string status;
        bool live;
    } cases[] = {
        {"ASCII capitals", "SuCCESS", true},
        {"Kelvin sign lower-cases to k", "O\u212A", true},
        {"capital I with dot lower-cases to i and a combining dot", "L\u0130VE", false},
        {"fullwidth letters are other letters", "\uFF4F\uFF4B", false},
        {"a byte that is no UTF-8", "ok\xFF", false},
        {"a NUL after the word", std::string("ok\0", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        korvane::Json answer = korvane::Json::object();
        answer["status"] = c.status;
        EXPECT_EQ(is_live_answer(answer), c.live);
    }
}

}  // namespace
}  // namespace korvane_pc
