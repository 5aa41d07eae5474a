#pragma once

#include <string_view>

#include "system_proxy/platform.h"

namespace korvane {

// The Internet Settings key opened through the platform; closed exactly once,
// also when a read or a write on it fails.
class InternetSettingsKey {
public:
    InternetSettingsKey(SystemProxyPlatform& platform, KeyAccess access)
        : platform_(platform), key_(platform.open_key(kInternetSettingsKey, access)) {}
    ~InternetSettingsKey() { platform_.close_key(key_); }
    InternetSettingsKey(const InternetSettingsKey&) = delete;
    InternetSettingsKey& operator=(const InternetSettingsKey&) = delete;

    void set_dword(std::string_view name, std::uint32_t value) { platform_.set_dword(key_, name, value); }
    void set_string(std::string_view name, std::string_view value) { platform_.set_string(key_, name, value); }
    std::optional<RegistryValue> read_value(std::string_view name) { return platform_.read_value(key_, name); }

private:
    SystemProxyPlatform& platform_;
    SystemProxyPlatform::Key key_;
};

}  // namespace korvane
