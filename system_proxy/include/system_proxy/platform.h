#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The small platform layer under the system proxy switch and the direct
// route guard: Windows test, the per-user registry and the WinINet
// notification. The logic above it is written once against this interface.
namespace korvane {

// A failure of the platform or of the switch, carrying a text for the user.
class SystemProxyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// HKEY_CURRENT_USER\<this path> holds ProxyEnable and ProxyServer.
inline constexpr std::string_view kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

enum class KeyAccess { SetValue, Read };

// A registry value of any other type than the two below, kept as stored.
struct RawRegistryValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const RawRegistryValue&) const = default;
};

// A value as stored: a number (REG_DWORD, REG_QWORD), a text (REG_SZ,
// REG_EXPAND_SZ, UTF-8 here) or anything else.
using RegistryValue = std::variant<std::uint64_t, std::string, RawRegistryValue>;

class SystemProxyPlatform {
public:
    using Key = std::uintptr_t;

    virtual ~SystemProxyPlatform() = default;

    virtual bool is_windows() const = 0;
    // Makes registry and WinINet access available for one guarded call.
    virtual void make_available() = 0;
    // Opens HKEY_CURRENT_USER\path; never creates it.
    virtual Key open_key(std::string_view path, KeyAccess access) = 0;
    virtual void set_dword(Key key, std::string_view name, std::uint32_t value) = 0;
    virtual void set_string(Key key, std::string_view name, std::string_view value) = 0;
    // std::nullopt when the value does not exist; throws on any other failure.
    virtual std::optional<RegistryValue> read_value(Key key, std::string_view name) = 0;
    virtual void close_key(Key key) noexcept = 0;
    // Reaches InternetSetOptionW and calls it with option 39, then 37, with no
    // handle and no buffer. Throws only when the function cannot be reached.
    virtual void notify_settings_changed() = 0;
};

// The platform this program runs on: the Win32 layer on Windows, elsewhere
// one whose Windows test is false and whose other operations are never used.
std::shared_ptr<SystemProxyPlatform> make_native_platform();

}  // namespace korvane
