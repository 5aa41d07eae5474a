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
#include "list_formats/paste_messages.h"
#include "list_formats/pasted_list.h"
#include "list_formats/table_keys.h"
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

// With the List tab's protocol given, the formats without a protocol write a
// row of another protocol as its URL, where a URL reads back with it.
TEST(ExportText, PlainFormatsKeepAnotherProtocolAsTheUrl) {
    const std::vector<ExportRow> rows = {
        row("1.2.3.4", "80", "http", "u", "p"), row("h", "2", "socks5", "u", "p"), row("h", "3", "https"),
        row("h", "4", "socks4", "u", "p"),      row("h", "5", "", "u", "p"),       row("h", "6", "HTTP", "u", "p"),
    };
    struct Case {
        ListFormat format;
        std::string plain_protocol;
        bool keep;
        std::string text;
        korvane_pc::ProtocolFate fate;
    };
    const std::vector<Case> cases = {
        {ListFormat::HostPortUserPass,
         "http",
         true,
         "1.2.3.4:80:u:p\nsocks5://u:p@h:2\nhttps://h:3\nh:4:u:p\nh:5:u:p\nh:6:u:p\n",
         {2, 1}},
        {ListFormat::HostPort, "http", true, "1.2.3.4:80\nsocks5://h:2\nhttps://h:3\nh:4\nh:5\nh:6\n", {2, 1}},
        {ListFormat::UserPassAtHostPort,
         "socks5",
         true,
         "http://u:p@1.2.3.4:80\nu:p@h:2\nhttps://h:3\nu:p@h:4\nu:p@h:5\nHTTP://u:p@h:6\n",
         {3, 1}},
        {ListFormat::HostPortUserPass,
         "http",
         false,
         "1.2.3.4:80:u:p\nh:2:u:p\nh:3\nh:4:u:p\nh:5:u:p\nh:6:u:p\n",
         {0, 3}},
        {ListFormat::ProxyUrl,
         "http",
         true,
         "http://u:p@1.2.3.4:80\nsocks5://u:p@h:2\nhttps://h:3\nsocks4://u:p@h:4\nhttp://u:p@h:5\n"
         "HTTP://u:p@h:6\n",
         {0, 1}},
    };
    for (const Case& c : cases) {
        const korvane_pc::ExportOptions options{"\n", c.plain_protocol, c.keep};
        const std::string where = std::string(korvane_pc::list_format_name(c.format)) + " for " + c.plain_protocol;
        EXPECT_EQ(korvane_pc::export_text(rows, c.format, options), c.text) << where;
        const auto fate = korvane_pc::protocol_fate(rows, c.format, options);
        EXPECT_EQ(fate.as_url, c.fate.as_url) << where;
        EXPECT_EQ(fate.lost, c.fate.lost) << where;
    }
    const auto csv = korvane_pc::protocol_fate(rows, ListFormat::Csv, {});
    EXPECT_EQ(csv.as_url + csv.lost, 0u);
    // Without the options, the lines are as they always were.
    EXPECT_EQ(korvane_pc::export_text(rows, ListFormat::HostPort, "\n"), "1.2.3.4:80\nh:2\nh:3\nh:4\nh:5\nh:6\n");
    EXPECT_EQ(korvane_pc::protocol_fate_message({2, 1}, "http"),
              "2 proxy có protocol khác http được ghi dạng URL để giữ protocol. 1 proxy sẽ mất protocol khi đọc "
              "lại.");
}

// Each export with the tab's protocol, written to a file and read back as
// the List tab reads a file against an empty table, gives every row again:
// its protocol in every format, its login where the format carries one (a
// gateway's sessions apart), and from CSV every cell, order ids and types
// of the service's rows included.
TEST(ExportRoundTrip, EveryFormatKeepsProtocolAndCsvEveryCell) {
    std::vector<ExportRow> rows = {
        row("1.2.3.4", "8080", "http", "alice", "s3cret"),
        row("gw.example", "9000", "socks5", "session-1", "pw"),
        row("gw.example", "9000", "socks5", "session-2", "pw"),
        row("2001:db8::1", "80", "https"),
        row("h", "2", "socks5", "us:er", "p\r\nw"),
        row("a@b", "5", "https", "=cmd", "-1"),
    };
    const char* const order_ids[] = {"10001", "10002", "10002", "10003", "MANUAL", ""};
    const char* const types[] = {"Rotate", "Static", "Static", "Static", "Manual", "@x"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].order_id = order_ids[i];
        rows[i].ptype = types[i];
        rows[i].using_mark = i == 1 ? "Using" : "";
        rows[i].live = i % 2 ? "Live" : "Die";
        rows[i].ping = i % 2 ? std::to_string(20 + i) : "";
        rows[i].exit_ip = i % 2 ? "203.0.113." + std::to_string(i) : "";
        rows[i].rotate = i == 0 ? "OK" : "";
    }
    korvane::testing::TempProgramDir dir;
    const korvane_pc::ProxyRowKeys empty({});
    for (const ListFormat format : korvane_pc::kListFormats) {
        const std::string where(korvane_pc::list_format_name(format));
        const auto file = dir.file("export.txt");
        korvane_pc::export_to_file(file, rows, format, {korvane::kLineBreak, "http", true});
        const std::string text = korvane_pc::read_list_file(file);
        const ListFormat choice = korvane_pc::carries_protocol(format) ? ListFormat::Auto : format;
        const auto read = korvane_pc::read_proxy_list(text, choice, empty);
        EXPECT_TRUE(read.log_lines.empty()) << where;
        EXPECT_TRUE(read.updated.empty()) << where;
        const bool credentials = format != ListFormat::HostPort;
        // Without their user names, the sessions are one proxy.
        std::vector<const ExportRow*> expected;
        for (const ExportRow& r : rows) {
            if (!credentials && !expected.empty() && expected.back()->ip == r.ip) continue;
            expected.push_back(&r);
        }
        EXPECT_EQ(read.skipped, rows.size() - expected.size()) << where;
        ASSERT_EQ(read.added.size(), expected.size()) << where;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const ExportRow& was = *expected[i];
            const auto& proxy = read.added[i];
            EXPECT_EQ(proxy.address, was.ip) << where << ", row " << i;
            EXPECT_EQ(proxy.port, std::stoll(was.port)) << where << ", row " << i;
            EXPECT_EQ(proxy.protocol.empty() ? "http" : proxy.protocol, was.protocol) << where << ", row " << i;
            EXPECT_EQ(proxy.user, credentials ? was.user : "") << where << ", row " << i;
            EXPECT_EQ(proxy.password, credentials ? was.pwd : "") << where << ", row " << i;
            const korvane_pc::RowCells* cells = read.cells_of(i);
            ASSERT_EQ(cells != nullptr, format == ListFormat::Csv) << where;
            if (cells == nullptr) continue;
            EXPECT_EQ(cells->order_id, was.order_id) << i;
            EXPECT_EQ(cells->ptype, was.ptype) << i;
            EXPECT_EQ(cells->using_mark, was.using_mark) << i;
            EXPECT_EQ(cells->live, was.live) << i;
            EXPECT_EQ(cells->ping, was.ping) << i;
            EXPECT_EQ(cells->exit_ip, was.exit_ip) << i;
            EXPECT_EQ(cells->rotate, was.rotate) << i;
        }
        // No paragraph separator comes out of writing or reading.
        EXPECT_EQ(text.find("\u2029"), std::string::npos) << where;
        for (const auto& proxy : read.added) EXPECT_EQ(proxy.password.find("\u2029"), std::string::npos) << where;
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
