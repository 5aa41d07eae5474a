#include "app/relay/relay_rules.h"

#include <array>
#include <cstdio>

#include "common/text.h"

namespace korvane_pc {

namespace {

std::string lower(std::string_view text) {
    std::string out(korvane::trim(text));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

RelayMode relay_mode_of(std::string_view key) {
    if (key == "always") return RelayMode::Always;
    if (key == "never") return RelayMode::Never;
    return RelayMode::Auto;
}

std::string_view relay_mode_key(RelayMode mode) {
    switch (mode) {
    case RelayMode::Auto: return "auto";
    case RelayMode::Always: return "always";
    case RelayMode::Never: return "never";
    }
    return "auto";
}

std::string_view relay_mode_label(RelayMode mode) {
    switch (mode) {
    case RelayMode::Auto: return "Tự động";
    case RelayMode::Always: return "Luôn qua relay";
    case RelayMode::Never: return "Không dùng relay";
    }
    return "Tự động";
}

std::optional<UseTarget> use_target_of(const RowInfo& info) {
    const auto* port = std::get_if<std::int64_t>(&info.port);
    if (port == nullptr) return std::nullopt;
    return UseTarget{cell_text(info.proto), cell_text(info.ip), *port, cell_text(info.user), cell_text(info.pwd)};
}

bool carried_directly(const UseTarget& target) {
    if (!target.user.empty() || !target.password.empty()) return false;
    const std::string protocol = lower(target.protocol);
    if (protocol.empty() || protocol == "http") return true;
    return protocol == "https" && target.https_way == korvane::HttpsWay::Connect;
}

bool goes_through_relay(RelayMode mode, const UseTarget& target) {
    switch (mode) {
    case RelayMode::Always: return true;
    case RelayMode::Never: return false;
    case RelayMode::Auto: return !carried_directly(target);
    }
    return false;
}

std::string through_relay(std::optional<std::uint16_t> relay_port) {
    if (!relay_port) return {};
    return " (qua relay 127.0.0.1:" + std::to_string(*relay_port) + ")";
}

std::string byte_count_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
    return text.data();
}

std::string relay_state_line(const korvane::RelayState& state) {
    if (!state.running) return "Relay: tắt";
    std::string line = "Relay 127.0.0.1:" + std::to_string(state.port) + " \u2192 " +
                       std::string(korvane::upstream_kind_name(state.upstream_kind)) + " " + state.upstream_host +
                       ":" + std::to_string(state.upstream_port);
    line += " \u00b7 " + std::to_string(state.connections_open) + " kết nối";
    line +=
        " \u00b7 \u2191" + byte_count_text(state.bytes_sent) + " \u2193" + byte_count_text(state.bytes_received);
    if (state.last_failure) line += " \u00b7 " + state.last_failure->text;
    return line;
}

}  // namespace korvane_pc
