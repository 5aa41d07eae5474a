#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rows/proxy_row.h"

namespace korvane_pc {

// The duplicate keys (address text form and port number) of the table's
// rows, so that the List tab asks "is this proxy there already?" at a cost
// that does not grow with the table. Open addressing with linear probing,
// each slot a row's number plus one (0 = empty) and the low half of its
// key's hash. Built at the first question; it then follows the rows it is
// told of.
class ProxyKeyIndex {
public:
    // Whether some row of at least three cells has this key: its `ip` cell's
    // text form is `address` and its `port` cell reads as the number `port`.
    bool holds(const std::vector<ProxyRow>& rows, std::string_view address, std::int64_t port);

    bool built() const { return built_; }
    // Makes room for `more` keys, so that the calls below never allocate.
    void reserve(std::size_t more);
    // Rows [first, end) were appended.
    void appended(const std::vector<ProxyRow>& rows, std::size_t first);
    // Around the replacement of one row's cells.
    void unindex(const std::vector<ProxyRow>& rows, std::size_t row);
    void index(const std::vector<ProxyRow>& rows, std::size_t row);
    // Rows went or moved: the index is built afresh at the next question.
    void drop();

private:
    struct KeySlot {
        std::uint32_t row_plus_one = 0;
        std::uint32_t hash = 0;
    };
    void build(const std::vector<ProxyRow>& rows);

    // ("slots" is a word of Qt's.)
    std::vector<KeySlot> key_slots_;
    std::size_t indexed_rows_ = 0;
    bool built_ = false;
};

}  // namespace korvane_pc
