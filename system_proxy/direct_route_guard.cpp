#include "system_proxy/direct_route_guard.h"

#include <exception>
#include <limits>
#include <string>

#include "common/atomic_file.h"
#include "common/text.h"
#include "system_proxy/internet_settings_key.h"

namespace korvane {

namespace {

constexpr std::string_view kProxyEnable = "ProxyEnable";
constexpr std::string_view kProxyServer = "ProxyServer";

std::string registry_type_text(const RawRegistryValue& raw) {
    return "of registry type " + std::to_string(raw.type);
}

// The saved enable value read as a whole number. A REG_DWORD holds 0 to
// 2^32 - 1; what does not fit cannot be written back and fails that write.
std::uint32_t enable_dword(const RegistryValue& value) {
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
        if (*number > static_cast<std::uint64_t>(kMax)) {
            throw SystemProxyError("saved ProxyEnable value " + std::to_string(*number) +
                                   " does not fit a REG_DWORD");
        }
        return static_cast<std::uint32_t>(*number);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        const auto number = read_whole_number(*text);
        if (!number)
            throw SystemProxyError("saved ProxyEnable value \"" + *text + "\" is not a whole number");
        if (*number < 0 || *number > kMax) {
            throw SystemProxyError("saved ProxyEnable value \"" + *text + "\" does not fit a REG_DWORD");
        }
        return static_cast<std::uint32_t>(*number);
    }
    throw SystemProxyError("saved ProxyEnable value " +
                           registry_type_text(std::get<RawRegistryValue>(value)) + " is not a whole number");
}

const std::string& server_text(const RegistryValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
        throw SystemProxyError("saved ProxyServer value " + std::to_string(*number) + " is not a text");
    }
    throw SystemProxyError("saved ProxyServer value " +
                           registry_type_text(std::get<RawRegistryValue>(value)) + " is not a text");
}

}  // namespace

DirectRouteGuard::DirectRouteGuard(std::shared_ptr<SystemProxyPlatform> platform, LogLine client_log,
                                   std::filesystem::path journal_file)
    : platform_(std::move(platform)),
      client_log_(std::move(client_log)),
      journal_file_(std::move(journal_file)) {}

std::optional<DirectRouteGuard::Saved> DirectRouteGuard::suspend() {
    if (!platform_->is_windows()) return std::nullopt;

    try {
        platform_->make_available();
    } catch (const std::exception& error) {
        log(std::string("System proxy control not available: ") + error.what());
        return std::nullopt;
    }

    Saved saved{std::uint64_t{0}, std::string()};
    try {
        InternetSettingsKey key(*platform_, KeyAccess::Read);
        if (auto enable = key.read_value(kProxyEnable)) saved.enable = std::move(*enable);
        if (auto server = key.read_value(kProxyServer)) saved.server = std::move(*server);
    } catch (const std::exception& error) {
        log(std::string("Read system proxy failed, call API directly: ") + error.what());
        return std::nullopt;
    }

    log("Temporarily disabling system proxy for API call...");
    save_journal(saved);
    apply(std::uint64_t{0}, std::string());
    return saved;
}

void DirectRouteGuard::restore(const Saved& saved) noexcept {
    log("Restoring previous system proxy after API call.");
    apply(saved.enable, saved.server);
    remove_journal();
}

void DirectRouteGuard::apply(const RegistryValue& enable, const RegistryValue& server) noexcept {
    try {
        InternetSettingsKey key(*platform_, KeyAccess::SetValue);
        key.set_dword(kProxyEnable, enable_dword(enable));
        key.set_string(kProxyServer, server_text(server));
    } catch (const std::exception& error) {
        log(std::string("Apply system proxy failed (non-critical): ") + error.what());
        return;
    }
    try {
        platform_->notify_settings_changed();
    } catch (const std::exception& error) {
        log(std::string("InternetSetOption failed (non-critical): ") + error.what());
    }
}

void DirectRouteGuard::recover_interrupted_call() noexcept {
    if (journal_file_.empty()) return;
    std::error_code error;
    if (!std::filesystem::exists(journal_file_, error)) return;

    // Anything but the exact values the guard writes means the setting has
    // been changed since (by the user or another program): that change wins.
    if (const auto saved = read_journal(journal_file_); saved && still_switched_off()) {
        log("Restoring system proxy left switched off by an interrupted API call.");
        apply(saved->enable, saved->server);
    }
    remove_journal();
}

bool DirectRouteGuard::still_switched_off() noexcept {
    try {
        if (!platform_->is_windows()) return false;
        platform_->make_available();
        InternetSettingsKey key(*platform_, KeyAccess::Read);
        const auto enable = key.read_value(kProxyEnable);
        const auto server = key.read_value(kProxyServer);
        return enable == RegistryValue(std::uint64_t{0}) && server == RegistryValue(std::string());
    } catch (const std::exception&) {
        return false;
    }
}

void DirectRouteGuard::save_journal(const Saved& saved) noexcept {
    if (journal_file_.empty()) return;
    try {
        write_file_atomically(journal_file_, journal_text(saved));
    } catch (const std::exception& error) {
        // The call is guarded all the same; only a kill during it would lose
        // the setting.
        log(std::string("Save system proxy journal failed (non-critical): ") + error.what());
    }
}

void DirectRouteGuard::remove_journal() noexcept {
    if (journal_file_.empty()) return;
    std::error_code error;
    std::filesystem::remove(journal_file_, error);
    if (error) log("Remove system proxy journal failed (non-critical): " + error.message());
}

void DirectRouteGuard::log(const std::string& line) noexcept {
    try {
        client_log_(line);
    } catch (...) {
        // Logging only helps; it never fails the guarded call.
    }
}

}  // namespace korvane
