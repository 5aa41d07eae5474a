// Reading a list against the table's rows with their logins: which lines
// add a proxy, change a row's login or are duplicates; the count of every
// kind of line and the Format offered for the lines not read whole; CSV
// exports read back with all their cells, and CSV texts refused with the
// reason; the status texts.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "list_formats/paste_messages.h"
#include "list_formats/pasted_list.h"
#include "list_formats/table_keys.h"

namespace {

using korvane_pc::FormatOffer;
using korvane_pc::KeyedRow;
using korvane_pc::ListFormat;
using korvane_pc::ListRefusal;
using korvane_pc::PastedList;

struct Proxy {
    std::string address;
    std::int64_t port = 0;
    std::string user;
    std::string password;
    bool operator==(const Proxy&) const = default;
};

struct Update {
    korvane_pc::TableRowId row = 0;
    std::string user;
    std::string password;
    bool operator==(const Update&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Proxy& p) {
    return out << "{" << p.address << " " << p.port << " " << p.user << " " << p.password << "}";
}
std::ostream& operator<<(std::ostream& out, const Update& u) {
    return out << "{row " << u.row << " " << u.user << " " << u.password << "}";
}

std::vector<Proxy> added_of(const PastedList& list) {
    std::vector<Proxy> added;
    for (const auto& p : list.added) {
        added.push_back({std::string(p.address), p.port, std::string(p.user), std::string(p.password)});
    }
    return added;
}

std::vector<Update> updated_of(const PastedList& list) {
    std::vector<Update> updated;
    for (const auto& u : list.updated) updated.push_back({u.row, std::string(u.user), std::string(u.password)});
    return updated;
}

// The table: a plain address, a gateway with two sessions, an address held
// twice without a login (the first with a stray password).
const std::vector<KeyedRow> kTable = {
    {"1.2.3.4", 80, "", "", 11}, {"gw", 9000, "u1", "p1", 12}, {"gw", 9000, "u2", "p2", 13},
    {"h", 1, "", "x", 14},       {"h", 1, "", "", 15},
};

struct LoginCase {
    const char* why;
    std::string text;
    std::vector<Proxy> added;
    std::vector<Update> updated;
    std::size_t updated_lines = 0;
    std::size_t skipped = 0;
};

void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.why; }

class LoginRule : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginRule, AddsUpdatesOrSkips) {
    const LoginCase& c = GetParam();
    const korvane_pc::ProxyRowKeys table(kTable);
    const PastedList read = korvane_pc::read_proxy_list(c.text, ListFormat::Auto, table);
    EXPECT_EQ(added_of(read), c.added);
    EXPECT_EQ(updated_of(read), c.updated);
    EXPECT_EQ(read.updated_lines, c.updated_lines);
    EXPECT_EQ(read.skipped, c.skipped);
    EXPECT_TRUE(read.log_lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRule,
    ::testing::Values(
        LoginCase{"the same login is a duplicate", "gw:9000:u1:p1\nu2:p2@gw:9000", {}, {}, 0, 2},
        LoginCase{"another password changes the row's", "gw:9000:u1:new", {}, {{12, "u1", "new"}}, 1, 0},
        LoginCase{"a URL line changes it too", "http://u2:n%40w@gw:9000", {}, {{13, "u2", "n@w"}}, 1, 0},
        LoginCase{"no password never clears one", "gw:9000:u1:\nu2@gw:9000", {}, {}, 0, 2},
        LoginCase{"the last of two new passwords stays, in one entry",
                  "gw:9000:u1:new\ngw:9000:u1:newer\ngw:9000:u1:newer",
                  {},
                  {{12, "u1", "newer"}},
                  2,
                  1},
        LoginCase{"another user name is another session",
                  "gw:9000:u3:p3\ngw:9000:U1:p1",
                  {{"gw", 9000, "u3", "p3"}, {"gw", 9000, "U1", "p1"}}},
        LoginCase{"a line without a user name is a duplicate of every row there",
                  "gw:9000\nh:1\n1.2.3.4:80::pw",
                  {},
                  {},
                  0,
                  3},
        LoginCase{"a login comes to a row without one", "1.2.3.4:80:alice:pw", {}, {{11, "alice", "pw"}}, 1, 0},
        LoginCase{"then the next user name is a new session",
                  "1.2.3.4:80:alice:pw\n1.2.3.4:80:bob:pw2\n1.2.3.4:80:alice:pw",
                  {{"1.2.3.4", 80, "bob", "pw2"}},
                  {{11, "alice", "pw"}},
                  1,
                  1},
        LoginCase{"only the first row without a login takes one",
                  "h:1:a:1\nh:1:b:2",
                  {{"h", 1, "b", "2"}},
                  {{14, "a", "1"}},
                  1,
                  0},
        LoginCase{"an earlier line without a login takes the next one's",
                  "n:1\nn:1:u:p\nn:1:v:q\nn:1\nn:1:u:p2",
                  {{"n", 1, "u", "p2"}, {"n", 1, "v", "q"}},
                  {},
                  2,
                  1},
        LoginCase{"a gateway's sessions stay apart",
                  "g:1:a:p\ng:1:b:p\ng:1:c:p\ng:1",
                  {{"g", 1, "a", "p"}, {"g", 1, "b", "p"}, {"g", 1, "c", "p"}},
                  {},
                  0,
                  1}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return "case_" + std::to_string(info.index); });

// Against the rule of address and port alone, the old reading skips every
// known address, whatever the login.
TEST(AddressRule, SkipsWhateverTheLogin) {
    const PastedList read =
        korvane_pc::read_pasted_list("gw:9000:u1:new\ngw:9000:u3:p3\nn:1\nn:1:u:p", ListFormat::Auto,
                                     std::vector<korvane_pc::ProxyKey>{{"gw", 9000}});
    EXPECT_EQ(added_of(read), (std::vector<Proxy>{{"n", 1, "", ""}}));
    EXPECT_TRUE(read.updated.empty());
    EXPECT_EQ(read.updated_lines, 0u);
    EXPECT_EQ(read.skipped, 3u);
}

struct CountCase {
    const char* why;
    ListFormat format;
    std::string text;
    std::size_t added = 0;
    std::vector<std::size_t> unreadable;
    std::vector<std::size_t> without_colon;
    std::size_t dropped = 0;
    std::optional<FormatOffer> offer;
    std::string message;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.why; }

class LineCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(LineCounts, CountEveryKindOfLine) {
    const CountCase& c = GetParam();
    const korvane_pc::ProxyRowKeys table({});
    const PastedList read = korvane_pc::read_proxy_list(c.text, c.format, table);
    EXPECT_EQ(read.added.size(), c.added);
    EXPECT_EQ(read.unreadable, c.unreadable);
    EXPECT_EQ(read.without_colon, c.without_colon);
    EXPECT_EQ(read.dropped_fields, c.dropped);
    ASSERT_EQ(read.offer.has_value(), c.offer.has_value());
    if (c.offer) {
        EXPECT_EQ(read.offer->format, c.offer->format);
        EXPECT_EQ(read.offer->lines, c.offer->lines);
    }
    EXPECT_EQ(korvane_pc::paste_message(read), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineCounts,
    ::testing::Values(
        CountCase{"host:port drops user and password",
                  ListFormat::HostPort,
                  "1.2.3.4:80:u:p\n5.6.7.8:81:v:q\nhello\n9.9.9.9:x\n1.1.1.1:1:\n2.2.2.2:2::",
                  4,
                  {4},
                  {3},
                  2,
                  FormatOffer{ListFormat::HostPortUserPass, 2},
                  "Đã thêm 4 proxy mới; 1 dòng không đọc được (dòng 4); 1 dòng không có dấu \":\"; 2 dòng mất "
                  "user/pass theo Format host:port."},
        CountCase{"the @ form read as host:port:username:password",
                  ListFormat::HostPortUserPass,
                  "u:p@1.2.3.4:80\nv:q@5.6.7.8:81\n5.6.7.9:81",
                  1,
                  {1, 2},
                  {},
                  0,
                  FormatOffer{ListFormat::UserPassAtHostPort, 2},
                  "Đã thêm 1 proxy mới; 2 dòng không đọc được (dòng 1, 2)."},
        CountCase{"no @ under the @ form",
                  ListFormat::UserPassAtHostPort,
                  "1.2.3.4:80:u:p\nu:p@1.2.3.5:80:x\n1.2.3.6:80",
                  3,
                  {},
                  {},
                  2,
                  FormatOffer{ListFormat::HostPortUserPass, 1},
                  "Đã thêm 3 proxy mới; 2 dòng mất user/pass theo Format username:password@host:port."},
        CountCase{"lines of two shapes are offered Auto",
                  ListFormat::HostPort,
                  "1.2.3.4:80:u:p\nu:p@5.6.7.8:81\n[::1]:82:w:r",
                  2,
                  {2},
                  {},
                  2,
                  FormatOffer{ListFormat::Auto, 3},
                  "Đã thêm 2 proxy mới; 1 dòng không đọc được (dòng 2); 2 dòng mất user/pass theo Format "
                  "host:port."},
        CountCase{"nothing is offered for lines without a login",
                  ListFormat::HostPortUserPass,
                  "h:x\nh:y:z",
                  0,
                  {1, 2},
                  {},
                  0,
                  std::nullopt,
                  "Đã thêm 0 proxy mới; 2 dòng không đọc được (dòng 1, 2)."},
        CountCase{"Auto offers nothing",
                  ListFormat::Auto,
                  "u:p@h\nfe80::1",
                  0,
                  {1, 2},
                  {},
                  0,
                  std::nullopt,
                  "Đã thêm 0 proxy mới; 2 dòng không đọc được (dòng 1, 2)."},
        CountCase{"the tenth number is the last shown",
                  ListFormat::Auto,
                  "x:a\nx:b\nx:c\nx:d\nx:e\nx:f\nx:g\nx:h\nx:i\nx:j\nx:k\nno colon\nh:1",
                  1,
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                  {12},
                  0,
                  std::nullopt,
                  "Đã thêm 1 proxy mới; 11 dòng không đọc được (dòng 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 ...); 1 dòng "
                  "không có dấu \":\"."}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return "case_" + std::to_string(info.index); });

TEST(PasteMessage, KeepsTheAddedMessageWhenNothingElseHappened) {
    const korvane_pc::ProxyRowKeys table({{"1.2.3.4", 80, "", "", 1}, {"gw", 1, "u", "p", 2}});
    const auto message = [&table](const std::string& text) {
        return korvane_pc::paste_message(korvane_pc::read_proxy_list(text, ListFormat::Auto, table));
    };
    EXPECT_EQ(message("5.6.7.8:80\n9.9.9.9:1"), "Đã thêm 2 proxy mới.");
    EXPECT_EQ(message("5.6.7.8:80\n1.2.3.4:80"), korvane_pc::added_message(1, 1));
    EXPECT_EQ(message("5.6.7.8:80\n1.2.3.4:80"), "Đã thêm 1 proxy mới, bỏ qua 1 bản trùng.");
    EXPECT_EQ(message("gw:1:u:new\ngw:1:u:p2\n1.2.3.4:80\n5.5.5.5:5"),
              "Đã thêm 1 proxy mới, cập nhật 2 proxy, bỏ qua 1 bản trùng.");
    EXPECT_EQ(korvane_pc::added_message(0, 0), "Đã thêm 0 proxy mới.");
    EXPECT_EQ(korvane_pc::format_offer_message({ListFormat::HostPortUserPass, 20}),
              "20 dòng có user/pass: đọc theo host:port:username:password?");
}

// The CSV export's heading.
const std::string kHeading = "Order ID,IP,Port,Proto,Type,User,Pass,Using,Live,Ping,Exit IP,Rotate\r\n";

struct RefusalCase {
    const char* why;
    std::string text;
    ListRefusal refusal;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.why; }

class CsvRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CsvRefusal, RefusesTheWholeTextWithTheReason) {
    const RefusalCase& c = GetParam();
    const korvane_pc::ProxyRowKeys table({{"1.2.3.4", 8080, "", "", 1}});
    const PastedList read = korvane_pc::read_proxy_list(c.text, ListFormat::Auto, table);
    EXPECT_EQ(read.refusal, c.refusal);
    EXPECT_EQ(korvane_pc::paste_message(read), c.message);
    if (c.refusal == ListRefusal::None) return;
    EXPECT_TRUE(read.refused());
    EXPECT_TRUE(read.added.empty());
    EXPECT_TRUE(read.updated.empty());
    EXPECT_TRUE(read.log_lines.empty());
    EXPECT_EQ(read.skipped, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRefusal,
    ::testing::Values(
        RefusalCase{"another program's CSV", "host,port,user,pass\n1.2.3.4,8080,u,p",
                    ListRefusal::UnknownCsvHeading,
                    "Không đọc được CSV: dòng tiêu đề không phải của bảng (cột 1)."},
        RefusalCase{"a column not ours", "IP,Port,Country\r\n1.2.3.4,80,VN\r\n\r\n",
                    ListRefusal::UnknownCsvHeading,
                    "Không đọc được CSV: dòng tiêu đề không phải của bảng (cột 3)."},
        RefusalCase{"our columns without IP and Port", "User,Pass\nu,p", ListRefusal::UnknownCsvHeading,
                    "Không đọc được CSV: dòng tiêu đề thiếu cột IP hoặc Port."},
        RefusalCase{"a quote never closed", kHeading + "1,h,1,http,Static,u,p\r\nMANUAL,h,2,http,Manual,u,\"p\r\n",
                    ListRefusal::UnclosedCsvQuote, "Không đọc được CSV: dấu ngoặc kép ở dòng 3 không được đóng."},
        RefusalCase{"a first line with a comma above proxies", "My list, 2026\n1.2.3.5:80", ListRefusal::None,
                    "Đã thêm 1 proxy mới; 1 dòng không có dấu \":\"."},
        RefusalCase{"a duplicate is something read", "host,port\n1.2.3.4:8080", ListRefusal::None,
                    "Đã thêm 0 proxy mới, bỏ qua 1 bản trùng; 1 dòng không có dấu \":\"."},
        RefusalCase{"one line with a comma", "a,b", ListRefusal::None,
                    "Đã thêm 0 proxy mới; 1 dòng không có dấu \":\"."},
        RefusalCase{"a next line of one cell", "hello, world\nbad:port", ListRefusal::None,
                    "Đã thêm 0 proxy mới; 1 dòng không đọc được (dòng 2); 1 dòng không có dấu \":\"."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return "case_" + std::to_string(info.index); });

std::string shown(const std::optional<std::string_view>& cell) {
    return cell ? "[" + std::string(*cell) + "]" : "-";
}

// Every cell of a CSV record comes back as written, line breaks inside
// quotes included, and the heading decides which are there.
TEST(CsvCells, ComeBackAsWritten) {
    const std::string text = "\xEF\xBB\xBF" + kHeading +
                             "10001,1.2.3.4,8080,socks5,Rotate,u,\"p\r\nw\",Using,Live,12,9.9.9.9,OK\r\n"
                             "MANUAL,h,1,http,Manual,,\"a\nb\",,\"Die\rx\",,,'=1\r\n";
    const korvane_pc::ProxyRowKeys table({});
    const PastedList read = korvane_pc::read_proxy_list(text, ListFormat::HostPort, table);
    ASSERT_EQ(read.added.size(), 2u);
    ASSERT_EQ(read.added_cells.size(), 2u);
    EXPECT_EQ(read.added[0].protocol, "socks5");
    EXPECT_EQ(read.added[0].password, "p\r\nw");
    EXPECT_EQ(read.added[1].password, "a\nb");
    const auto cells = [&read](std::size_t i) {
        const korvane_pc::RowCells& c = *read.cells_of(i);
        return shown(c.order_id) + shown(c.ptype) + shown(c.using_mark) + shown(c.live) + shown(c.ping) +
               shown(c.exit_ip) + shown(c.rotate);
    };
    EXPECT_EQ(cells(0), "[10001][Rotate][Using][Live][12][9.9.9.9][OK]");
    EXPECT_EQ(cells(1), "[MANUAL][Manual][][Die\rx][][][=1]");
    EXPECT_EQ(read.cells_of(2), nullptr);

    const PastedList some =
        korvane_pc::read_proxy_list("Port,IP,Type\r\n1,h,Static\r\n2,h", ListFormat::Auto, table);
    ASSERT_EQ(some.added.size(), 2u);
    EXPECT_EQ(some.added[1].address, "h");
    EXPECT_EQ(shown(some.cells_of(0)->order_id) + shown(some.cells_of(0)->ptype), "-[Static]");
    EXPECT_EQ(shown(some.cells_of(1)->ptype), "[]");

    // Lines are no CSV: no cells.
    EXPECT_TRUE(korvane_pc::read_proxy_list("h:1", ListFormat::Auto, table).added_cells.empty());
}

}  // namespace
