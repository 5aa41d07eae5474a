// Reading proxy lists in every format: the Format choice, lines with their
// own scheme, addresses in brackets, our CSV export, duplicates and the
// "[PARSE]" lines, which never hold any part of the text.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "list_formats/pasted_list.h"

namespace {

using korvane_pc::ListFormat;
using korvane_pc::ProxyKey;

constexpr ListFormat kUserPass = ListFormat::HostPortUserPass;
constexpr ListFormat kHostPort = ListFormat::HostPort;
constexpr ListFormat kAtForm = ListFormat::UserPassAtHostPort;
constexpr ListFormat kAuto = ListFormat::Auto;

// A proxy as read; protocol "" stands for the tab's choice.
struct Row {
    std::string address;
    std::int64_t port = 0;
    std::string protocol;
    std::string user;
    std::string password;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.address << " " << row.port << " " << row.protocol << " " << row.user << " "
               << row.password << "}";
}

std::string bad_port(int position) {
    return "[PARSE] Lỗi dòng " + std::to_string(position) + ": port không hợp lệ";
}

std::string bare_ipv6(int position) {
    return "[PARSE] Lỗi dòng " + std::to_string(position) + ": IPv6 phải đặt trong [ ]";
}

struct Case {
    const char* why;
    ListFormat format;
    std::string text;
    std::vector<Row> added;
    std::vector<std::string> log_lines = {};
    std::size_t skipped = 0;
    std::vector<ProxyKey> table = {};
};

// The CSV export's heading.
const std::string kHeading = "Order ID,IP,Port,Proto,Type,User,Pass,Using,Live,Ping,Exit IP,Rotate\r\n";

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // The Format choice.
        {"user and password fill their cells",
         kUserPass,
         "1.2.3.4:8080:alice:s3cret",
         {{"1.2.3.4", 8080, "", "alice", "s3cret"}}},
        {"a password keeps the rest of the line", kUserPass, "h:1:bob:p:w@x:", {{"h", 1, "", "bob", "p:w@x:"}}},
        {"a user name alone, an empty user name",
         kUserPass,
         "h:1:bob\nh:2::pw\nh:3:",
         {{"h", 1, "", "bob", ""}, {"h", 2, "", "", "pw"}, {"h", 3, "", "", ""}}},
        {"host:port ignores further fields",
         kHostPort,
         "1.2.3.4:8080:alice:s3cret\n5.6.7.8:1",
         {{"1.2.3.4", 8080, "", "", ""}, {"5.6.7.8", 1, "", "", ""}}},
        {"user:pass@host:port",
         kAtForm,
         "alice:s3cret@1.2.3.4:8080\n5.6.7.8:3128",
         {{"1.2.3.4", 8080, "", "alice", "s3cret"}, {"5.6.7.8", 3128, "", "", ""}}},
        {"at the last @, then the first :",
         kAtForm,
         "a@b:p:w@d@h:1\nbob@h:2\n:pw@h:3:x",
         {{"h", 1, "", "a@b", "p:w@d"}, {"h", 2, "", "bob", ""}, {"h", 3, "", "", "pw"}}},
        {"the default format fails the @ form's port",
         kUserPass,
         "alice:s3cret@1.2.3.4:8080\n5.6.7.8:3128",
         {{"5.6.7.8", 3128, "", "", ""}},
         {bad_port(1)}},
        {"@ form without a port", kAtForm, "alice:pw@1.2.3.4\nbob@1.2.3.4", {}, {bad_port(1)}},

        // Lines with their own scheme, under every format.
        {"URL with percent-encoded credentials",
         kHostPort,
         "socks5://a%20b%40c:p%3Aw%2F%C3%A9%25@proxy.example:1080",
         {{"proxy.example", 1080, "socks5", "a b@c", "p:w/é%"}}},
        {"socks5h reads socks5, schemes in any case",
         kAtForm,
         "socks5h://u:p@h:1\nHTTPS://h:2\nHttp://h:3/\nhttp://h:4/path?q#f",
         {{"h", 1, "socks5", "u", "p"},
          {"h", 2, "https", "", ""},
          {"h", 3, "http", "", ""},
          {"h", 4, "http", "", ""}}},
        {"URL credentials split at the last @", kUserPass, "http://us:p@ss@h:8", {{"h", 8, "http", "us", "p@ss"}}},
        {"URL host in brackets, encoded",
         kUserPass,
         "http://[2001:db8::1]:80\nhttp://a%2Fb:81",
         {{"2001:db8::1", 80, "http", "", ""}, {"a/b", 81, "http", "", ""}}},
        {"undecodable escapes stay as written",
         kUserPass,
         "http://u%FF:p%zz%41%00@h:1",
         {{"h", 1, "http", "u%FF", "p%zz%41%00"}}},
        {"URL without a port, unknown scheme",
         kUserPass,
         "http://h\nsocks4://h:1\nftp:21",
         {{"ftp", 21, "", "", ""}},
         {bad_port(1), bad_port(2)}},

