#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system_proxy/platform.h"

namespace korvane::testing {

// An in-memory "Windows" for the system proxy layer: one Internet Settings
// key whose values can be set up and inspected, failures on demand, and a
// record of every call in order, e.g.
//   "make_available", "open_key(read)", "read_value(ProxyEnable)",
//   "open_key(set_value)", "set_dword(ProxyEnable, 1)",
//   "set_string(ProxyServer, \"http=...\")", "close_key",
//   "InternetSetOptionW(39)", "InternetSetOptionW(37)".
// A failing call is recorded too. Keys behave as on Windows: a key opened for
// reading cannot be written and one opened for setting values cannot be read.
//
// Safe to use from several threads; the references that the inspection
// gives are read once those threads are done.
class FakeSystemProxyPlatform final : public SystemProxyPlatform {
public:
    // --- set-up
    void set_windows(bool windows) { windows_ = windows; }
    void set_value(const std::string& name, RegistryValue value) {
        const std::lock_guard lock(mutex_);
        values_[name] = std::move(value);
    }
    void remove_value(const std::string& name) {
        const std::lock_guard lock(mutex_);
        values_.erase(name);
    }
    // The proxy setting as the user left it: ProxyEnable and ProxyServer.
    void set_setting(RegistryValue enable, RegistryValue server) {
        set_value("ProxyEnable", std::move(enable));
        set_value("ProxyServer", std::move(server));
    }
    // make_available() fails with this text.
    void fail_make_available(std::string message) { make_available_failure_ = std::move(message); }
    // Opening the key with this access fails with this text.
    void fail_open(KeyAccess access, std::string message) { open_failures_[access] = std::move(message); }
    // Writing (or reading) the named value fails with this text.
    void fail_write(const std::string& name, std::string message) { write_failures_[name] = std::move(message); }
    void fail_read(const std::string& name, std::string message) { read_failures_[name] = std::move(message); }
    // InternetSetOptionW cannot be reached.
    void set_wininet_missing(bool missing) { wininet_missing_ = missing; }
    // Called with each call's record as it is made (before a failure is
    // raised): lets a test look at the world at that moment.
    void set_call_hook(std::function<void(const std::string&)> hook) { hook_ = std::move(hook); }

    // --- inspection
    const std::map<std::string, RegistryValue>& values() const { return values_; }
    std::optional<RegistryValue> value(const std::string& name) const;
    const std::vector<std::string>& calls() const { return calls_; }
    // The calls that change the system proxy: the key opened for writing,
    // values set, and the change announced.
    std::vector<std::string> write_calls() const;
    void clear_calls() {
        const std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Keys opened and not yet closed; a close of a key that is not open is
    // recorded as "close_key(not open)".
    std::size_t open_key_count() const {
        const std::lock_guard lock(mutex_);
        return open_keys_.size();
    }

    // --- the platform
    bool is_windows() const override { return windows_; }
    void make_available() override;
    Key open_key(std::string_view path, KeyAccess access) override;
    void set_dword(Key key, std::string_view name, std::uint32_t value) override;
    void set_string(Key key, std::string_view name, std::string_view value) override;
    std::optional<RegistryValue> read_value(Key key, std::string_view name) override;
    void close_key(Key key) noexcept override;
    void notify_settings_changed() override;

private:
    void check_key(Key key, KeyAccess needed, std::string_view name);
    void record(std::string call);

    // Recursive: the call hook may inspect the fake while a call records.
    mutable std::recursive_mutex mutex_;
    std::atomic<bool> windows_{true};
    bool wininet_missing_ = false;
    std::optional<std::string> make_available_failure_;
    std::map<KeyAccess, std::string> open_failures_;
    std::map<std::string, std::string, std::less<>> write_failures_;
    std::map<std::string, std::string, std::less<>> read_failures_;
    std::map<std::string, RegistryValue> values_;
    std::map<Key, KeyAccess> open_keys_;
    Key next_key_ = 1;
    std::vector<std::string> calls_;
    std::function<void(const std::string&)> hook_;
};

}  // namespace korvane::testing
