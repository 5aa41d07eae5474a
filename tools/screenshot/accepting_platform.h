#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "system_proxy/platform.h"

namespace korvane::screenshot {

// A "Windows" that takes every registry write and keeps it in memory, so that
// the picture can show a row in use on any system, as it looks on Windows.
// The real system proxy is never touched.
class AcceptingPlatform final : public SystemProxyPlatform {
public:
    bool is_windows() const override { return true; }
    void make_available() override {}
    Key open_key(std::string_view, KeyAccess) override { return 1; }
    void set_dword(Key, std::string_view name, std::uint32_t value) override {
        values_[std::string(name)] = std::uint64_t{value};
    }
    void set_string(Key, std::string_view name, std::string_view value) override {
        values_[std::string(name)] = std::string(value);
    }
    std::optional<RegistryValue> read_value(Key, std::string_view name) override {
        const auto found = values_.find(std::string(name));
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    void close_key(Key) noexcept override {}
    void notify_settings_changed() override {}

private:
    std::map<std::string, RegistryValue> values_;
};

}  // namespace korvane::screenshot
