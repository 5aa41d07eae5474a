#include "client/proxy_list_answer.h"

#include "client/korvane_error.h"
#include "client/operation_errors.h"

namespace korvane_client {

namespace {

Json member_or_null(const Json& item, const char* name) {
    const auto it = item.find(name);
    return it == item.end() ? Json(nullptr) : *it;
}

Json first_filled_or(const Json& item, std::initializer_list<const char*> names, Json fallback) {
    const Json* found = korvane::first_filled(item, names);
    return found ? *found : std::move(fallback);
}

}  // namespace

ProxyRecord make_proxy_record(Json item) {
    ProxyRecord record;
    record.order_id = member_or_null(item, "order_id");
    record.id = first_filled_or(item, {"id", "proxy_id"}, record.order_id);
    record.ip = first_filled_or(item, {"ip"}, member_or_null(item, "host"));
    record.port = member_or_null(item, "port");
    record.protocol = first_filled_or(item, {"protocol", "scheme"}, "http");
    record.username = first_filled_or(item, {"username"}, member_or_null(item, "user"));
    record.password = first_filled_or(item, {"password"}, member_or_null(item, "pass"));
    record.proxyType = first_filled_or(item, {"proxyType", "proxy_type", "type"}, 0);
    record.raw = std::move(item);
    return record;
}

std::vector<ProxyRecord> proxy_records(Json answer) {
    Json items;
    if (answer.is_array()) {
        items = std::move(answer);
    } else if (answer.is_object()) {
        for (const char* name : {"data", "list", "proxies"}) {
            const auto it = answer.find(name);
            if (it == answer.end() || !korvane::is_filled(*it)) continue;
            if (korvane::is_number(*it) || it->is_boolean()) {
                throw ProxyListShapeError("Dữ liệu \"" + std::string(name) + "\" trong câu trả lời là " +
                                          korvane::text_form(*it) + ", không phải danh sách proxy.");
            }
            items = std::move(*it);
            break;
        }
    } else {
        throw KorvaneError("Định dạng JSON không hợp lệ (không phải list / object).");
    }

    // Only an array holds objects: the names of an object and the
    // characters of a text give no records.
    std::vector<ProxyRecord> records;
    if (!items.is_array()) return records;
    records.reserve(items.size());
    for (Json& item : items) {
        if (item.is_object()) records.push_back(make_proxy_record(std::move(item)));
    }
    return records;
}

}  // namespace korvane_client
