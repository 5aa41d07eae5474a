/*
 * Fills ProxyKeySet with address and port pairs and checks, through the results of insert and
 * contains, that a pair goes in once, that the port counts as part of the key and that near-miss
 * spellings stay apart.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "list_formats/proxy_key.h"

namespace {

using korvane_pc::ProxyKey;
using korvane_pc::ProxyKeySet;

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

}  // namespace
