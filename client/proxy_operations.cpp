#include "client/korvane_client.h"
#include "client/operation_errors.h"
#include "client/proxy_list_answer.h"
#include "client/streamed_list_answer.h"
#include "common/text.h"

namespace korvane_client {

namespace {

// A whole number unchanged, or a text that reads as one.
Json whole_number(const char* name, const Json& value) {
    if (value.is_number_integer()) return value;
    if (value.is_string()) {
        if (const auto number = korvane::read_whole_number(value.get_ref<const std::string&>())) return *number;
    } else if (const auto number = korvane::exact_whole_value(value)) {
        // A number of whole value in another notation (12.0, 1.2e1) is that
        // number; a fraction is not cut off.
        return *number;
    }
    // Also reached by a text that does not read as a whole number, since the string branch then
    // falls through without returning.
    throw WholeNumberError(std::string(name) + " không phải số nguyên: " + korvane::dump_one_line(value, false));
}

// The order id is sent only when it is filled.
Json list_payload(const Json& order_id) {
    Json payload = Json::object();
    if (korvane::is_filled(order_id)) payload["order_id"] = order_id;
    return payload;
}

Json proxy_payload(const Json& order_id, const Json& port, const char* missing) {
    // is_filled counts the number 0 as empty, so a port of 0 ends here with the caller's message
    // and never reaches whole_number.
    if (!korvane::is_filled(order_id) || !korvane::is_filled(port)) throw KorvaneError(missing);
    Json payload = Json::object();
    payload["order_id"] = whole_number("order_id", order_id);
    payload["port"] = whole_number("port", port);
    return payload;
}

}  // namespace

std::vector<ProxyRecord> KorvaneClient::list_proxies() {
    return proxy_records(_post("/proxy/list", list_payload(call_settings().order_id)));
}

std::optional<ItemSource> KorvaneClient::list_proxies(ProxyItemSink& sink, std::stop_token stop) {
    ItemCounts counts{};
    const Json answer = _post(
        "/proxy/list", list_payload(call_settings().order_id),
        [&](std::string_view text, Json& parsed) { return parse_list_answer(text, parsed, sink, counts); },
        std::move(stop));
    return chosen_item_source(answer, counts);
}

Json KorvaneClient::rotate_proxy(const Json& proxy_order_id, const Json& port, std::stop_token stop) {
    return _post("/proxy/rotate", proxy_payload(proxy_order_id, port, "Thiếu order_id hoặc port để rotate."), {},
                 std::move(stop));
}

Json KorvaneClient::status_proxy(const Json& proxy_order_id, const Json& port, std::stop_token stop) {
    return _post("/proxy/status",
                 proxy_payload(proxy_order_id, port, "Thiếu order_id hoặc port để kiểm tra status."), {},
                 std::move(stop));
}

}  // namespace korvane_client