        // Brackets, and IPv6 without them.
        {"an address in brackets is one address",
         kUserPass,
         "[2001:db8::1]:8080:u:p\n[::1]:1",
         {{"2001:db8::1", 8080, "", "u", "p"}, {"::1", 1, "", "", ""}}},
        {"brackets under the @ form", kAtForm, "u:p@[::1]:8080", {{"::1", 8080, "", "u", "p"}}},
        {"no port after the brackets", kHostPort, "[::1]\n[::1]x:80\n[abc]", {}, {bad_port(1), bad_port(2)}},
        {"IPv6 without brackets, default format",
         kUserPass,
         "2001:db8::1:8080\nfe80:0::1",
         {{"fe80", 0, "", "", "1"}},
         {bad_port(1)}},
        {"IPv6 without brackets, host:port",
         kHostPort,
         "2001:db8::1:8080\nfe80:0::1",
         {{"fe80", 0, "", "", ""}},
         {bad_port(1)}},
        {"IPv6 without brackets, @ form",
         kAtForm,
         "u:p@2001:db8::1:8080\nfe80:0::1",
         {{"fe80", 0, "", "", ""}},
         {bad_port(1)}},

        // Auto: each line by its shape.
        {"auto: host:port, with user and password, @ form",
         kAuto,
         "1.2.3.4:8080\n1.2.3.5:8080:alice:s3cret\nbob:pw@1.2.3.6:8080\nsocks5://u:p@h:1",
         {{"1.2.3.4", 8080, "", "", ""},
          {"1.2.3.5", 8080, "", "alice", "s3cret"},
          {"1.2.3.6", 8080, "", "bob", "pw"},
          {"h", 1, "socks5", "u", "p"}}},
        {"auto: an @ in the password of either form",
         kAuto,
         "alice:p@ss@1.2.3.4:8080\n1.2.3.5:8080:alice:p@ss:12\nbob@h:2\n:pw@h:3",
         {{"1.2.3.4", 8080, "", "alice", "p@ss"},
          {"1.2.3.5", 8080, "", "alice", "p@ss:12"},
          {"h", 2, "", "bob", ""},
          {"h", 3, "", "", "pw"}}},
        {"auto: a port second wins over a later @",
         kAuto,
         "alice:123:x@h:80\na@b:5:u:p",
         {{"alice", 123, "", "x@h", "80"}, {"a@b", 5, "", "u", "p"}}},
        {"auto: an @ form needs host:port and nothing more after the @",
         kAuto,
         "u:p@h\nu:p@h:80:extra\nu:p@h:x",
         {},
         {bad_port(1), bad_port(2), bad_port(3)}},
        {"auto: brackets anywhere",
         kAuto,
         "[2001:db8::1]:80:u:p\nu:p@[::1]:8080",
         {{"2001:db8::1", 80, "", "u", "p"}, {"::1", 8080, "", "u", "p"}}},
        {"auto: IPv6 without brackets whose port can be told",
         kAuto,
         "2001:db8:0:0:0:0:0:1:8080\n::ffff:1.2.3.4:8080\nu:p@2001:db8:0:0:0:0:0:2:80",
         {{"2001:db8:0:0:0:0:0:1", 8080, "", "", ""},
          {"::ffff:1.2.3.4", 8080, "", "", ""},
          {"2001:db8:0:0:0:0:0:2", 80, "", "u", "p"}}},
        {"auto: IPv6 without brackets whose port cannot be told",
         kAuto,
         "2001:db8::1:8080\nfe80::1\na:80::b\nu:p@2001:db8::1:8080\n1:2:3:4:5:6:7:8",
         {},
         {bare_ipv6(1), bare_ipv6(2), bare_ipv6(3), bare_ipv6(4), bare_ipv6(5)}},
        {"auto: hex and colons that are no IPv6 address",
         kAuto,
         "beef:80:dead:cafe\nh:80::pw\nabc:80\n1:2:3:4:5:6:7:8:9:10",
         {{"beef", 80, "", "dead", "cafe"},
          {"h", 80, "", "", "pw"},
          {"abc", 80, "", "", ""},
          {"1", 2, "", "3", "4:5:6:7:8:9:10"}}},

        // Lines as before.
        {"no colon: left out silently", kUserPass, "1.2.3.4\nlocalhost\n5.6.7.8:1", {{"5.6.7.8", 1, "", "", ""}}},
        {"bad ports by position, blank lines not counted",
         kUserPass,
         "\n1.1.1.1:80\n\n  \nbad:port\n3.3.3.3:8o\n",
         {{"1.1.1.1", 80, "", "", ""}},
         {bad_port(2), bad_port(3)}},
        {"blank after the colon, blank before it",
         kUserPass,
         "1.2.3.4: 8080\n1.2.3.4 :8080",
         {{"1.2.3.4", 8080, "", "", ""}, {"1.2.3.4 ", 8080, "", "", ""}}},

