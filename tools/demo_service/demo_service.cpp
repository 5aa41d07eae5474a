/*
 * Answers list, rotate and status requests from a set of proxies fixed at construction. A request
 * passes the checks of path, method, token and body in that order and then goes to the matching
 * method. Rotate and status find their proxy through one index of order and port, while the
 * unfiltered list is serialized once and shared between answers. The request methods only read
 * what the constructor prepared.
 */
#include "tools/demo_service/demo_service.h"

namespace korvane::demo {

using local_service::Answer;
using local_service::RecordedRequest;

namespace {

Answer json_answer(const Json& body, int status = 200) { return Answer::json(body.dump(), status); }

// A refusal in the shape the client reads: "success" false and a message.
Answer refusal(std::string_view message, int status = 200) {
    // The HTTP status stays 200 when the request was well formed but cannot be met, such as an
    // unknown proxy; answer() passes a 4xx status for a wrong path, method, token or body.
    Json body = Json::object();
    body["success"] = false;
    body["msg"] = message;
    return json_answer(body, status);
}

std::string list_body(const std::vector<const DemoProxy*>& proxies) {
    Json body = Json::object();
    body["success"] = true;
    // Counts the proxies passed in, so a filtered list reports its own size.
    body["total"] = proxies.size();
    Json& data = body["data"] = Json::array();
    for (const DemoProxy* proxy : proxies) data.push_back(list_item(*proxy));
    return body.dump();
}

}  // namespace

DemoService::DemoService(DemoOptions options) : token_(std::move(options.token)) {
    if (options.size) {
        proxies_ = generated_proxies(*options.size);
    } else {
        // Real ports are opened only for the sample list, whose local rows need something to
        // connect to.
        listeners_.emplace(2);
        proxies_ = sample_proxies({listeners_->listening_ports(), listeners_->refusing_port()});
    }
    std::vector<const DemoProxy*> all;
    all.reserve(proxies_.size());
    for (std::size_t i = 0; i < proxies_.size(); ++i) {
        all.push_back(&proxies_[i]);
        // The index stores positions in proxies_, which must therefore not be reordered later.
        // Rows without an order id are left out, and the first row wins if a pair occurs twice.
        if (proxies_[i].order_id) by_order_and_port_.try_emplace({*proxies_[i].order_id, proxies_[i].port}, i);
    }
    full_list_body_ = std::make_shared<const std::string>(list_body(all));
    // Set last, because the handler reads the members filled above.
    service_.set_handler([this](const RecordedRequest& request) { return answer(request); });
}

// The handler captures this, so the service is stopped while the members it reads still exist.
DemoService::~DemoService() { service_.stop(); }

Answer DemoService::answer(const RecordedRequest& request) const {
    // Without a '?' find() returns npos and substr() keeps the whole target; "/proxy/list?x=1"
    // becomes "/proxy/list".
    const std::string path = request.target.substr(0, request.target.find('?'));
    const bool known = path == "/proxy/list" || path == "/proxy/rotate" || path == "/proxy/status";
    if (!known) return refusal("Không có endpoint " + path + ".", 404);
    if (request.method != "POST") return refusal("Chỉ nhận POST.", 405);
    const auto authorization = request.header("Authorization");
    // The header must be the bare token: a "Bearer " prefix would make it differ.
    if (!authorization || *authorization != token_) return refusal("Token không hợp lệ.", 401);

    Json payload = Json::object();
    if (!request.body.empty()) {
        // With false as the last argument a syntax error gives a discarded value instead of an
        // exception. That is no object either, so broken JSON and valid JSON such as [1] share one
        // refusal.
        payload = Json::parse(request.body, nullptr, false);
        if (!payload.is_object()) return refusal("Body phải là một JSON object.", 400);
    }
    if (path == "/proxy/list") return list(payload);
    if (path == "/proxy/rotate") return rotate(payload);
    return status(payload);
}

Answer DemoService::list(const Json& payload) const {
    const auto order = payload.find("order_id");
    if (order == payload.end()) {
        Answer whole = Answer::json({});
        whole.made_body = full_list_body_;
        return whole;
    }
    if (!order->is_number_integer()) return refusal("order_id không hợp lệ.");
    const std::int64_t order_id = order->get<std::int64_t>();
    std::vector<const DemoProxy*> chosen;
    for (const DemoProxy& proxy : proxies_) {
        // An empty optional never equals a number, so local rows are not matched. An unknown order
        // gives a success with total 0.
        if (proxy.order_id == order_id) chosen.push_back(&proxy);
    }
    return Answer::json(list_body(chosen));
}

// Null stands for a missing field, a field that is no integer and an unknown pair alike, so
// callers send one message for all three. The pointer refers into proxies_ and is not owned by the
// caller.
const DemoProxy* DemoService::find(const Json& payload) const {
    const auto order = payload.find("order_id");
    const auto port = payload.find("port");
    if (order == payload.end() || port == payload.end() || !order->is_number_integer() ||
        !port->is_number_integer()) {
        return nullptr;
    }
    const auto found = by_order_and_port_.find({order->get<std::int64_t>(), port->get<std::int64_t>()});
    return found == by_order_and_port_.end() ? nullptr : &proxies_[found->second];
}

Answer DemoService::rotate(const Json& payload) const {
    const DemoProxy* proxy = find(payload);
    if (proxy == nullptr) return refusal("Không tìm thấy proxy với order_id và port này.");
    if (proxy->proxy_type != 1) return refusal("Proxy tĩnh không rotate được.");
    Json body = Json::object();
    body["success"] = true;
    body["msg"] = "Đã rotate proxy.";
    return json_answer(body);
}

Answer DemoService::status(const Json& payload) const {
    const DemoProxy* proxy = find(payload);
    if (proxy == nullptr) return refusal("Không tìm thấy proxy với order_id và port này.");
    Json body = Json::object();
    body["success"] = true;
    // The order id is present here, since only rows that have one are in the index find() uses.
    body["order_id"] = *proxy->order_id;
    body["port"] = proxy->port;
    body["live"] = proxy->live;
    return json_answer(body);
}

}  // namespace korvane::demo
