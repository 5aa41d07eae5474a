#pragma once

#include <string>
#include <string_view>

#include "relay/http_message.h"
#include "relay/upstream.h"

namespace korvane {

// The request head as the relay sends it on: to an HTTP upstream in
// absolute form with the upstream's login (upstream given), or to the
// destination itself in origin form (none). The hop-by-hop headers and any
// Proxy-Authorization of the local client are left out.
std::string forwarded_request_head(const HttpRequestHead& head, const Upstream* upstream);

// The answer head as the local client gets it, with the relay's own
// Connection header.
std::string forwarded_response_head(const HttpResponseHead& head, bool keep_alive);

// The relay's own answer, which ends the connection.
std::string relay_answer(int status, std::string_view reason);

// Whether the client wants its connection kept after this request.
bool client_keeps_alive(const HttpRequestHead& head);
// Whether the request asks to switch protocols (a WebSocket, say).
bool asks_upgrade(const HttpRequestHead& head);
// Whether the request waits for "100 Continue" before its body.
bool expects_continue(const HttpRequestHead& head);

}  // namespace korvane
