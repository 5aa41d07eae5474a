#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "rows/cell_texts.h"
#include "rows/proxy_rows.h"
#include "rows/row_rules.h"

namespace {

using korvane_pc::CellTexts;
using korvane_pc::ProxyRow;
using korvane_pc::ProxyRows;
using korvane_pc::RowBuffer;
using korvane_pc::RowCheck;
using korvane_pc::RowRun;
namespace column = korvane_pc::proxy_column;

void append(ProxyRows& rows, const std::vector<CellTexts>& cells) {
    RowBuffer buffer;
    for (const CellTexts& row : cells) buffer.add_cells(row);
    rows.make_room(buffer.size());
    rows.append(std::move(buffer));
}

CellTexts row_cells(const std::string& ip, const std::string& port, const std::string& live = "") {
    return {"MANUAL", ip, port, "http", "Manual", "", "", "", live, "", "[Use]   [Check]"};
}

TEST(ProxyRows, IdentifiersStayUniqueAndFindTheirRowsAcrossRemovals) {
    ProxyRows rows;
    append(rows, std::vector<CellTexts>(6, row_cells("h", "1")));
    const std::string third = rows.iid_at(2);
    const std::string last = rows.iid_at(5);
    rows.erase(std::vector<RowRun>{{0, 1}, {3, 4}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.row_of(third), 0u);
    EXPECT_EQ(rows.row_of(last), 1u);
    for (const char* gone : {"I1", "I2", "I4", "I5", "", "I", "I3x", "X3", "I-3"})
        EXPECT_FALSE(rows.row_of(gone)) << gone;

    rows.clear();
    append(rows, {row_cells("h", "1")});
    EXPECT_EQ(rows.iid_at(0), "I7");
    EXPECT_FALSE(rows.row_of(third));
}

TEST(ProxyRows, RunsAndExistingRows) {
    ProxyRows rows;
    append(rows, std::vector<CellTexts>(5, row_cells("h", "1")));
    EXPECT_EQ(rows.existing({4, -1, 1, 4, 5, 0}), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(korvane_pc::row_runs({0, 1, 4, 6, 7, 8}), (std::vector<RowRun>{{0, 1}, {4, 4}, {6, 8}}));
    EXPECT_TRUE(korvane_pc::row_runs({}).empty());
}

TEST(ProxyRows, ClearUsingAllEmptiesMarksAndWritesTextForms) {
    ProxyRows rows;
    append(rows, {{"MANUAL", "1.2.3.4", "080", "http", "Manual", "", "", "Using", "Live", "", "[Use]   [Check]"},
                  {"a", "b", "c", "d", "e", "f", "g", "Using"},
                  {"a", "b", "080", "d", "e", "f", "g"}});
    rows.set_tags(0, ProxyRow::TagUsing);
    rows.set_tags(2, ProxyRow::TagUsing);

    rows.clear_using_all();
    for (std::size_t row = 0; row < rows.size(); ++row) EXPECT_EQ(rows[row].tags(), ProxyRow::NoTags) << row;
    EXPECT_EQ(rows.cells(0),
              (CellTexts{"MANUAL", "1.2.3.4", "80", "http", "Manual", "", "", "", "Live", "", "[Use]   [Check]"}));
    EXPECT_EQ(rows.cells(1), (CellTexts{"a", "b", "c", "d", "e", "f", "g", ""}));
    // Fewer than eight cells: left as they are.
    EXPECT_EQ(rows.cells(2), (CellTexts{"a", "b", "080", "d", "e", "f", "g"}));
}

TEST(ProxyRows, UpdatedCellsFillAShortRowAndPassOverUnknownNames) {
    ProxyRows rows;
    append(rows, {{}, {"012", "h", "080"}});
    CellTexts expected(11);
    expected[column::Live] = "Live";
    EXPECT_EQ(korvane_pc::updated_cells(rows[0], {{"live", "Live"}, {"nonsense", "x"}}), expected);
    EXPECT_EQ(korvane_pc::updated_cells(rows[1], {{"protocol", "socks5"}, {"rotate", "-7"}}),
              (CellTexts{"12", "h", "80", "socks5", "", "", "", "", "", "-7", ""}));

    rows.set_tags(1, ProxyRow::TagUsing);
    rows.write_cells(1, {"1"});
    EXPECT_EQ(rows[1].tags(), ProxyRow::TagUsing);
}

TEST(ProxyRows, TypeAndOrderIdRules) {
    for (const auto& [type, rotate] : std::vector<std::pair<std::string, bool>>{{"Rotate", true},
                                                                                {"ROTATE", true},
                                                                                {"rotate", true},
                                                                                {"Rotating", false},
                                                                                {"Static", false},
                                                                                {"Manual", false},
                                                                                {" rotate", false},
                                                                                {"1", false}}) {
        EXPECT_EQ(korvane_pc::is_rotate_type(type), rotate) << type;
    }
    for (const auto& [order_id, direct] : std::vector<std::pair<std::string, bool>>{
             {"", true}, {"MANUAL", true}, {"manual", false}, {" ", false}, {"0", false}, {"12", false}}) {
        EXPECT_EQ(korvane_pc::is_checked_directly(order_id), direct) << order_id;
    }
}

RowCheck check(RowCheck::Outcome outcome, std::int64_t checked_at_ms = ProxyRow::kNeverChecked) {
    RowCheck result;
    result.outcome = outcome;
    result.checked_at_ms = checked_at_ms;
    return result;
}

// A check's ping and exit IP belong to its verdict on one proxy: they stay
// while the row keeps its address, port and verdict, and a failed check
// keeps the verdict and says why.
TEST(ProxyRows, CheckResultsFollowTheirProxy) {
    ProxyRows rows;
    append(rows, {row_cells("10.0.0.1", "080")});
    rows.set_check_pending({0});
    EXPECT_TRUE(rows[0].check_pending());

    RowCheck live = check(RowCheck::Outcome::Live);
    live.latency_ms = 42;
    live.exit_ip = "203.0.113.9";
    rows.record_check(0, live);
    EXPECT_FALSE(rows[0].check_pending());
    EXPECT_EQ(rows.cells(0), row_cells("10.0.0.1", "80", "Live"));
    EXPECT_EQ(rows[0].ping_ms(), 42);
    ASSERT_NE(rows[0].check_detail(), nullptr);
    EXPECT_EQ(rows[0].check_detail()->exit_ip, "203.0.113.9");

    RowCheck failed = check(RowCheck::Outcome::Failed);
    failed.error = "API: 500";
    rows.record_check(0, failed);
    EXPECT_EQ(rows.cells(0)[column::Live], "Live");
    EXPECT_EQ(rows[0].ping_ms(), 42);
    EXPECT_EQ(rows[0].check_detail()->error, "API: 500");

    rows.write_cells(0, korvane_pc::updated_cells(rows[0], {{"rotate", "OK"}}));
    EXPECT_EQ(rows[0].ping_ms(), 42);
    rows.write_cells(0, korvane_pc::updated_cells(rows[0], {{"port", "81"}}));
    EXPECT_EQ(rows[0].ping_ms(), ProxyRow::kNoPing);
    EXPECT_EQ(rows[0].check_detail(), nullptr);

    // A dead proxy's time is the service's answer, not the proxy's.
    RowCheck dead = check(RowCheck::Outcome::Dead);
    dead.latency_ms = 7;
    rows.record_check(0, dead);
    EXPECT_EQ(rows.cells(0)[column::Live], "Die");
    EXPECT_EQ(rows[0].ping_ms(), ProxyRow::kNoPing);
    EXPECT_EQ(rows[0].check_detail(), nullptr);
}

// Every result says when it came; a failed one leaves the time of the
// verdict it leaves. A detection writes the protocol it found; a stopped
// re-check leaves the old result, marked as no longer current until the
// next one.
TEST(ProxyRows, CheckTimesDetectionsAndStoppedRechecks) {
    ProxyRows rows;
    append(rows, {row_cells("10.0.0.1", "8080"), row_cells("10.0.0.2", "8080")});
    EXPECT_EQ(rows[0].checked_at_ms(), ProxyRow::kNeverChecked);

    RowCheck detected = check(RowCheck::Outcome::Live, 1000);
    detected.latency_ms = 30;
    detected.https_way = "connect";
    detected.detected = "socks5";
    rows.record_check(0, detected);
    EXPECT_EQ(rows[0].checked_at_ms(), 1000);
    EXPECT_EQ(rows.cells(0)[column::Protocol], "socks5");
    ASSERT_NE(rows[0].check_detail(), nullptr);
    EXPECT_EQ(rows[0].check_detail()->https_way, "connect");
    EXPECT_EQ(rows[0].check_detail()->detected, "socks5");
    rows.record_check(0, check(RowCheck::Outcome::Failed, 2000));
    EXPECT_EQ(rows[0].checked_at_ms(), 1000);

    // A dead row has no way that worked.
    RowCheck dead_tls = check(RowCheck::Outcome::Dead, 1500);
    dead_tls.https_way = "tls";
    rows.record_check(1, dead_tls);
    EXPECT_EQ(rows[1].check_detail(), nullptr);

    // Both rows re-checked and stopped; one never checked would not be.
    append(rows, {row_cells("10.0.0.3", "8080")});
    rows.set_check_pending({0, 1, 2});
    EXPECT_EQ(rows.clear_check_pending(true), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(rows[0].check_stale());
    EXPECT_TRUE(rows[1].check_stale());
    EXPECT_FALSE(rows[2].check_stale());
    EXPECT_EQ(rows.cells(0)[column::Live], "Live");
    EXPECT_EQ(rows[0].ping_ms(), 30);
    EXPECT_EQ(rows[0].checked_at_ms(), 1000);
    // Rewriting the row's other cells keeps it as it was.
    rows.write_cells(0, korvane_pc::updated_cells(rows[0], {{"rotate", "OK"}}));
    EXPECT_TRUE(rows[0].check_stale());
    EXPECT_EQ(rows[0].checked_at_ms(), 1000);

    rows.record_check(0, check(RowCheck::Outcome::Live, 3000));
    EXPECT_FALSE(rows[0].check_stale());
    rows.set_checked_at(1, 4000);
    EXPECT_FALSE(rows[1].check_stale());
    EXPECT_EQ(rows[1].checked_at_ms(), 4000);
    // Another proxy in the row: its time goes with the old one's verdict.
    rows.write_cells(1, korvane_pc::updated_cells(rows[1], {{"ip", "10.0.0.9"}}));
    EXPECT_EQ(rows[1].checked_at_ms(), ProxyRow::kNeverChecked);
}

// The List tab's logins (address, port, user name) and the first row of
// each, found by reading every row as it is now.
std::map<std::tuple<std::string, std::int64_t, std::string>, std::size_t> logins_of_every_row(
    const ProxyRows& rows) {
    std::map<std::tuple<std::string, std::int64_t, std::string>, std::size_t> logins;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const CellTexts cells = rows.cells(row);
        if (cells.size() < 3) continue;
        const std::string user = cells.size() > column::User ? cells[column::User] : "";
        if (const auto port = korvane::read_whole_number(cells[column::Port]))
            logins.emplace(std::tuple{korvane_pc::normalised_cell(cells[column::Ip]), *port, user}, row);
    }
    return logins;
}

// Few addresses, ports and users, so that rows share keys and logins and
// the index's probe runs are long; every kind of change, the index asked
// now after one change, now after several.
TEST(ProxyRows, DuplicateKeysAndLoginsFollowEveryChangeOfTheRows) {
    ProxyRows rows;
    std::mt19937 random(13);
    const auto pick = [&random](const std::vector<std::string>& choices) {
        return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
    };
    const auto chance = [&random](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    const auto any_row = [&] { return std::uniform_int_distribution<std::size_t>(0, rows.size() - 1)(random); };
    const std::vector<std::string> ips = {"h0", "h1", "h2", "H2", "0123", "123", "+5", ""};
    const std::vector<std::string> ports = {"1", "01", " 2", "-0", "x", "", "3"};
    const std::vector<std::string> users = {"", "", "u", "U", "u2", " u"};
    const auto random_cells = [&] {
        CellTexts cells = {"1",      pick(ips),   pick(ports), "http",
                           "Static", pick(users), "pw",        chance(20) ? "Using" : "",
                           "",       "",          ""};
        if (chance(10)) cells.resize(std::uniform_int_distribution<std::size_t>(0, 6)(random));
        return cells;
    };
    const auto random_origin = [&] {
        return chance(50) ? korvane_pc::RowOrigin::Service : korvane_pc::RowOrigin::ListPaste;
    };
    const auto random_runs = [&] {
        std::vector<int> gone(std::uniform_int_distribution<std::size_t>(1, 30)(random));
        for (int& row : gone) row = static_cast<int>(any_row());
        return korvane_pc::row_runs(rows.existing(gone));
    };
    const std::vector<std::string> addresses = {"h0", "h1", "h2", "H2", "123", "0123", "5", "+5", ""};
    std::vector<ProxyRow> taken;

    for (int step = 0; step < 1200; ++step) {
        const int what = std::uniform_int_distribution<int>(0, 99)(random);
        if (what < 30) {
            RowBuffer buffer;
            for (std::size_t i = std::uniform_int_distribution<std::size_t>(1, 20)(random); i > 0; --i)
                buffer.add_cells(random_cells(), random_origin());
            rows.make_room(buffer.size());
            rows.append(std::move(buffer));
        } else if (what < 50 && !rows.empty()) {
            rows.write_cells(any_row(), random_cells());
        } else if (what < 65 && !rows.empty()) {
            const std::size_t row = any_row();
            rows.write_cells(row,
                             korvane_pc::updated_cells(rows[row], {{"ip", pick(ips)}, {"port", pick(ports)}}));
        } else if (what < 80 && !rows.empty()) {
            // A paste's login update.
            const std::size_t row = any_row();
            rows.write_cells(row, korvane_pc::updated_cells(rows[row], {{"user", pick(users)}, {"pwd", "new"}}));
        } else if (what < 83) {
            rows.clear_using_all();
        } else if (what < 87 && !rows.empty()) {
            rows.erase(random_runs());
        } else if (what < 91 && !rows.empty()) {
            // A removal, and its undo now or later.
            for (ProxyRow& row : rows.take(random_runs())) taken.push_back(std::move(row));
        } else if (what < 94 && !taken.empty()) {
            rows.put_back(std::move(taken));
            taken.clear();
        } else if (what < 98) {
            // A load that replaces the service's rows.
            RowBuffer loaded;
            for (std::size_t i = std::uniform_int_distribution<std::size_t>(0, 10)(random); i > 0; --i)
                loaded.add_cells(random_cells(), korvane_pc::RowOrigin::Service);
            rows.replace_origin(korvane_pc::RowOrigin::Service, std::move(loaded));
        } else {
            rows.clear();
        }
        if (chance(50)) continue;
        const auto logins = logins_of_every_row(rows);
        for (const std::string& address : addresses) {
            for (const std::int64_t port : {0, 1, 2, 3}) {
                const auto key = logins.lower_bound({address, port, ""});
                const bool held =
                    key != logins.end() && std::get<0>(key->first) == address && std::get<1>(key->first) == port;
                ASSERT_EQ(rows.holds_key(address, port), held)
                    << "step " << step << ", key " << address << ":" << port;
                for (const std::string& user : users) {
                    const auto login = logins.find({address, port, user});
                    ASSERT_EQ(rows.first_with_login(address, port, user),
                              login == logins.end() ? std::nullopt : std::optional(login->second))
                        << "step " << step << ", login " << address << ":" << port << ":" << user;
                }
            }
        }
    }
}

}  // namespace

namespace {

// Each row as "id:port:origin", in order.
std::vector<std::string> shape(const ProxyRows& rows) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.push_back(std::to_string(rows[i].id()) + ":" + std::string(rows[i].cell(column::Port)) + ":" +
                      std::to_string(static_cast<int>(rows[i].origin())));
    }
    return out;
}

void append_from(ProxyRows& rows, korvane_pc::RowOrigin origin, const std::vector<std::string>& ports) {
    RowBuffer buffer;
    for (const std::string& port : ports) buffer.add_cells(row_cells("h", port), origin);
    rows.make_room(buffer.size());
    rows.append(std::move(buffer));
}

}  // namespace

TEST(ProxyRows, RowsTakenComeBackToTheirPlacesWithTheirResults) {
    using korvane_pc::RowOrigin;
    ProxyRows rows;
    append_from(rows, RowOrigin::ListPaste, {"1", "2", "3", "4", "5", "6"});
    rows.record_check(1, {RowCheck::Outcome::Live, 42, "127.0.0.9", "", 1798675200123, "", ""});
    rows.set_tags(3, ProxyRow::TagUsing);
    const std::vector<std::string> before = shape(rows);

    std::vector<ProxyRow> taken = rows.take(std::vector<RowRun>{{0, 1}, {3, 3}});
    EXPECT_EQ(shape(rows), (std::vector<std::string>{"3:3:3", "5:5:3", "6:6:3"}));
    // Rows added meanwhile stay after them.
    append_from(rows, RowOrigin::Manual, {"7"});
    // A copy of a row still there is passed over.
    taken.push_back(rows[0].copy());
    EXPECT_EQ(rows.put_back(std::move(taken)), 3u);
    std::vector<std::string> expected = before;
    expected.emplace_back("7:7:2");
    EXPECT_EQ(shape(rows), expected);
    EXPECT_EQ(rows[1].ping_ms(), 42);
    ASSERT_NE(rows[1].check_detail(), nullptr);
    EXPECT_EQ(rows[1].check_detail()->exit_ip, "127.0.0.9");
    EXPECT_EQ(rows[1].checked_at_ms(), 1798675200123);
    EXPECT_EQ(rows[3].tags(), ProxyRow::TagUsing);
    // The duplicate index follows the rows that came back.
    EXPECT_TRUE(rows.holds_key("h", 1));
    // New identifiers still grow past every row's.
    append_from(rows, RowOrigin::Manual, {"8"});
    EXPECT_EQ(rows[rows.size() - 1].id(), 8u);
}

TEST(ProxyRows, ALoadReplacesTheServiceRowsAndKeepsTheOthersAfterIt) {
    using korvane_pc::RowOrigin;
    ProxyRows rows;
    append_from(rows, RowOrigin::Service, {"1"});
    append_from(rows, RowOrigin::Manual, {"2"});
    append_from(rows, RowOrigin::Service, {"3"});
    append_from(rows, RowOrigin::ListFile, {"4"});
    rows.record_check(3, {RowCheck::Outcome::Dead, std::nullopt, "", "refused", 5, "", ""});

    RowBuffer loaded;
    loaded.add_cells(row_cells("h", "10"), RowOrigin::Service);
    loaded.add_cells(row_cells("h", "11"), RowOrigin::Service);
    const std::vector<ProxyRow> replaced = rows.replace_origin(RowOrigin::Service, std::move(loaded));
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].cell(column::Port), "1");
    EXPECT_EQ(replaced[1].cell(column::Port), "3");
    // Identifiers keep growing with the order: a search by one still works.
    EXPECT_EQ(shape(rows), (std::vector<std::string>{"5:10:1", "6:11:1", "7:2:2", "8:4:4"}));
    EXPECT_EQ(rows.row_of_id(8), 3u);
    ASSERT_NE(rows[3].check_detail(), nullptr);
    EXPECT_EQ(rows[3].check_detail()->error, "refused");
    EXPECT_EQ(rows[3].cell(column::Live), korvane_pc::kDeadVerdict);
    EXPECT_FALSE(rows.holds_key("h", 1));
    EXPECT_TRUE(rows.holds_key("h", 4));
}

TEST(ProxyRows, IdentifiersReadBackAreKeptWhileTheyGrow) {
    struct Case {
        std::vector<std::uint64_t> ids;  // 0: a new row
        std::vector<std::uint64_t> expected;
        bool kept;
    };
    const Case cases[] = {
        {{3, 9, 20}, {3, 9, 20}, true},
        {{0, 5, 0}, {1, 5, 6}, true},
        {{4, 4}, {4, 5}, false},
        {{9, 2}, {9, 10}, false},
    };
    for (const Case& c : cases) {
        ProxyRows rows;
        RowBuffer buffer;
        for (const std::uint64_t id : c.ids) {
            buffer.add([id](korvane_pc::RowWriter& row) {
                row.set(column::Ip, "h");
                row.restore(id, ProxyRow::NoTags, ProxyRow::kNoPing, ProxyRow::kNeverChecked, std::nullopt);
            });
        }
        rows.make_room(buffer.size());
        EXPECT_EQ(rows.append(std::move(buffer)), c.kept);
        std::vector<std::uint64_t> ids;
        for (std::size_t i = 0; i < rows.size(); ++i) ids.push_back(rows[i].id());
        EXPECT_EQ(ids, c.expected);
    }
}
