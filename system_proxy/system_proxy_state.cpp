/*
 * Reads the user's system proxy setting from the registry into a state with a kind, an address
 * and, after a failure, an error text. The enable flag is read first and the server text only when
 * the flag is on; that text is then reduced to one address if its entries agree. Registry failures
 * are reported in the state instead of being thrown.
 */
#include "system_proxy/system_proxy_state.h"

#include <exception>
#include <optional>
#include <vector>

#include "common/text.h"
#include "internet_settings_key.h"

namespace korvane {

namespace {

// WinINet reads ProxyEnable as a number; any other type leaves the proxy off.
bool enabled(const std::optional<RegistryValue>& value) {
    if (!value) return false;
    if (const auto* number = std::get_if<std::uint64_t>(&*value)) return *number != 0;
    // A number stored as text counts too; text that yields no number means off.
    if (const auto* text = std::get_if<std::string>(&*value)) {
        const auto number = read_whole_number(*text);
        return number && *number != 0;
    }
    return false;
}

std::string text_of(const std::optional<RegistryValue>& value) {
    if (!value) return {};
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    if (const auto* number = std::get_if<std::uint64_t>(&*value)) return std::to_string(*number);
    return {};
}

}  // namespace

std::string proxy_server_address(std::string_view server) {
    std::vector<std::string> addresses;
    std::size_t start = 0;
    while (start <= server.size()) {
        const std::size_t end = std::min(server.find(';', start), server.size());
        std::string entry = trim(server.substr(start, end - start));
        // Moved on before the skip below, or an empty entry would repeat forever. After the last
        // entry it lies past the end, which stops the loop.
        start = end + 1;
        if (entry.empty()) continue;
        // "http=host:port" names the protocol; "host:port" serves them all.
        if (const auto equals = entry.find('='); equals != std::string::npos)
            entry = trim(entry.substr(equals + 1));
        addresses.push_back(std::move(entry));
    }
    if (addresses.empty()) return {};
    for (const std::string& address : addresses) {
        // "http=a:1;https=a:1" gives "a:1", but "http=a:1;https=b:2" comes back whole, as neither
        // address speaks for both protocols.
        if (address != addresses.front()) return trim(server);
    }
    return addresses.front();
}

SystemProxyState read_system_proxy_state(SystemProxyPlatform& platform) {
    SystemProxyState state;
    if (!platform.is_windows()) {
        state.kind = SystemProxyState::Kind::NotWindows;
        return state;
    }
    try {
        InternetSettingsKey key(platform, KeyAccess::Read);
        if (enabled(key.read_value("ProxyEnable"))) {
            state.kind = SystemProxyState::Kind::On;
            state.address = proxy_server_address(text_of(key.read_value("ProxyServer")));
        }
    } catch (const std::exception& error) {
        // Replaces the whole state, because a failure on ProxyServer comes after the kind was set
        // to On.
        state = {SystemProxyState::Kind::Unreadable, {}, error.what()};
    }
    return state;
}

}  // namespace korvane
