#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/proxy_record.h"

// Reading a list answer without holding all of its items at once: a parsed
// answer of 100,000 items takes some 60 MB, every page of it new to a fresh
// process, while the items are wanted one at a time.
namespace korvane_client {

// Where the items of a list answer can stand: the answer itself when it is
// an array, or its "data", "list" or "proxies" array.
enum class ItemSource : std::uint8_t { Answer, Data, List, Proxies };
inline constexpr std::size_t kItemSourceCount = 4;

// Counts of the elements read from each source.
using ItemCounts = std::array<std::size_t, kItemSourceCount>;

// Takes the object items of a list answer as the answer is read.
class ProxyItemSink {
public:
    virtual ~ProxyItemSink() = default;
    // An object item of source, in the answer's order; it is dropped once
    // this returns.
    virtual void take(ItemSource source, const Json& item) = 0;
    // What take() got from source no longer counts: a later member of the
    // same name replaces the array, as it replaces the member when parsed.
    virtual void drop(ItemSource source) = 0;
};

// Parses a JSON text as korvane::parse_json does, except that the elements of the
// arrays where items can stand are handed over and counted as they are read
// (objects to sink.take) instead of being kept: in `answer` those arrays come
// back empty. False when the text is not JSON, holds a NUL byte, or nests
// its arrays and objects deeper than korvane::kMaxJsonNesting.
bool parse_list_answer(std::string_view text, Json& answer, ProxyItemSink& sink, ItemCounts& counts);

// For an answer read by parse_list_answer: the source whose items
// list_proxies makes its records of, or nullopt when it makes none. The
// same choice as proxy_items, and the same failures.
std::optional<ItemSource> chosen_item_source(const Json& answer, const ItemCounts& counts);

}  // namespace korvane_client
