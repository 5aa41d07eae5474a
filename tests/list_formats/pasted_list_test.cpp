#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "list_formats/pasted_list.h"

namespace {

using korvane_pc::ProxyKey;
using korvane_pc::ProxyKeySet;

TEST(ProxyKeySet, KeepsEveryKeyOnceAcrossGrowth) {
    std::vector<std::string> addresses;
    addresses.reserve(5000);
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

TEST(ReadPastedList, LaterCopiesOfALineAndTableKeysAreSkipped) {
    const std::vector<ProxyKey> table = {{"1.2.3.4", 8080}};
    const auto pasted =
        korvane_pc::read_pasted_list("1.2.3.4:8080\n5.6.7.8:3128\n5.6.7.8:03128:user:pw\nx:y\n\n9.9.9.9:1", table);
    ASSERT_EQ(pasted.added.size(), 2u);
    EXPECT_EQ(pasted.added[0].address, "5.6.7.8");
    EXPECT_EQ(pasted.added[0].port, 3128);
    EXPECT_EQ(pasted.added[1].address, "9.9.9.9");
    EXPECT_EQ(pasted.skipped, 2u);
    EXPECT_EQ(pasted.log_lines, std::vector<std::string>{"[PARSE] Lỗi dòng 4: port không hợp lệ"});
}

TEST(AddedMessage, NamesSkippedLinesOnlyWhenThereAreAny) {
    EXPECT_EQ(korvane_pc::added_message(0, 0), "Đã thêm 0 proxy mới.");
    EXPECT_EQ(korvane_pc::added_message(3, 2), "Đã thêm 3 proxy mới, bỏ qua 2 bản trùng.");
}

}  // namespace
