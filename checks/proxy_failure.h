#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "curl_handles.h"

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

}  // namespace korvane_pc
