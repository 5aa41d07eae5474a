/*
 * Turns a parsed list answer into proxy records. proxy_records hands the answer to proxy_items,
 * which takes out the array that items_member chooses, and passes each object in it to
 * make_proxy_record. That in turn copies the values that proxy_item_fields has located. Between
 * these last two steps only pointers travel, into the item or to the constants below, so the item
 * must outlive them.
 */
#include "client/proxy_list_answer.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "client/korvane_error.h"
#include "client/operation_errors.h"

namespace korvane_client {

namespace {

// Kept at namespace scope because ProxyItemFields hands out their addresses. They are built at
// program start, so proxy_item_fields should not be called from another file's static initialiser.
const Json kNull = nullptr;
const Json kDefaultProtocol = "http";
const Json kDefaultType = 0;

// The member names that a record takes its values from.
enum Name {
    OrderId,
    Id,
    ProxyId,
    Ip,
    Host,
    Port,
    Protocol,
    Scheme,
    Username,
    User,
    Password,
    Pass,
    ProxyTypeName,
    ProxyTypeUnderscore,
    Type,
    // Sizes the found array in proxy_item_fields, so a new name must be added above it. Other has
    // the same value and is therefore no valid index.
    NameCount,
    Other = NameCount
};

// Sorts by length before comparing, so each name must stand under the case of its own length, or
// it can never match. Matching is exact, so "Host" gives Other.
Name name_of(std::string_view name) {
    // NOLINTNEXTLINE(bugprone-branch-clone): the branches differ only in the names they compare.
    switch (name.size()) {
    case 2: return name == "id" ? Id : name == "ip" ? Ip : Other;
    case 4:
        return name == "host"   ? Host
               : name == "port" ? Port
               : name == "user" ? User
               : name == "pass" ? Pass
               : name == "type" ? Type
                                : Other;
    case 6: return name == "scheme" ? Scheme : Other;
    case 8:
        return name == "order_id"   ? OrderId
               : name == "proxy_id" ? ProxyId
               : name == "protocol" ? Protocol
               : name == "username" ? Username
               : name == "password" ? Password
                                    : Other;
    case 9: return name == "proxyType" ? ProxyTypeName : Other;
    case 10: return name == "proxy_type" ? ProxyTypeUnderscore : Other;
    default: return Other;
    }
}

}  // namespace

ProxyItemFields proxy_item_fields(const Json& item) {
    // One pass over the members instead of a search by name for each of
    // the fifteen names the fallbacks ask for. As a search would, the first
    // member of a name counts.
    std::array<const Json*, NameCount> found{};
    // For an item that is no object nothing is found, and the fields become null, "http" and 0.
    if (item.is_object()) {
        for (const auto& [name, value] : item.get_ref<const Json::object_t&>()) {
            const Name which = name_of(name);
            // Other must be ruled out first, as it would index one past the end of found.
            if (which != Other && found[which] == nullptr) found[which] = &value;
        }
    }
    const auto member = [&found](Name name) { return found[name] ? found[name] : &kNull; };
    // The order of names decides, not the order of members in the item. The fallback is returned
    // untested, even when it is not filled.
    const auto first_filled = [&found](std::initializer_list<Name> names, const Json* fallback) {
        for (const Name name : names) {
            if (found[name] && korvane::is_filled(*found[name])) return found[name];
        }
        return fallback;
    };

    ProxyItemFields fields{};
    fields.order_id = member(OrderId);
    // An item that has order_id 7 but neither "id" nor "proxy_id" gets the id 7 too.
    fields.id = first_filled({Id, ProxyId}, fields.order_id);
    // The second name is the fallback here, so a "host" that is present is taken even when
    // unfilled, and null results only when it is absent. The user name and password work alike.
    fields.ip = first_filled({Ip}, member(Host));
    fields.port = member(Port);
    fields.protocol = first_filled({Protocol, Scheme}, &kDefaultProtocol);
    fields.username = first_filled({Username}, member(User));
    fields.password = first_filled({Password}, member(Pass));
    fields.proxyType = first_filled({ProxyTypeName, ProxyTypeUnderscore, Type}, &kDefaultType);
    return fields;
}

ProxyRecord make_proxy_record(Json item) {
    const ProxyItemFields fields = proxy_item_fields(item);
    ProxyRecord record;
    record.order_id = *fields.order_id;
    record.id = *fields.id;
    record.ip = *fields.ip;
    record.port = *fields.port;
    record.protocol = *fields.protocol;
    record.username = *fields.username;
    record.password = *fields.password;
    record.proxyType = *fields.proxyType;
    // Comes last because the fields point into item: their values are copied before it is given
    // away.
    record.raw = std::move(item);
    return record;
}

std::optional<std::size_t> items_member(const Json& answer,
                                        const std::function<bool(std::size_t, const Json&)>& filled) {
    for (std::size_t index = 0; index < kItemMembers.size(); ++index) {
        const auto it = answer.find(kItemMembers[index]);
        if (it == answer.end() || !filled(index, *it)) continue;
        // Tested only on the first filled member, and no later one is tried: if filled accepts a 5
        // in "data", the call fails even when "list" holds an array.
        if (korvane::is_number(*it) || it->is_boolean()) {
            throw ProxyListShapeError("Dữ liệu \"" + std::string(kItemMembers[index]) +
                                      "\" trong câu trả lời là " + korvane::json_text_form(*it) +
                                      ", không phải danh sách proxy.");
        }
        return index;
    }
    return std::nullopt;
}

Json proxy_items(Json answer) {
    if (answer.is_array()) return answer;
    if (!answer.is_object()) throw KorvaneError("Định dạng JSON không hợp lệ (không phải list / object).");
    const auto member =
        items_member(answer, [](std::size_t, const Json& value) { return korvane::is_filled(value); });
    // An object with no filled member is an empty list, not a failure.
    if (!member) return Json::array();
    // The member is known to exist, so this access inserts nothing; the non-const reference lets
    // the array be moved out.
    Json& items = answer[kItemMembers[*member]];
    // Only an array holds objects: the names of an object and the
    // characters of a text give no records.
    return items.is_array() ? std::move(items) : Json::array();
}

std::vector<ProxyRecord> proxy_records(Json answer) {
    Json items = proxy_items(std::move(answer));
    std::vector<ProxyRecord> records;
    records.reserve(items.size());
    for (Json& item : items) {
        // Moving the item lets the record's raw take it over without a copy. The records keep the
        // answer's order: an object, a 5 and an object give two records.
        if (item.is_object()) records.push_back(make_proxy_record(std::move(item)));
    }
    return records;
}

}  // namespace korvane_client
