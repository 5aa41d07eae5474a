#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/table/row_info.h"
#include "relay/relay.h"
#include "relay/upstream.h"

namespace korvane_pc {

// When Use goes through the relay: "Tự động" where the system proxy's own
// form cannot carry the row, "Luôn qua relay", "Không dùng relay".
enum class RelayMode { Auto, Always, Never };

// From relay/mode's text ("auto", "always", "never"); Auto for any other.
RelayMode relay_mode_of(std::string_view key);
std::string_view relay_mode_key(RelayMode mode);
std::string_view relay_mode_label(RelayMode mode);

// A proxy as Use reads it from a row or the Manual tab.
struct UseTarget {
    std::string protocol;
    std::string host;
    std::int64_t port = 0;
    std::string user;
    std::string password;
    // How an https row's proxy worked when it was checked.
    korvane::HttpsWay https_way = korvane::HttpsWay::Connect;
};

// A row's proxy; nothing when its port is not a whole number.
std::optional<UseTarget> use_target_of(const RowInfo& info);

// Whether "http=host:port;https=host:port" carries the row's traffic as it
// is: an HTTP proxy (an https row that is one, or no protocol at all) that
// asks for no login. Windows cannot give a proxy a login, and speaks HTTP
// to whatever the setting names.
bool carried_directly(const UseTarget& target);
bool goes_through_relay(RelayMode mode, const UseTarget& target);

// " (qua relay 127.0.0.1:P)" after a Use's text; nothing without the relay.
std::string through_relay(std::optional<std::uint16_t> relay_port);

// The relay's state in one line, for the window and the tray:
// "Relay 127.0.0.1:P → socks5 host:port · 2 kết nối · ↑1.5 MB ↓20.0 MB",
// then the last upstream failure's text.
std::string relay_state_line(const korvane::RelayState& state);
// "512 B", "1.5 KB", "20.0 MB", "3.2 GB".
std::string byte_count_text(std::uint64_t bytes);

}  // namespace korvane_pc
