/*
 * Plays the registry and the change notice in memory. Each platform call takes the mutex, records
 * itself, and only then checks the key and the failures set up by the test, so a failing call
 * still shows in the record. Values live in one map shared by set-up, writes, reads and
 * inspection. A key from open_key must be passed to the reads and writes and ends with close_key.
 */
#include "tests/support/fake_system_proxy_platform.h"

namespace korvane::testing {

namespace {

std::string access_name(KeyAccess access) { return access == KeyAccess::Read ? "read" : "set_value"; }

}  // namespace

std::optional<RegistryValue> FakeSystemProxyPlatform::value(const std::string& name) const {
    const std::lock_guard lock(mutex_);
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// Picks by the text that record stored, so the prefixes here must match what the calls below
// write. Attempts that failed count too, including "InternetSetOptionW(unreachable)".
std::vector<std::string> FakeSystemProxyPlatform::write_calls() const {
    std::vector<std::string> writes;
    for (const auto& call : calls_) {
        if (call.starts_with("set_") || call == "open_key(set_value)" || call.starts_with("InternetSetOptionW"))
            writes.push_back(call);
    }
    return writes;
}

// Callers hold mutex_ already. The hook runs inside that lock and gets a reference to the stored
// entry, which holds only until calls_ grows or is cleared.
void FakeSystemProxyPlatform::record(std::string call) {
    calls_.push_back(std::move(call));
    if (hook_) hook_(calls_.back());
}

void FakeSystemProxyPlatform::make_available() {
    const std::lock_guard lock(mutex_);
    record("make_available");
    if (make_available_failure_) throw SystemProxyError(*make_available_failure_);
}

SystemProxyPlatform::Key FakeSystemProxyPlatform::open_key(std::string_view path, KeyAccess access) {
    const std::lock_guard lock(mutex_);
    record("open_key(" + access_name(access) + ")");
    // The path is checked before the failures set up by the test, so a wrong path is reported as
    // such even when opening is meant to fail.
    if (path != kInternetSettingsKey) throw SystemProxyError("fake: no such key: " + std::string(path));
    if (const auto it = open_failures_.find(access); it != open_failures_.end())
        throw SystemProxyError(it->second);
    // Numbers only go up from 1, so a closed key cannot match one opened later.
    const Key key = next_key_++;
    open_keys_.emplace(key, access);
    return key;
}

// The access must match exactly: a key opened with SetValue fails a read just as a Read key fails
// a write.
void FakeSystemProxyPlatform::check_key(Key key, KeyAccess needed, std::string_view name) {
    const auto it = open_keys_.find(key);
    if (it == open_keys_.end()) throw SystemProxyError("fake: key is not open");
    if (it->second != needed) throw SystemProxyError("fake: access denied for " + std::string(name));
}

void FakeSystemProxyPlatform::set_dword(Key key, std::string_view name, std::uint32_t value) {
    const std::lock_guard lock(mutex_);
    record("set_dword(" + std::string(name) + ", " + std::to_string(value) + ")");
    check_key(key, KeyAccess::SetValue, name);
    // A write that is set to fail throws here, before values_ changes, so the old value stays.
    if (const auto it = write_failures_.find(name); it != write_failures_.end())
        throw SystemProxyError(it->second);
    values_[std::string(name)] = std::uint64_t{value};
}

void FakeSystemProxyPlatform::set_string(Key key, std::string_view name, std::string_view value) {
    const std::lock_guard lock(mutex_);
    record("set_string(" + std::string(name) + ", \"" + std::string(value) + "\")");
    check_key(key, KeyAccess::SetValue, name);
    if (const auto it = write_failures_.find(name); it != write_failures_.end())
        throw SystemProxyError(it->second);
    values_[std::string(name)] = std::string(value);
}

std::optional<RegistryValue> FakeSystemProxyPlatform::read_value(Key key, std::string_view name) {
    const std::lock_guard lock(mutex_);
    record("read_value(" + std::string(name) + ")");
    check_key(key, KeyAccess::Read, name);
    if (const auto it = read_failures_.find(name); it != read_failures_.end()) throw SystemProxyError(it->second);
    // value() locks mutex_ again, which works because the mutex is recursive. An absent value
    // gives nullopt, while a failure throws.
    return value(std::string(name));
}

void FakeSystemProxyPlatform::close_key(Key key) noexcept {
    const std::lock_guard lock(mutex_);
    // The erase runs before record, so a hook that looks at open_key_count() sees the key already
    // gone. Closing the same key twice records "close_key(not open)" the second time.
    record(open_keys_.erase(key) == 1 ? "close_key" : "close_key(not open)");
}

void FakeSystemProxyPlatform::notify_settings_changed() {
    const std::lock_guard lock(mutex_);
    if (wininet_missing_) {
        record("InternetSetOptionW(unreachable)");
        throw SystemProxyError("fake: wininet.dll not found");
    }
    // A successful notice leaves two entries, always in this order; an unreachable one leaves a
    // single entry and throws.
    record("InternetSetOptionW(39)");
    record("InternetSetOptionW(37)");
}

}  // namespace korvane::testing
