#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "checks/check_result.h"
#include "korvane_curl/curl_layer.h"

namespace korvane_pc {

// A finished transfer that got no answer through the proxy, in short words:
// refused, unreachable, timed out, the proxy's login refused, TLS. libcurl's
// own text is used only where it holds neither the user name nor the
// password.
struct TransferFailure {
    CURLcode code = CURLE_OK;
    // What the transfer's handle tells of it.
    long connect_status = 0;  // the HTTP proxy's answer to CONNECT
    long os_error = 0;
    long proxy_error = 0;  // a CURLproxycode
    std::string_view curl_text;
    std::string_view user;
    std::string_view password;
    std::chrono::milliseconds timeout{0};
};

std::string failure_text(const TransferFailure& failure);

// The text of a transfer whose answer came with a status other than 2xx;
// from_http_proxy when it went through an HTTP or HTTPS proxy.
std::string status_text(long status, bool from_http_proxy);

// Whether a failed transfer to an HTTP proxy got no HTTP answer at all
// (nothing, bytes of another protocol, a connection that ended): the proxy
// may speak another protocol.
bool no_http_answer(CURLcode code);

// A proxy that answered in another protocol than the row's: "proxy trả lời
// như SOCKS5, không phải HTTP".
std::string mismatch_text(ProxyProtocol answered, ProxyProtocol row);

// A connection to the proxy that could not be opened, by its system error
// code; nothing for a code without words of its own here.
std::optional<std::string> unreachable_text(long os_error);

std::string duration_text(std::chrono::milliseconds duration);

}  // namespace korvane_pc