        // Duplicates: the key is address and port, whatever the form.
        {"duplicates across forms",
         kAtForm,
         "1.2.3.4:80\nu:p@1.2.3.4:080\nhttp://x:y@1.2.3.4:80\n[1.2.3.4]:80\n[::1]:80\nhttp://[::1]:80\n9.9.9.9:9",
         {{"1.2.3.4", 80, "", "", ""}, {"::1", 80, "", "", ""}},
         {},
         5,
         {{"9.9.9.9", 9}}},
        {"a bracketed address against the table's key",
         kUserPass,
         "[::1]:8080:u:p\n::1:8080",
         {},
         {bad_port(2)},
         1,
         {{"::1", 8080}}},

        // Our CSV export, whatever the format.
        {"CSV export read back, guard undone",
         kHostPort,
         "\xEF\xBB\xBF" + kHeading +
             "MANUAL,1.2.3.4,8080,socks5,Manual,alice,\"'=1+2\",,,,,\r\n"
             "12,\"h,1\",'-1,http,Static,\"a \"\"b\"\"\",\"p\r\nw\",Using,Live,12 ms,9.9.9.9,OK\r\n",
         {{"1.2.3.4", 8080, "socks5", "alice", "=1+2"}, {"h,1", -1, "http", "a \"b\"", "p\r\nw"}}},
        {"CSV records counted from the heading, blank ones passed over",
         kUserPass,
         kHeading + ",,,,,,,,,,,\r\n\r\n1,h,x,http,Static,,,,,,,\r\n1,h,2\r\n",
         {{"h", 2, "", "", ""}},
         {bad_port(4)}},
        {"CSV heading in another order, some columns",
         kUserPass,
         "Pass,Port,IP\r\npw,80,h\r\n'+x,81,h",
         {{"h", 80, "", "", "pw"}, {"h", 81, "", "", "+x"}}},
        {"no CSV without IP and Port", kUserPass, "IP,Proto\nh:1", {{"h", 1, "", "", ""}}},
        {"no CSV when a name is not ours", kUserPass, "IP,Port,Country\nh:1", {{"h", 1, "", "", ""}}},
    };
    return all;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.why; }

class ReadPastedList : public ::testing::TestWithParam<Case> {};

TEST_P(ReadPastedList, ReadsEveryForm) {
    const Case& c = GetParam();
    const auto pasted = korvane_pc::read_pasted_list(c.text, c.format, c.table);
    std::vector<Row> added;
    for (const auto& proxy : pasted.added) {
        added.push_back({std::string(proxy.address), proxy.port, std::string(proxy.protocol),
                         std::string(proxy.user), std::string(proxy.password)});
    }
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(pasted.log_lines, c.log_lines);
    EXPECT_EQ(pasted.skipped, c.skipped);
    // Every logged line is counted by its position, and nothing else is.
    std::vector<std::string> counted;
    for (const std::size_t position : pasted.unreadable) {
        const std::string head = "[PARSE] Lỗi dòng " + std::to_string(position) + ": ";
        counted.push_back(head);
    }
    ASSERT_EQ(counted.size(), pasted.log_lines.size());
    for (std::size_t i = 0; i < counted.size(); ++i) EXPECT_TRUE(pasted.log_lines[i].starts_with(counted[i]));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadPastedList, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.why; *c != '\0'; ++c) {
                                 const bool keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                                                   (*c >= '0' && *c <= '9');
                                 if (keep) name += *c;
                                 if (*c == ' ' && !name.empty() && name.back() != '_') name += '_';
                             }
                             return name + "_" + std::to_string(info.index);
                         });

// Views of decoded texts outlive the reading that made them, however the
// list is moved.
TEST(ReadPastedListStore, DecodedTextsFollowTheList) {
    std::vector<korvane_pc::PastedList> lists;
    // Not reserved: the vector's growth moves the lists, which is the point.
    for (int i = 0; i < 20; ++i) {
        // NOLINTNEXTLINE(performance-inefficient-vector-operation)
        lists.push_back(korvane_pc::read_pasted_list("http://u%41:p%42@h%43:" + std::to_string(i), kUserPass,
                                                     std::vector<ProxyKey>{}));
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(lists[static_cast<std::size_t>(i)].added.size(), 1u);
        const auto& proxy = lists[static_cast<std::size_t>(i)].added[0];
        EXPECT_EQ(proxy.address, "hC");
        EXPECT_EQ(proxy.user, "uA");
        EXPECT_EQ(proxy.password, "pB");
        EXPECT_EQ(proxy.port, i);
    }
}

TEST(AddedMessage, NamesSkippedLinesOnlyWhenThereAreAny) {
    EXPECT_EQ(korvane_pc::added_message(0, 0), "Đã thêm 0 proxy mới.");
    EXPECT_EQ(korvane_pc::added_message(3, 2), "Đã thêm 3 proxy mới, bỏ qua 2 bản trùng.");
}

}  // namespace
