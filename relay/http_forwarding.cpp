#include "http_forwarding.h"

#include <algorithm>

namespace korvane {

namespace {

// Headers for this hop alone: never passed on. Those the Connection header
// names are too.
constexpr std::string_view kHopByHop[] = {
    "Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authorization", "Proxy-Authenticate", "TE", "Upgrade"};

bool named_by_connection(const HttpHeaders& headers, std::string_view name) {
    return headers.has_token("Connection", name) || headers.has_token("Proxy-Connection", name);
}

bool is_hop_by_hop(const HttpHeaders& headers, std::string_view name) {
    return std::any_of(std::begin(kHopByHop), std::end(kHopByHop),
                       [&](std::string_view hop) { return equal_ignoring_case(hop, name); }) ||
           named_by_connection(headers, name);
}

std::string_view reason_phrase(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 431: return "Request Header Fields Too Large";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 508: return "Loop Detected";
    default: return "Error";
    }
}

}  // namespace

bool client_keeps_alive(const HttpRequestHead& head) {
    return head.minor_version >= 1 && !head.headers.has_token("Connection", "close") &&
           !head.headers.has_token("Proxy-Connection", "close");
}

bool asks_upgrade(const HttpRequestHead& head) {
    return head.headers.has_token("Connection", "upgrade") && head.headers.find("Upgrade") != nullptr;
}

bool expects_continue(const HttpRequestHead& head) {
    const std::string* expect = head.headers.find("Expect");
    return expect != nullptr && equal_ignoring_case(*expect, "100-continue");
}

std::string forwarded_request_head(const HttpRequestHead& head, const Upstream* upstream) {
    std::string out;
    out.reserve(256 + head.target.size());
    out += head.method;
    out += ' ';
    out += upstream != nullptr ? head.target : head.origin_target;
    out += head.minor_version == 0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
    const bool upgrade = asks_upgrade(head);
    const bool continues = expects_continue(head);
    bool has_host = false;
    for (const HttpHeader& header : head.headers.list) {
        if (is_hop_by_hop(head.headers, header.name)) continue;
        // The relay answered "100 Continue" itself.
        if (continues && equal_ignoring_case(header.name, "Expect")) continue;
        if (equal_ignoring_case(header.name, "Host")) has_host = true;
        out += header.name;
        out += ": ";
        out += header.value;
        out += "\r\n";
    }
    if (!has_host) {
        const bool default_port = head.destination.port == 80;
        std::string host = head.destination.type == Destination::Type::IPv6 ? "[" + head.destination.host + "]"
                                                                            : head.destination.host;
        if (!default_port) host += ":" + std::to_string(head.destination.port);
        out += "Host: " + host + "\r\n";
    }
    if (upstream != nullptr && upstream->has_login()) {
        out += "Proxy-Authorization: Basic " + base64(upstream->user + ":" + upstream->password) + "\r\n";
    }
    if (upgrade) {
        out += "Upgrade: " + *head.headers.find("Upgrade") + "\r\nConnection: Upgrade\r\n";
    } else if (head.minor_version >= 1) {
        out += "Connection: keep-alive\r\n";
    }
    out += "\r\n";
    return out;
}

std::string forwarded_response_head(const HttpResponseHead& head, bool keep_alive) {
    // The relay's own version: the client's next request is read by it, not
    // by the upstream (an HTTP/1.0 line would make clients drop keep-alive).
    std::string out = "HTTP/1.1 " + std::to_string(head.status);
    if (!head.reason.empty()) out += " " + head.reason;
    out += "\r\n";
    const bool switching = head.status == 101;
    for (const HttpHeader& header : head.headers.list) {
        if (switching && equal_ignoring_case(header.name, "Upgrade")) {
            out += header.name + ": " + header.value + "\r\n";
            continue;
        }
        if (is_hop_by_hop(head.headers, header.name)) continue;
        out += header.name;
        out += ": ";
        out += header.value;
        out += "\r\n";
    }
    if (switching) {
        out += "Connection: Upgrade\r\n";
    } else {
        out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    }
    out += "\r\n";
    return out;
}

std::string relay_answer(int status, std::string_view reason) {
    const std::string body = "Korvane relay: " + std::string(reason) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace korvane
