#pragma once

#include "common/json_value.h"

namespace korvane_client {

using korvane::Json;

// One normalised list item. Values keep the JSON type the service sent.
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
