#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "list_formats/proxy_key.h"

// What reading a list asks of the proxy table about the rows it holds.
namespace korvane_pc {

// A row as the table names it; the reader hands it back unchanged.
using TableRowId = std::uint64_t;

// A row that an answer names, and the password it holds.
struct RowLogin {
    TableRowId row = 0;
    std::string_view password;
};

// The table's answers, each at a cost that does not grow with the table.
// A row's address is its `ip` cell's text form (a cell that reads as a
// whole number in plain decimal), its port its `port` cell read as a whole
// number (a row whose port cell reads as none has no key), its user name
// and password the `user` and `pwd` cells exactly as held; only rows of at
// least three cells have a key. "First" is the first in the table's order.
// The texts an answer views stay valid while the table does not change.
class ProxyTableKeys {
public:
    ProxyTableKeys() = default;
    ProxyTableKeys(const ProxyTableKeys&) = delete;
    ProxyTableKeys& operator=(const ProxyTableKeys&) = delete;
    virtual ~ProxyTableKeys() = default;

    // Whether some row has this address and port, whatever its login.
    virtual bool holds(const ProxyKey& key) const = 0;
    // The first row with this address, port and user name.
    virtual std::optional<RowLogin> row_with_user(const ProxyLoginKey& key) const = 0;
    // The first row with this address and port and an empty user name.
    virtual std::optional<RowLogin> row_without_user(const ProxyKey& key) const = 0;
    // A hint that the questions above come soon for this key and user name
    // (empty: none), so that a table may fetch what they will read.
    virtual void expect(const ProxyKey& key, std::string_view user) const {
        static_cast<void>(key);
        static_cast<void>(user);
    }
};

// One row as ProxyRowKeys is given it: the texts in the forms above.
struct KeyedRow {
    std::string_view address;
    std::int64_t port = 0;
    std::string_view user;
    std::string_view password;
    TableRowId row = 0;
};

// The answers for a fixed list of rows, given in the table's order; it
// views their texts, which must outlive it.
class ProxyRowKeys final : public ProxyTableKeys {
public:
    explicit ProxyRowKeys(std::vector<KeyedRow> rows);

    bool holds(const ProxyKey& key) const override;
    std::optional<RowLogin> row_with_user(const ProxyLoginKey& key) const override;
    std::optional<RowLogin> row_without_user(const ProxyKey& key) const override;

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::vector<KeyedRow> rows_;
    ProxyKeySet addresses_;
    std::vector<std::size_t> first_without_user_;  // by address number: a row, or kNone
    ProxyLoginKeySet logins_;
    std::vector<std::size_t> first_with_user_;  // by login number
};

}  // namespace korvane_pc
