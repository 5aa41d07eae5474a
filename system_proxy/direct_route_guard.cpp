#include "system_proxy/direct_route_guard.h"

#include <exception>
#include <limits>
#include <string>
#include <system_error>

#include "common/atomic_file.h"
#include "common/path_text.h"
#include "common/process_identity.h"
#include "common/text.h"
#include "internet_settings_key.h"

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
        if (!number) throw SystemProxyError("saved ProxyEnable value \"" + *text + "\" is not a whole number");
        if (*number < 0 || *number > kMax) {
            throw SystemProxyError("saved ProxyEnable value \"" + *text + "\" does not fit a REG_DWORD");
        }
        return static_cast<std::uint32_t>(*number);
    }
    throw SystemProxyError("saved ProxyEnable value " + registry_type_text(std::get<RawRegistryValue>(value)) +
                           " is not a whole number");
}

const std::string& server_text(const RegistryValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
        throw SystemProxyError("saved ProxyServer value " + std::to_string(*number) + " is not a text");
    }
    throw SystemProxyError("saved ProxyServer value " + registry_type_text(std::get<RawRegistryValue>(value)) +
                           " is not a text");
}

}  // namespace

DirectRouteHold& DirectRouteHold::operator=(DirectRouteHold&& other) noexcept {
    if (this != &other) {
        release();
        guard_ = std::move(other.guard_);
    }
    return *this;
}

void DirectRouteHold::release() noexcept {
    if (const std::shared_ptr<DirectRouteGuard> guard = std::move(guard_)) guard->leave();
}

DirectRouteGuard::DirectRouteGuard(std::shared_ptr<SystemProxyPlatform> platform, LogLine client_log,
                                   GuardJournalFiles journal_files)
    : platform_(std::move(platform)),
      client_log_(std::move(client_log)),
      journal_files_(std::move(journal_files)) {}

DirectRouteHold DirectRouteGuard::hold() {
    std::shared_ptr<DirectRouteGuard> self = shared_from_this();
    enter();
    return DirectRouteHold(std::move(self));
}

void DirectRouteGuard::enter() {
    // Under the lock for the whole suspension: a second holder must not
    // start its call before the proxy is off.
    const std::lock_guard lock(mutex_);
    if (holds_ == 0) suspended_ = suspend();
    ++holds_;
}

void DirectRouteGuard::leave() noexcept {
    const std::lock_guard lock(mutex_);
    if (--holds_ > 0 || !suspended_) return;
    restore(*suspended_);
    suspended_.reset();
}

bool DirectRouteGuard::write_or_defer(const ProxySwitchChange& change, const std::function<void()>& write) {
    const std::lock_guard lock(mutex_);
    if (!suspended_) {
        write();
        return true;
    }
    Saved& saved = suspended_->saved;
    saved.enable = std::uint64_t{change.enable};
    std::string line =
        "System proxy switch deferred until the API call ends: ProxyEnable=" + std::to_string(change.enable);
    if (change.server) {
        saved.server = *change.server;
        line += ", ProxyServer=" + *change.server;
    }
    log(line);
    rewrite_journal();
    return false;
}

void DirectRouteGuard::change_setting(const std::function<void(SavedProxySetting* held_back)>& change) {
    const std::lock_guard lock(mutex_);
    if (!suspended_) {
        change(nullptr);
        return;
    }
    const Saved before = suspended_->saved;
    change(&suspended_->saved);
    if (suspended_->saved != before) rewrite_journal();
}

void DirectRouteGuard::rewrite_journal() noexcept {
    if (suspended_->journal.empty()) return;
    try {
        write_file_atomically(suspended_->journal, journal_text(suspended_->saved, current_process()));
    } catch (const std::exception& error) {
        // Put back all the same when the holds end; only a kill before
        // then would bring back the previous setting.
        log(std::string("Save system proxy journal failed (non-critical): ") + error.what());
    }
}

std::optional<DirectRouteGuard::Suspended> DirectRouteGuard::suspend() {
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
    std::filesystem::path journal = save_journal(saved);
    apply(std::uint64_t{0}, std::string());
    return Suspended{std::move(saved), std::move(journal)};
}

void DirectRouteGuard::restore(const Suspended& suspended) noexcept {
    log("Restoring previous system proxy after API call.");
    apply(suspended.saved.enable, suspended.saved.server);
    remove_journal(suspended.journal);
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

bool DirectRouteGuard::recover_interrupted_call() noexcept {
    const std::lock_guard lock(mutex_);
    const bool beside = recover_from(journal_files_.beside_program);
    const bool per_user = recover_from(journal_files_.per_user);
    return beside || per_user;
}

bool DirectRouteGuard::recover_from(const std::filesystem::path& file) noexcept {
    if (file.empty()) return false;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return false;

    const auto journal = read_journal(file);
    // Another copy of the program is making that call right now: its
    // journal is its own, and the registry holds what it wrote on purpose.
    if (journal && journal->writer && is_running(*journal->writer)) return false;
    // Anything but the exact values the guard writes means the setting has
    // been changed since (by the user or another program): that change wins.
    bool restored = false;
    if (journal && still_switched_off()) {
        log("Restoring system proxy left switched off by an interrupted API call.");
        apply(journal->saved.enable, journal->saved.server);
        restored = true;
    }
    std::filesystem::remove(file, error);
    if (error) log("Remove system proxy journal failed (non-critical): " + error.message());
    return restored;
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

std::filesystem::path DirectRouteGuard::save_journal(Saved& saved) noexcept {
    std::string first_failure;
    for (const std::filesystem::path* file : {&journal_files_.beside_program, &journal_files_.per_user}) {
        if (file->empty()) continue;
        try {
            // A second copy of the program in a call of its own: its journal
            // holds the user's setting, while this call saw only what that
            // copy wrote. Overwriting it would lose the setting, and so would
            // this call's restore should it end after that copy's: this call
            // keeps no journal and puts back the setting that copy saved.
            if (const auto other = read_journal(*file);
                other && other->writer && *other->writer != current_process() && is_running(*other->writer)) {
                std::string line = "System proxy journal of a running copy (process " +
                                   std::to_string(other->writer->id) + ") kept; this call keeps none";
                if (saved == Saved{std::uint64_t{0}, std::string()}) {
                    saved = other->saved;
                    line += " and restores the setting saved there";
                }
                log(line + " (non-critical).");
                return {};
            }
            if (file == &journal_files_.per_user) {
                std::error_code error;
                std::filesystem::create_directories(file->parent_path(), error);
                if (error) throw std::system_error(error, "cannot create " + path_to_utf8(file->parent_path()));
            }
            write_file_atomically(*file, journal_text(saved, current_process()));
            return *file;
        } catch (const std::exception& error) {
            // Try the next place; report the first failure if none works.
            if (first_failure.empty()) first_failure = error.what();
        }
    }
    if (!first_failure.empty()) {
        // The call is guarded all the same; only a kill during it would lose
        // the setting.
        log("Save system proxy journal failed (non-critical): " + first_failure);
    }
    return {};
}

void DirectRouteGuard::remove_journal(const std::filesystem::path& file) noexcept {
    if (file.empty()) return;
    // Only this process's own journal.
    if (const auto journal = read_journal(file); journal && journal->writer != current_process()) return;
    std::error_code error;
    std::filesystem::remove(file, error);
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
