#include "client/proxy_list_answer.h"

#include "client/korvane_error.h"
#include "client/operation_errors.h"

namespace korvane_client {

namespace {

const Json kNull = nullptr;
const Json kDefaultProtocol = "http";
const Json kDefaultType = 0;

const Json* member_or_null(const Json& item, const char* name) {
    const auto it = item.find(name);
    return it == item.end() ? &kNull : &*it;
}

const Json* first_filled_or(const Json& item, std::initializer_list<const char*> names, const Json* fallback) {
    const Json* found = korvane::first_filled(item, names);
    return found ? found : fallback;
}

}  // namespace

ProxyItemFields proxy_item_fields(const Json& item) {
    ProxyItemFields fields{};
    fields.order_id = member_or_null(item, "order_id");
    fields.id = first_filled_or(item, {"id", "proxy_id"}, fields.order_id);
    fields.ip = first_filled_or(item, {"ip"}, member_or_null(item, "host"));
    fields.port = member_or_null(item, "port");
    fields.protocol = first_filled_or(item, {"protocol", "scheme"}, &kDefaultProtocol);
    fields.username = first_filled_or(item, {"username"}, member_or_null(item, "user"));
    fields.password = first_filled_or(item, {"password"}, member_or_null(item, "pass"));
    fields.proxyType = first_filled_or(item, {"proxyType", "proxy_type", "type"}, &kDefaultType);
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
    record.raw = std::move(item);
    return record;
}

Json proxy_items(Json answer) {
    if (answer.is_array()) return answer;
    if (!answer.is_object()) throw KorvaneError("Định dạng JSON không hợp lệ (không phải list / object).");
    for (const char* name : {"data", "list", "proxies"}) {
        const auto it = answer.find(name);
        if (it == answer.end() || !korvane::is_filled(*it)) continue;
        if (it->is_number() || it->is_boolean()) {
            throw ProxyListShapeError("Dữ liệu \"" + std::string(name) + "\" trong câu trả lời là " +
                                      korvane::text_form(*it) + ", không phải danh sách proxy.");
        }
        // Only an array holds objects: the names of an object and the
        // characters of a text give no records.
        if (it->is_array()) return std::move(*it);
        break;
    }
    return Json::array();
}

std::vector<ProxyRecord> proxy_records(Json answer) {
    Json items = proxy_items(std::move(answer));
    std::vector<ProxyRecord> records;
    records.reserve(items.size());
    for (Json& item : items) {
        if (item.is_object()) records.push_back(make_proxy_record(std::move(item)));
    }
    return records;
}

}  // namespace korvane_client
