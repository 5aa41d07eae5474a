#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "client/http_message.h"

namespace korvane_client {

// A failure reported by the HTTP client itself: no connection, name
// resolution, TLS, a time-out, an invalid URL or header value, a broken
// answer. Nothing else is reported as this kind.
class HttpClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpPost {
    std::string url;    // http:// or https:// only
    HeaderMap headers;  // sent in this order, unchanged
    std::string body;
    // Bounds connecting, and each wait for data from the server.
    std::chrono::milliseconds timeout{std::chrono::seconds(15)};
    // Tests only: the one authority that verifies the server. Otherwise the
    // system's trusted authorities do.
    std::optional<std::filesystem::path> ca_file;
    // An answer body beyond this many bytes is a failure of the exchange.
    std::size_t max_body_bytes = std::numeric_limits<std::size_t>::max();
    // A stop ends the exchange within 50 ms, wherever it stands.
    std::stop_token stop;
};

// One POST on a fresh connection: no redirect followed, no proxy, no cookie
// store, certificates verified, one attempt. Throws HttpClientError, or
// CallStopped (client/call_stopped.h) once request.stop is stopped.
HttpResponse http_post(const HttpPost& request);

}  // namespace korvane_client
