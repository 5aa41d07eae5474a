#include "list_formats/table_keys.h"

#include <utility>

namespace korvane_pc {

ProxyRowKeys::ProxyRowKeys(std::vector<KeyedRow> rows)
    : rows_(std::move(rows)), addresses_(rows_.size()), logins_(rows_.size()) {
    first_without_user_.reserve(rows_.size());
    first_with_user_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const KeyedRow& r = rows_[i];
        const auto [address, new_address] = addresses_.emplace({r.address, r.port});
        if (new_address) first_without_user_.push_back(kNone);
        if (r.user.empty()) {
            if (first_without_user_[address] == kNone) first_without_user_[address] = i;
            continue;
        }
        if (logins_.emplace({r.address, r.port, r.user}).second) first_with_user_.push_back(i);
    }
}

bool ProxyRowKeys::holds(const ProxyKey& key) const { return addresses_.contains(key); }

std::optional<RowLogin> ProxyRowKeys::row_with_user(const ProxyLoginKey& key) const {
    const auto login = logins_.find(key);
    if (!login) return std::nullopt;
    const KeyedRow& r = rows_[first_with_user_[*login]];
    return RowLogin{r.row, r.password};
}

std::optional<RowLogin> ProxyRowKeys::row_without_user(const ProxyKey& key) const {
    const auto address = addresses_.find(key);
    if (!address || first_without_user_[*address] == kNone) return std::nullopt;
    const KeyedRow& r = rows_[first_without_user_[*address]];
    return RowLogin{r.row, r.password};
}

}  // namespace korvane_pc
