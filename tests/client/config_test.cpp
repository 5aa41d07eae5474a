/*
 * Checks the client's settings from the constructor through loading and saving to the log. Most
 * tests make a temporary program folder, put a file in it, let a client load or save, and compare
 * settings, file bytes and log lines exactly. The folder must exist before the client, whose
 * default file path lies in it. A failed load leaves a reason in the client, and that reason
 * decides whether the next save first keeps the old file as a backup.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/korvane_client.h"
#include "common/log_file.h"
#include "common/program_dir.h"
#include "common/text.h"
#include "tests/client/client_test_support.h"
#include "tests/support/temp_program_dir.h"

namespace korvane_client {
namespace {

using korvane::testing::client_log_lines;
using korvane::testing::read_file;
using korvane::testing::TempProgramDir;
using korvane::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The configuration file has the platform's line breaks (CR LF on Windows).
std::string with_line_breaks(std::string_view text) {
    // Give it text with bare "\n" only: a "\r\n" would come out with two CRs on Windows.
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += korvane::kLineBreak;
        } else {
            out += c;
        }
    }
    return out;
}

TEST(ClientDefaults, ConstructorStoresNormalisedSettings) {
    TempProgramDir dir;
    const KorvaneClient plain;
    EXPECT_EQ(plain.api_base, DEFAULT_API_BASE);
    EXPECT_EQ(plain.api_token, "");
    EXPECT_TRUE(plain.order_id.is_null());
    EXPECT_TRUE(plain.cookie.is_null());
    EXPECT_EQ(plain.config_file, dir.file("korvane_config.json"));

    const KorvaneClient given("https://a.b/ //", "\t tok \n", 7, std::string(" c=1 "));
    // Slashes are removed from the end until another character comes: the blank stops it, so the
    // slash before the blank stays.
    EXPECT_EQ(given.api_base, "https://a.b/ ");
    EXPECT_EQ(given.api_token, "tok");
    EXPECT_EQ(given.order_id, 7);
    EXPECT_EQ(given.cookie, "c=1");
    // Empty means absent, but blanks alone become an empty text.
    EXPECT_TRUE(KorvaneClient("x", "", nullptr, std::string()).cookie.is_null());
    // Only a text that is empty before trimming counts as absent; three blanks are trimmed to ""
    // and stay a text.
    EXPECT_EQ(KorvaneClient("x", "", nullptr, std::string("   ")).cookie, "");
}

struct LoadCase {
    const char* why;
    std::string file;
    std::string api_base;
    std::string api_token;
    const char* order_id;  // JSON text
    const char* cookie;    // JSON text
    // True when the load must fail, which means exactly one log line and a reason kept in the
    // client.
    bool error;
};

// The members are applied in the order api_base, api_token, order_id, cookie. With a number as the
// token, the base before it is taken, while the order id and cookie after it keep their defaults,
// although both are well formed.
TEST(LoadConfig, AppliesMembersInOrderAndStopsAtTheFirstFailure) {
    const std::string base(DEFAULT_API_BASE);
    // The NUL case states its length, since a plain literal would end at the NUL: 18 bytes of
    // object, the NUL and one byte more make 20.
    const LoadCase cases[] = {
        {"all four", R"({"api_base": "https://x.y", "api_token": "t", "order_id": 5, "cookie": "c"})",
         "https://x.y", "t", "5", "\"c\"", false},
        {"trailing slashes removed", R"({"api_base": "https://x.y///"})", "https://x.y", "", "null", "null",
         false},
        {"blank before the last slash kept", R"({"api_base": "https://x.y /"})", "https://x.y ", "", "null",
         "null", false},
        {"token trimmed", R"({"api_token": "  tok \t"})", base, "tok", "null", "null", false},
        {"order id text stays text", R"({"order_id": "12"})", base, "", "\"12\"", "null", false},
        {"cookie kept untrimmed", R"({"cookie": " c "})", base, "", "null", "\" c \"", false},
        {"null order id and cookie mean absent", R"({"order_id": null, "cookie": null})", base, "", "null", "null",
         false},
        {"other kinds kept as read", R"({"order_id": [1, {"a": 2}], "cookie": 3.5})", base, "", "[1, {\"a\": 2}]",
         "3.5", false},
        {"unknown members ignored, names exact", R"({"API_BASE": "https://no", "x": 1})", base, "", "null", "null",
         false},
        {"last of duplicate names counts", R"({"api_token": "a", "api_token": "b"})", base, "b", "null", "null",
         false},
        {"token a number: api_base applied, the rest not",
         R"({"api_base": "https://x.y", "api_token": 5, "order_id": 9, "cookie": "c"})", "https://x.y", "", "null",
         "null", true},
        {"api_base null is not a text", R"({"api_base": null, "api_token": "t"})", base, "", "null", "null", true},
        {"array: nothing applied", R"([{"api_base": "https://x.y"}])", base, "", "null", "null", true},
        {"not JSON", "{api_base: 1}", base, "", "null", "null", true},
        {"empty file", "", base, "", "null", "null", true},
        {"byte-order mark refused", "\xEF\xBB\xBF{\"api_token\": \"t\"}", base, "", "null", "null", true},
        {"not UTF-8", "{\"api_token\": \"\xff\"}", base, "", "null", "null", true},
        {"NUL byte after the object", std::string("{\"api_token\": \"t\"}\0{}", 20), base, "", "null", "null",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new folder for every case, so that the log read below holds the lines of this case
        // alone.
        TempProgramDir dir;
        write_file(dir.file("korvane_config.json"), c.file);
        KorvaneClient client;
        client.load_config();
        EXPECT_EQ(client.api_base, c.api_base);
        EXPECT_EQ(client.api_token, c.api_token);
        // Compared as parsed values, so 5 and "5" count as different.
        EXPECT_EQ(client.order_id, korvane::parse_json(c.order_id));
        EXPECT_EQ(client.cookie, korvane::parse_json(c.cookie));
        const auto messages = client_log_lines();
        if (c.error) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].starts_with("Load config error: ")) << messages[0];
            // The client keeps the same reason for the window to show.
            ASSERT_TRUE(client.config_load_error().has_value());
            // The kept reason is the log line without its prefix.
            EXPECT_EQ("Load config error: " + *client.config_load_error(), messages[0]);
        } else {
            EXPECT_THAT(messages, IsEmpty());
            EXPECT_FALSE(client.config_load_error().has_value());
        }
    }
}

TEST(LoadConfig, MissingFileChangesNothingAndLogsNothing) {
    TempProgramDir dir;
    KorvaneClient client;
    client.load_config();
    EXPECT_EQ(client.api_base, DEFAULT_API_BASE);
    EXPECT_FALSE(client.config_load_error().has_value());
    // A missing file is no failure: even the log file is not created.
    EXPECT_FALSE(std::filesystem::exists(LOG_FILE()));
}

// A file in the saved layout whose order id and cookie are the given JSON
// (written with "\n" between lines).
std::string config_text(const std::string& order_id, const std::string& cookie,
                        const std::string& api_base = "https://x.y", const std::string& token = "t") {
    // The order id and cookie go in as they are, so a text needs its own quotes. The base and
    // token are put between quotes without escaping and must contain no quote or backslash. The
    // file ends at the brace, with no line break after it.
    return with_line_breaks("{\n  \"api_base\": \"" + api_base + "\",\n  \"api_token\": \"" + token +
                            "\",\n  \"order_id\": " + order_id + ",\n  \"cookie\": " + cookie + "\n}");
}

TEST(SaveConfig, NumbersKeepTheirDigitsThroughLoadAndSave) {
    const struct {
        const char* why;
        std::string order_id;
        std::string cookie;
        const char* order_id_logged;  // in the "Saved config" line
        // The length of the cookie's text on one line: 1.0 gives 3, -2.5E+03 gives 8 and [-0]
        // gives 4. Null gives 0, and so does the zero -0.0.
        int cookie_len;
    } cases[] = {
        {"thirty digits", "123456789012345678901234567890", "null", "123456789012345678901234567890", 0},
        {"beyond 64 bits by one", "18446744073709551616", "null", "18446744073709551616", 0},
        {"largest unsigned 64-bit", "18446744073709551615", "null", "18446744073709551615", 0},
        {"fraction with trailing zero", "12.50", "1.0", "12.50", 3},
        {"exponents", "1e2", "-2.5E+03", "1e2", 8},
        {"negative zero", "-0", "-0.0", "-0", 0},
        {"numbers inside a structure", "[1.10, {\"n\": 123456789012345678901234567890}]", "[-0]",
         "[1.10, {\"n\": 123456789012345678901234567890}]", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempProgramDir dir;
        std::string order_id = c.order_id;
        // A save spreads a structure over several lines, while the log keeps it on one. The file
        // text is therefore written out by hand here. It is the same for any order id that starts
        // with a bracket, so a second such case would need its own.
        if (order_id.starts_with('['))
            order_id = "[\n    1.10,\n    {\n      \"n\": 123456789012345678901234567890\n    }\n  ]";
        std::string cookie = c.cookie;
        if (cookie.starts_with('[')) cookie = "[\n    -0\n  ]";
        // Both the input and the expected output: load and save must give back the same bytes.
        const std::string file = config_text(order_id, cookie);
        write_file(dir.file("korvane_config.json"), file);

        KorvaneClient client;
        client.load_config();
        EXPECT_FALSE(client.config_load_error().has_value());
        // An empty order id field gives no order id: the file's stays.
        client.save_config("https://x.y", "t", std::nullopt, std::nullopt);
        EXPECT_EQ(read_file(client.config_file), file);
        EXPECT_THAT(client_log_lines(),
                    ElementsAre("Saved config: api_base=https://x.y, token_len=1, order_id=" +
                                std::string(c.order_id_logged) + ", cookie_len=" + std::to_string(c.cookie_len)));
    }
}

TEST(SaveConfig, AnOrderIdBeyondSixtyFourBitsIsNotTakenFromAText) {
    TempProgramDir dir;
    const std::string file = config_text("123456789012345678901234567890", "null");
    write_file(dir.file("korvane_config.json"), file);
    KorvaneClient client;
    client.load_config();
    // The Token tab hands the field's text back; it does not read as a
    // 64-bit whole number, so the order id stays as the file wrote it.
    client.save_config("https://x.y", "t", "123456789012345678901234567890");
    // Unchanged to the byte: the refused text did not replace the stored number, and the number
    // was not rounded on its way through.
    EXPECT_EQ(read_file(client.config_file), file);
    // A bad order id gives a warning and does not stop the save.
    EXPECT_THAT(client_log_lines(), ElementsAre("WARNING: order_id không hợp lệ: 123456789012345678901234567890",
                                                "Saved config: api_base=https://x.y, token_len=1, "
                                                "order_id=123456789012345678901234567890, cookie_len=0"));
}

TEST(SaveConfig, AFileThatDidNotLoadIsKeptAsBakBeforeTheFirstSave) {
    // A typo, a CR LF, a byte that is no UTF-8 and a NUL: kept as they are.
    static constexpr char kBroken[] =
        "{\r\n  \"api_base\": \"https://x.y\",\n  \"api_token\": \"t\" \"order_id\": 7\xff\x00}";
    // The length is given because the text contains a NUL; the minus 1 leaves out the literal's
    // own terminator.
    const std::string broken(kBroken, sizeof kBroken - 1);
    TempProgramDir dir;
    write_file(dir.file("korvane_config.json"), broken);
    // An older backup is in the way, and outside Windows others may read it. The save must replace
    // both its content and its mode.
    write_file(dir.file("korvane_config.json.bak"), "an older backup");
#ifndef _WIN32
    ::chmod(dir.file("korvane_config.json.bak").c_str(), 0644);
#endif
    KorvaneClient client;
    client.load_config();
    ASSERT_TRUE(client.config_load_error().has_value());
    EXPECT_EQ(client.config_backup_file(), dir.file("korvane_config.json.bak"));

    client.save_config("https://new.y", "t2");
    // The successful save clears the reason, which is why the second save below makes no backup.
    EXPECT_FALSE(client.config_load_error().has_value());
    EXPECT_EQ(read_file(dir.file("korvane_config.json.bak")), broken);
#ifndef _WIN32
    // Written like the configuration file itself (its Windows access list
    // is checked in atomic_file_test_win.cpp).
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("korvane_config.json.bak").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
    // Nothing was taken from the broken file, so the order id and cookie are written as null, not
    // as the 7 it contained.
    EXPECT_EQ(read_file(client.config_file), config_text("null", "null", "https://new.y", "t2"));
    const auto messages = client_log_lines();
    ASSERT_EQ(messages.size(), 3u);
    // Between the load error at index 0 and the save's own line: the backup is made before the
    // file is replaced.
    EXPECT_EQ(messages[1], "Kept the unreadable korvane_config.json as korvane_config.json.bak");
    EXPECT_TRUE(messages[2].starts_with("Saved config: ")) << messages[2];

    // Kept once: the next save replaces the file as any save does.
    client.save_config("https://third.y");
    // Still the broken bytes. A second backup would have put the first save's good file in their
    // place.
    EXPECT_EQ(read_file(dir.file("korvane_config.json.bak")), broken);
    EXPECT_EQ(client_log_lines().size(), 4u);
}

TEST(SaveConfig, AFileThatLoadedGetsNoBak) {
    TempProgramDir dir;
    write_file(dir.file("korvane_config.json"), config_text("7", "null"));
    KorvaneClient client;
    client.load_config();
    client.save_config("https://new.y");
    // A backup belongs to a failed load; replacing a file that was read leaves none.
    EXPECT_FALSE(std::filesystem::exists(dir.file("korvane_config.json.bak")));
}

TEST(SaveConfig, ABakThatCannotBeWrittenFailsTheSaveAndKeepsTheFile) {
    // Valid JSON with a token of the wrong kind, which is enough to make the load fail.
    const std::string broken = "{\"api_token\": 5}";
    TempProgramDir dir;
    write_file(dir.file("korvane_config.json"), broken);
    // A folder that is not empty cannot be replaced by the backup file.
    std::filesystem::create_directories(dir.file("korvane_config.json.bak") / "inside");
    KorvaneClient client;
    client.load_config();

    // A try block instead of EXPECT_THROW, because the message is checked too. Only its start is
    // compared; the text after the colon may vary.
    try {
        client.save_config("https://new.y", "t");
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& error) {
        EXPECT_TRUE(
            std::string(error.what())
                .starts_with("cannot keep the unreadable korvane_config.json as korvane_config.json.bak: "))
            << error.what();
    }
    EXPECT_EQ(read_file(dir.file("korvane_config.json")), broken);
    // The reason must survive the failed save, or the next one would replace the file without
    // keeping it.
    EXPECT_TRUE(client.config_load_error().has_value());
    for (const auto& message : client_log_lines()) EXPECT_FALSE(message.starts_with("Saved config")) << message;

    // Once the way is free, the next save keeps the file first.
    std::filesystem::remove_all(dir.file("korvane_config.json.bak"));
    // Called without arguments: the base checked below comes from the failed save, which had
    // already changed the client's settings.
    client.save_config();
    EXPECT_EQ(read_file(dir.file("korvane_config.json.bak")), broken);
    EXPECT_EQ(client.api_base, "https://new.y");
}

TEST(SaveConfig, AnUnreadableFileGoneBeforeTheSaveLeavesNoBak) {
    TempProgramDir dir;
    // Valid JSON, but an array is no configuration, so the load fails.
    write_file(dir.file("korvane_config.json"), "[]");
    KorvaneClient client;
    client.load_config();
    ASSERT_TRUE(client.config_load_error().has_value());
    std::filesystem::remove(dir.file("korvane_config.json"));
    // With the file gone there is nothing to keep, and that must not make the save fail.
    client.save_config("https://new.y");
    EXPECT_FALSE(std::filesystem::exists(dir.file("korvane_config.json.bak")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("korvane_config.json")));
}

TEST(SaveConfig, WritesTheExactLayout) {
    TempProgramDir dir;
    KorvaneClient client;
    // Covers trimming and escaping at once: outer blanks and trailing slashes go, inner characters
    // stay. The token is split in two literals because "\x01en" in one piece would take the e as a
    // further hex digit.
    client.save_config("https://ví-dụ.vn/api//",
                       " tok\x01"
                       "en ",
                       " 42 ", " a=\"b\"\\c\bd\x1f ");
    EXPECT_EQ(read_file(client.config_file), with_line_breaks("{\n"
                                                              "  \"api_base\": \"https://ví-dụ.vn/api\",\n"
                                                              "  \"api_token\": \"tok\\u0001en\",\n"
                                                              "  \"order_id\": 42,\n"
                                                              "  \"cookie\": \"a=\\\"b\\\"\\\\c\\bd\\u001f\"\n"
                                                              "}"));
    // The lengths count the trimmed values before escaping: the token has 6 characters, the
    // control character included, and the cookie 10, though both are longer in the file.
    EXPECT_THAT(
        client_log_lines(),
        ElementsAre("Saved config: api_base=https://ví-dụ.vn/api, token_len=6, order_id=42, cookie_len=10"));

    // A second client reads the file back, which shows that the escapes undo themselves.
    KorvaneClient reloaded;
    reloaded.load_config();
    EXPECT_EQ(reloaded.api_base, client.api_base);
    EXPECT_EQ(reloaded.api_token, client.api_token);
    EXPECT_EQ(reloaded.order_id, client.order_id);
    EXPECT_EQ(reloaded.cookie, client.cookie);
}

TEST(SaveConfig, KeepsWhatItMayNotChangeAndWarnsOnABadOrderId) {
    TempProgramDir dir;
    write_file(dir.file("korvane_config.json"),
               R"({"api_base": "https://x.y", "api_token": "t", "order_id": "7", "cookie": ["k", 1]})");
    KorvaneClient client;
    client.load_config();

    // Empty base and bad order id keep the old values; an absent cookie too.
    client.save_config("", "", "4.2");
    // An empty token is stored, unlike an empty base, which keeps the old one. The order id is
    // still the text "7" with its quotes, and the cookie is still an array.
    EXPECT_EQ(
        read_file(client.config_file),
        with_line_breaks("{\n  \"api_base\": \"https://x.y\",\n  \"api_token\": \"\",\n  \"order_id\": \"7\",\n"
                         "  \"cookie\": [\n    \"k\",\n    1\n  ]\n}"));
    // A missing base or token keeps the stored value. A cookie of blanks removes the stored one
    // and leaves null, where the constructor would have kept an empty text.
    client.save_config(std::nullopt, std::nullopt, "abc", "   ");
    EXPECT_EQ(client.cookie, nullptr);
    // The cookie length of 8 is that of ["k", 1] on one line; after the second save it is 0. The
    // order id 7 is logged without the quotes it has in the file.
    EXPECT_THAT(client_log_lines(),
                ElementsAre("WARNING: order_id không hợp lệ: 4.2",
                            "Saved config: api_base=https://x.y, token_len=0, order_id=7, cookie_len=8",
                            "WARNING: order_id không hợp lệ: abc",
                            "Saved config: api_base=https://x.y, token_len=0, order_id=7, cookie_len=0"));
    EXPECT_NE(read_file(client.config_file).find(with_line_breaks("\"cookie\": null\n}")), std::string::npos);
}

TEST(SaveConfig, NoOrderIdOrCookieLogsNoneAndZero) {
    TempProgramDir dir;
    KorvaneClient client;
    client.save_config();
    // An absent order id is logged as None, though the file says null.
    EXPECT_THAT(client_log_lines(), ElementsAre("Saved config: api_base=" + std::string(DEFAULT_API_BASE) +
                                                ", token_len=0, order_id=None, cookie_len=0"));
}

#ifndef _WIN32
// The Windows access list is checked in atomic_file_test_win.cpp.
TEST(SaveConfig, FileIsOwnerOnly) {
    TempProgramDir dir;
    // The file exists beforehand and is opened to everyone next, so the test shows that a save
    // narrows the mode of an old file, not just that of a new one.
    write_file(dir.file("korvane_config.json"), "{}");
    ::chmod(dir.file("korvane_config.json").c_str(), 0666);
    KorvaneClient client;
    client.save_config("https://x.y", "secret");
    struct stat info {};
    ASSERT_EQ(::stat(client.config_file.c_str(), &info), 0);
    // The mask leaves out the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
#endif

TEST(SaveConfig, AReaderNeverSeesATruncatedFile) {
    TempProgramDir dir;
    KorvaneClient client;
    // The two tokens differ by 3999 characters, so a file cut short or mixed from both would equal
    // neither text.
    client.save_config("https://x.y", std::string(4000, 't'));
    const std::string long_text = read_file(client.config_file);
    client.save_config("https://x.y", "t");
    const std::string short_text = read_file(client.config_file);

    // The reader reads the file once while each save runs, and holds it
    // open for that read alone: every save meets at most one brief reader,
    // which a save on Windows (where a file being read cannot be replaced)
    // waits out.
    std::mutex mutex;
    // Serves both directions: the saving thread announces a save, the reader announces its read.
    // Each side waits on its own condition.
    std::condition_variable changed;
    int save = 0;   // the save under way; -1 once all are done
    int taken = 0;  // the last save whose read has begun
    int torn = 0;
    std::thread reader([&] {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                // True for a new save number and also for -1, as taken is never negative. A read
                // that outlasts its save is no problem: the next number is still there when the
                // reader comes back.
                changed.wait(lock, [&] { return save != taken; });
                if (save < 0) return;
                taken = save;
            }
            // Wakes the saving thread, which waits for taken to reach its number before it starts
            // to save.
            changed.notify_all();
            std::string text;
            {
                std::ifstream in(client.config_file, std::ios::binary);
                // On Windows the file cannot be opened in the middle of its
                // replacement: that is no torn file.
                if (!in) continue;
                text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            // The text is judged after the block above has closed the file, so the comparison does
            // not hold up a save.
            const std::lock_guard lock(mutex);
            if (text != long_text && text != short_text) ++torn;
        }
    });
#ifdef _WIN32
    const int saves = 20;
#else
    const int saves = 200;
#endif
    std::vector<std::string> failures;
    for (int i = 1; i <= saves; ++i) {
        {
            std::unique_lock lock(mutex);
            save = i;
            changed.notify_all();
            // The read begins before the save, and runs along with it.
            changed.wait(lock, [&] { return taken == i; });
        }
        try {
            // Odd rounds write the long text, even ones the short. The file holds the short one
            // before round 1, so every save changes the content.
            client.save_config(std::nullopt, i % 2 ? std::string(4000, 't') : "t");
        } catch (const std::system_error& error) {
            // Collected, not thrown on: leaving the loop by an exception would destroy the reader
            // thread while it is joinable, which ends the program.
            failures.emplace_back(error.what());
        }
    }
    {
        const std::lock_guard lock(mutex);
        // Set after the last save, so the reader finishes a read under way, sees -1 and returns.
        save = -1;
    }
    changed.notify_all();
    // Joined before torn is read below without the lock.
    reader.join();

    EXPECT_THAT(failures, IsEmpty());
    EXPECT_EQ(torn, 0);
}

TEST(SaveConfig, AFileThatCannotBeWrittenReachesTheCaller) {
    TempProgramDir dir;
    // The folder "missing" is not created, so the file cannot be written there.
    KorvaneClient client("https://x.y", "t", nullptr, std::nullopt, dir.file("missing") / "config.json");
    EXPECT_THROW(client.save_config("https://new.y", "new", "5"), std::system_error);
    // The settings keep what was applied; no "Saved config" line.
    EXPECT_EQ(client.api_base, "https://new.y");
    // The order id text "5" had become the number 5 before the write failed.
    EXPECT_EQ(client.order_id, 5);
    // The log lies in the existing program folder and could have been written, so its absence
    // shows that the "Saved config" line comes after a successful write.
    EXPECT_FALSE(std::filesystem::exists(LOG_FILE()));
}

TEST(ClientLog, GoesToStandardOutputFirstAndSurvivesAMissingFolder) {
    TempProgramDir dir;
    // Points the log at a folder that does not exist, so that its file cannot be opened.
    korvane::set_program_dir(dir.file("gone"));
    KorvaneClient client;
    ::testing::internal::CaptureStdout();
    client._log("two\nlines");
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The whole output must match: one timestamp for the message, none for its second line, and
    // one line break at the end.
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] two\nlines\n)"))) << out;
    // Logging must not create the folder either.
    EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
}

}  // namespace
}  // namespace korvane_client
