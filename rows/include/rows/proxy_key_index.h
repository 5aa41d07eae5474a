#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rows/proxy_row.h"

namespace korvane_pc {

// The duplicate keys of the table's rows, so that the List tab asks "is this
// proxy there already?" and "which row has this login?" at a cost that does
// not grow with the table. A row's key is its `ip` cell's text form and its
// `port` cell read as a number; its login is the key and its `user` cell
// exactly as held (empty for a row without a user name). Two tables, one by
// key and one by login, each open addressing with linear probing, each slot
// a row's number plus one (0 = empty) and the low half of the hash. Built at
// the first question; it then follows the rows it is told of.
class ProxyKeyIndex {
public:
    // Whether some row of at least three cells has this key.
    bool holds(const std::vector<ProxyRow>& rows, std::string_view address, std::int64_t port);
    // The first row, in the rows' order, of at least three cells with this
    // key and this user name (empty: the rows without one).
    std::optional<std::size_t> first_with_login(const std::vector<ProxyRow>& rows, std::string_view address,
                                                std::int64_t port, std::string_view user);

    // Asks for the slots that the two questions above read for this key and
    // user name, and for the key and no user name; nothing before the index
    // is built.
    void prefetch(std::string_view address, std::int64_t port, std::string_view user) const;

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
    // One of the two tables, sized by reserve() for both.
    struct RowTable {
        // ("slots" is a word of Qt's.)
        std::vector<KeySlot> key_slots;
        void grow_to(std::size_t capacity);
        // Asks for the slot where a row of this hash is filed.
        void prefetch(std::uint32_t hash) const;
        void insert(std::size_t row, std::uint32_t hash);
        void erase(std::size_t row, std::uint32_t hash);
    };
    void build(const std::vector<ProxyRow>& rows);

    RowTable keys_;
    RowTable logins_;
    std::size_t indexed_rows_ = 0;
    bool built_ = false;
};

}  // namespace korvane_pc
