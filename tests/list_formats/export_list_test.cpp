// Writing proxies in every list format, for copies and exports, and reading
// every export back through the List tab's reading to the same rows.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "list_formats/copy_text.h"
#include "list_formats/export_list.h"
#include "list_formats/list_file.h"
#include "list_formats/pasted_list.h"
#include "tests/support/temp_program_dir.h"

namespace {

using korvane_pc::CopiedProxy;
using korvane_pc::ExportRow;
using korvane_pc::ListFormat;

ExportRow row(const std::string& ip, const std::string& port, const std::string& protocol,
              const std::string& user = {}, const std::string& pwd = {}) {
    ExportRow r;
    r.order_id = "MANUAL";
    r.ip = ip;
    r.port = port;
    r.protocol = protocol;
    r.ptype = "Manual";
    r.user = user;
    r.pwd = pwd;
    return r;
}

struct LineCase {
    const char* why;
    ExportRow row;
    // host:port:user:pass, host:port, user:pass@host:port, URL
    std::vector<std::string> lines;
};

TEST(ListLine, EveryFormat) {
    const std::vector<LineCase> cases = {
        {"user and password",
         row("1.2.3.4", "8080", "http", "alice", "s3cret"),
         {"1.2.3.4:8080:alice:s3cret", "1.2.3.4:8080", "alice:s3cret@1.2.3.4:8080",
          "http://alice:s3cret@1.2.3.4:8080"}},
        {"IPv6 in brackets, no credentials",
         row("2001:db8::1", "80", "socks5"),
         {"[2001:db8::1]:80", "[2001:db8::1]:80", "[2001:db8::1]:80", "socks5://[2001:db8::1]:80"}},
        {"an address already in brackets, the port's text form",
         row("[::1]", "080", "http"),
         {"[::1]:80", "[::1]:80", "[::1]:80", "http://[::1]:80"}},
        {"credentials with : @ / and UTF-8",
         row("h", "1", "https", "a b@c", "p:w/é%"),
         {"h:1:a b@c:p:w/é%", "h:1", "a b@c:p:w/é%@h:1", "https://a%20b%40c:p%3Aw%2F%C3%A9%25@h:1"}},
        {"a user name alone, a password alone",
         row("h", "1", "http", "bob"),
         {"h:1:bob:", "h:1", "bob@h:1", "http://bob@h:1"}},
        // What a plain line cannot hold so that it reads back goes as the URL.
        {"a user name with :",
         row("h", "2", "socks5", "us:er", "pw"),
         {"socks5://us%3Aer:pw@h:2", "h:2", "socks5://us%3Aer:pw@h:2", "socks5://us%3Aer:pw@h:2"}},
        {"blanks at the line's ends",
         row(" h", "3", "http", "", "pw "),
         {"http://:pw%20@%20h:3", "http://%20h:3", ":pw @ h:3", "http://:pw%20@%20h:3"}},
        {"a line break in a password",
         row("h", "4", "http", "u", "p\nw"),
         {"http://u:p%0Aw@h:4", "h:4", "http://u:p%0Aw@h:4", "http://u:p%0Aw@h:4"}},
        {"an @ in the address",
         row("a@b", "5", "http", "u", "p"),
         {"a@b:5:u:p", "a@b:5", "http://u:p@a%40b:5", "http://u:p@a%40b:5"}},
        {"a port that is no number stays as it is",
         row("h", "", "", "u", "p"),
         {"h::u:p", "h:", "u:p@h:", "http://u:p@h:"}},
    };
    const ListFormat formats[] = {ListFormat::HostPortUserPass, ListFormat::HostPort,
                                  ListFormat::UserPassAtHostPort, ListFormat::ProxyUrl};
    for (const LineCase& c : cases) {
        const CopiedProxy proxy{c.row.ip, c.row.port, c.row.protocol, c.row.user, c.row.pwd};
        for (std::size_t f = 0; f < std::size(formats); ++f) {
            EXPECT_EQ(korvane_pc::list_line(proxy, formats[f]), c.lines[f]) << c.why << ", format " << f;
        }
    }
}

TEST(ExportText, LineFormatsEndEveryLine) {
    const std::vector<ExportRow> rows = {row("1.2.3.4", "80", "http", "u", "p"), row("h", "81", "socks5")};
    EXPECT_EQ(korvane_pc::export_text(rows, ListFormat::HostPortUserPass, "\r\n"), "1.2.3.4:80:u:p\r\nh:81\r\n");
    EXPECT_EQ(korvane_pc::export_text(rows, ListFormat::ProxyUrl, "\n"), "http://u:p@1.2.3.4:80\nsocks5://h:81\n");
    EXPECT_EQ(korvane_pc::export_text({}, ListFormat::HostPort, "\n"), "");
}

TEST(ExportText, CsvQuotesAndGuardsEveryColumn) {
    ExportRow guarded = row("2001:db8::1", "-1", "http", "=HYPERLINK(\"x\")", "+1");
    guarded.using_mark = "@sum";
    guarded.live = "\tx";
    guarded.ping = "\rx";
    guarded.exit_ip = "'=quoted";
    guarded.rotate = "-";
    ExportRow plain = row("h,1", "80", "socks5", "Nguyễn", "p\nw");
    plain.order_id = "12";
    plain.ptype = "Static";
    plain.live = "Live";
    plain.ping = "12 ms";
    plain.exit_ip = "203.0.113.9";
    plain.rotate = "'ok";

    EXPECT_EQ(
        korvane_pc::export_text({guarded, plain}, ListFormat::Csv),
        "\xEF\xBB\xBF"
        "Order ID,IP,Port,Proto,Type,User,Pass,Using,Live,Ping,Exit IP,Rotate\r\n"
        "MANUAL,2001:db8::1,'-1,http,Manual,\"'=HYPERLINK(\"\"x\"\")\",'+1,'@sum,'\tx,\"'\rx\",''=quoted,'-\r\n"
        "12,\"h,1\",80,socks5,Static,Nguyễn,\"p\nw\",,Live,12 ms,203.0.113.9,'ok\r\n");
}

// Each export, written to a file and read back as the List tab reads a
// file, gives the rows: address, port, user name and password, and the
// protocol where the format carries it.
TEST(ExportRoundTrip, EveryFormatReadsBackToTheSameRows) {
    const std::vector<ExportRow> rows = {
        row("1.2.3.4", "8080", "http", "alice", "s3cret"),
        row("2001:db8::1", "80", "socks5"),
        row("proxy.example", "1080", "https", "a b@c", "p:w/é%@x"),
        row("h", "2", "socks5", "us:er", "pw"),
        row("h", "3", "http", "", "pw with blanks "),
        row("h", "4", "http", "u", "line\nbreak"),
        row("a@b", "5", "https", "=cmd", "-1"),
        row("Nguyễn.example", "6", "socks5", "người dùng", "mật khẩu"),
        row("h", "7", "http", "@user", "'=x"),
        row("h", "8", "http", "bob"),
    };
    korvane::testing::TempProgramDir dir;
    for (const ListFormat format : korvane_pc::kListFormats) {
        const auto file = dir.file("export.txt");
        korvane_pc::export_to_file(file, rows, format);
#ifndef _WIN32
        // The Windows access list is common/'s to check.
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
        const std::string text = korvane_pc::read_list_file(file);
        // The formats with their own protocol read back under every choice.
        for (const ListFormat choice :
             {ListFormat::HostPortUserPass, ListFormat::HostPort, ListFormat::UserPassAtHostPort}) {
            if (!korvane_pc::carries_protocol(format) && choice != format) continue;
            const auto read = korvane_pc::read_pasted_list(text, choice, std::vector<korvane_pc::ProxyKey>{});
            const std::string where = std::string(korvane_pc::list_format_name(format)) + " read as " +
                                      std::string(korvane_pc::list_format_name(choice));
            EXPECT_TRUE(read.log_lines.empty()) << where;
            ASSERT_EQ(read.added.size(), rows.size()) << where;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto& proxy = read.added[i];
                EXPECT_EQ(proxy.address, rows[i].ip) << where << ", row " << i;
                EXPECT_EQ(proxy.port, std::stoll(rows[i].port)) << where << ", row " << i;
                const bool credentials = format != ListFormat::HostPort;
                EXPECT_EQ(proxy.user, credentials ? rows[i].user : "") << where << ", row " << i;
                EXPECT_EQ(proxy.password, credentials ? rows[i].pwd : "") << where << ", row " << i;
                if (korvane_pc::carries_protocol(format)) {
                    EXPECT_EQ(proxy.protocol, rows[i].protocol) << where << ", row " << i;
                }
            }
        }
    }
}

TEST(ExportToFile, FailureNamesTheFileAndKeepsTheOldOne) {
    korvane::testing::TempProgramDir dir;
    const auto file = dir.file("export.csv");
    // A folder in the file's place cannot be replaced, whatever rights the
    // test runs with.
    std::filesystem::create_directories(file / "inside");
    try {
        korvane_pc::export_to_file(file, {row("h", "1", "http", "user", "secret-pw")}, ListFormat::Csv);
        FAIL() << "expected a failure";
    } catch (const std::system_error& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("export.csv"), std::string::npos) << what;
        EXPECT_EQ(what.find("secret-pw"), std::string::npos) << what;
    }
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
}

}  // namespace
