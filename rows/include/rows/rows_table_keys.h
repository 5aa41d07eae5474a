#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "list_formats/table_keys.h"
#include "rows/proxy_rows.h"

namespace korvane_pc {

// The table's answers to a paste, from its rows as they are now: the key
// index of the rows, which follows their every change, so that a paste
// costs in proportion to its lines. A row is named by its id(), and its
// password is its `pwd` cell.
class ProxyRowsKeys final : public ProxyTableKeys {
public:
    explicit ProxyRowsKeys(const ProxyRows& rows) : rows_(rows) {}

    bool holds(const ProxyKey& key) const override;
    std::optional<RowLogin> row_with_user(const ProxyLoginKey& key) const override;
    std::optional<RowLogin> row_without_user(const ProxyKey& key) const override;
    void expect(const ProxyKey& key, std::string_view user) const override;

private:
    std::optional<RowLogin> login_of(std::optional<std::size_t> row) const;

    const ProxyRows& rows_;
};

}  // namespace korvane_pc
