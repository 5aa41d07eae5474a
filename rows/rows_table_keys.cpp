#include "rows/rows_table_keys.h"

namespace korvane_pc {

bool ProxyRowsKeys::holds(const ProxyKey& key) const { return rows_.holds_key(key.address, key.port); }

std::optional<RowLogin> ProxyRowsKeys::row_with_user(const ProxyLoginKey& key) const {
    return login_of(rows_.first_with_login(key.address, key.port, key.user));
}

std::optional<RowLogin> ProxyRowsKeys::row_without_user(const ProxyKey& key) const {
    return login_of(rows_.first_with_login(key.address, key.port, {}));
}

void ProxyRowsKeys::expect(const ProxyKey& key, std::string_view user) const {
    rows_.expect_keys(key.address, key.port, user);
}

std::optional<RowLogin> ProxyRowsKeys::login_of(std::optional<std::size_t> row) const {
    if (!row) return std::nullopt;
    const ProxyRow& r = rows_[*row];
    return RowLogin{r.id(), r.cell(proxy_column::Pwd)};
}

}  // namespace korvane_pc
