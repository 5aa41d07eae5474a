#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "client/proxy_record.h"

namespace korvane_client {

// The items of a list answer, as an array: the elements of an array answer,
// or of the first filled of "data", "list" and "proxies" of an object
// answer; an empty array when the chosen value is no array (the names of an
// object and the characters of a text give no items). Throws KorvaneError
// for an answer that is neither array nor object, ProxyListShapeError when
// the chosen member is a number or true. Takes the answer over to avoid
// copying the items.
Json proxy_items(Json answer);

// The names of the object members that may hold the items, in the order
// they are tried.
inline constexpr std::array<const char*, 3> kItemMembers = {"data", "list", "proxies"};

// For an object answer: the index in kItemMembers of the first member that
// is present and filled, as filled(index, value) tells; nullopt when none
// is. Throws ProxyListShapeError when that member is a number or true.
std::optional<std::size_t> items_member(const Json& answer,
                                        const std::function<bool(std::size_t, const Json&)>& filled);

// Where each member of a record comes from in one item, by the fallbacks of
// ProxyRecord: pointers into the item, or to shared constants for null, the
// protocol "http" and the type 0. Valid while the item is.
struct ProxyItemFields {
    const Json* order_id;
    const Json* id;
    const Json* ip;
    const Json* port;
    const Json* protocol;
    const Json* username;
    const Json* password;
    const Json* proxyType;
};
ProxyItemFields proxy_item_fields(const Json& item);

// The records of a list answer: one for each item of proxy_items that is an
// object; items that are not objects are skipped. Throws as proxy_items.
std::vector<ProxyRecord> proxy_records(Json answer);

// One item, normalised: the nine members with their fallbacks, values
// keeping their JSON type.
ProxyRecord make_proxy_record(Json item);

}  // namespace korvane_client
