#include "system_proxy/platform.h"

namespace korvane {

namespace {

// Off Windows the switch fails before it touches anything and the guard runs
// its call unguarded, so only the Windows test is ever asked.
class NotWindowsPlatform final : public SystemProxyPlatform {
public:
    bool is_windows() const override { return false; }
    void make_available() override { unsupported(); }
    Key open_key(std::string_view, KeyAccess) override { unsupported(); }
    void set_dword(Key, std::string_view, std::uint32_t) override { unsupported(); }
    void set_string(Key, std::string_view, std::string_view) override { unsupported(); }
    std::optional<RegistryValue> read_value(Key, std::string_view) override { unsupported(); }
    void close_key(Key) noexcept override {}
    void notify_settings_changed() override { unsupported(); }

private:
    [[noreturn]] static void unsupported() {
        throw SystemProxyError("the Windows registry is not available on this system");
    }
};

}  // namespace

std::shared_ptr<SystemProxyPlatform> make_native_platform() { return std::make_shared<NotWindowsPlatform>(); }

}  // namespace korvane
