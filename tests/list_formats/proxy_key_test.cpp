#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "list_formats/proxy_key.h"

namespace {

using korvane_pc::ProxyKey;
using korvane_pc::ProxyKeySet;
using korvane_pc::ProxyLoginKey;
using korvane_pc::ProxyLoginKeySet;

TEST(ProxyKeySet, KeepsEveryKeyOnceAcrossGrowth) {
    std::vector<std::string> addresses;
    addresses.reserve(5000);
    // Indexes 1 and 2501 both give "host1"; i / 2500 below then gives them ports 0 and 1, so all
    // 5000 pairs differ.
    for (int i = 0; i < 5000; ++i) addresses.push_back("host" + std::to_string(i % 2500));
    ProxyKeySet keys;  // no size given: grows many times
    std::size_t added = 0;
    for (int i = 0; i < 5000; ++i) {
        // Each address comes twice, with another port the second time.
        const bool first = keys.insert({addresses[i], i / 2500});
        EXPECT_TRUE(first) << i;
        added += first ? 1 : 0;
        EXPECT_EQ(keys.insert({addresses[i], i / 2500}), false) << i;
    }
    EXPECT_EQ(added, 5000u);
    for (int i = 0; i < 5000; ++i) EXPECT_TRUE(keys.contains({addresses[i], i / 2500})) << i;
    // "host1" went in with ports 0 and 1 only, and "host" without a number never did.
    EXPECT_FALSE(keys.contains({"host1", 2}));
    EXPECT_FALSE(keys.contains({"host", 1}));
}

TEST(ProxyKeySet, ComparesAddressesExactly) {
    ProxyKeySet keys(4);
    EXPECT_TRUE(keys.insert({"ProxyA", 80}));
    EXPECT_TRUE(keys.insert({"proxya", 80}));
    EXPECT_TRUE(keys.insert({"ProxyA ", 80}));
    EXPECT_TRUE(keys.insert({"ProxyA", -80}));
    EXPECT_FALSE(keys.insert({std::string("Proxy") + "A", 80}));
    for (const ProxyKey key :
         {ProxyKey{"ProxyA", 80}, ProxyKey{"proxya", 80}, ProxyKey{"ProxyA ", 80}, ProxyKey{"ProxyA", -80}}) {
        EXPECT_TRUE(keys.contains(key)) << key.address << ":" << key.port;
    }
    EXPECT_FALSE(keys.contains({"PROXYA", 80}));
}

TEST(ProxyLoginKeySet, TellsSessionsOfOneAddressApart) {
    ProxyLoginKeySet keys;
    EXPECT_EQ(keys.emplace({"gw", 9000, "u1"}), std::make_pair(std::size_t{0}, true));
    EXPECT_EQ(keys.emplace({"gw", 9000, "u2"}), std::make_pair(std::size_t{1}, true));
    EXPECT_EQ(keys.emplace({"gw", 9000, "U1"}), std::make_pair(std::size_t{2}, true));
    EXPECT_EQ(keys.emplace({"gw", 9001, "u1"}), std::make_pair(std::size_t{3}, true));
    EXPECT_EQ(keys.emplace({"gw", 9000, "u1"}), std::make_pair(std::size_t{0}, false));
    EXPECT_EQ(keys.find({"gw", 9000, "u2"}), std::size_t{1});
    // The parts do not run into each other: "gw" + "9000" + "u1" is not
    // "gw9" + "000" + "u1".
    EXPECT_FALSE(keys.contains({"gw9", 0, "u1"}));
    EXPECT_FALSE(keys.contains({"gw", 9000, ""}));
    EXPECT_EQ(keys.size(), 4u);
}

// Taking back the newest key, again and again across growth, leaves the set
// as if those keys had never come: checked against a plain map.
TEST(ProxyKeySet, TakingBackTheNewestKeyLeavesEveryOtherFound) {
    std::vector<std::string> addresses;
    addresses.reserve(64);
    for (int i = 0; i < 64; ++i) addresses.push_back("h" + std::to_string(i));
    std::mt19937 random(26);
    ProxyKeySet keys;
    std::vector<ProxyKey> order;
    std::map<std::tuple<std::string, std::int64_t>, std::size_t> numbers;
    for (int step = 0; step < 20000; ++step) {
        const ProxyKey key{addresses[random() % addresses.size()], static_cast<std::int64_t>(random() % 64)};
        if (random() % 3 == 0 && !order.empty()) {
            keys.pop_back();
            numbers.erase({std::string(order.back().address), order.back().port});
            order.pop_back();
            continue;
        }
        const auto [number, added] = keys.emplace(key);
        const auto [known, new_to_map] =
            numbers.emplace(std::make_tuple(std::string(key.address), key.port), order.size());
        ASSERT_EQ(added, new_to_map) << step;
        ASSERT_EQ(number, known->second) << step;
        if (added) order.push_back(key);
    }
    ASSERT_EQ(keys.size(), order.size());
    for (const std::string& address : addresses) {
        for (std::int64_t port = 0; port < 64; ++port) {
            const auto known = numbers.find({address, port});
            const auto found = keys.find({address, port});
            ASSERT_EQ(found.has_value(), known != numbers.end()) << address << ":" << port;
            if (found) EXPECT_EQ(*found, known->second);
        }
    }
}

}  // namespace
