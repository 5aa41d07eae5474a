#pragma once

#include "common/json_value.h"

namespace korvane_client {

using korvane::Json;

// One normalised list item. Values keep the JSON type the service sent.
// Its implicit noexcept members call only nlohmann's noexcept moves and
// destructor, which the exception check cannot see into.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ProxyRecord {
    Json raw;
    Json order_id;
    Json id;
    Json ip;
    Json port;
    Json protocol;
    Json username;
    Json password;
    Json proxyType;
};

}  // namespace korvane_client
