#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "system_proxy/guard_journal.h"
#include "system_proxy/platform.h"
#include "system_proxy/system_proxy_switch.h"

namespace korvane {

// Runs one call with the system proxy switched off and puts the saved values
// back afterwards, whatever the call did. Never fails on its own account:
// its troubles go to the client log and the call runs all the same.
//
// For the length of the call the saved values also sit in journal_file, so
// that a program killed meanwhile can put them back at its next start (an
// empty path keeps no journal).
class DirectRouteGuard {
public:
    DirectRouteGuard(std::shared_ptr<SystemProxyPlatform> platform, LogLine client_log,
                     std::filesystem::path journal_file);

    // Returns what func returns; a failure of func goes on unchanged after
    // the previous values have been restored.
    template <class Func>
    decltype(auto) run(Func&& func) {
        struct Restorer {
            DirectRouteGuard& guard;
            std::optional<Saved> saved;
            ~Restorer() {
                if (saved) guard.restore(*saved);
            }
        } restorer{*this, suspend()};
        return std::forward<Func>(func)();
    }

    // At start, before anything else touches the registry: puts back a
    // setting that a killed guarded call left switched off, if the registry
    // still holds exactly what the guard wrote. The journal is removed in
    // every case. Never fails.
    void recover_interrupted_call() noexcept;

private:
    using Saved = SavedProxySetting;

    // Reads and saves the two values, then switches them off. Gives nothing
    // when the call must run unguarded.
    std::optional<Saved> suspend();
    void restore(const Saved& saved) noexcept;

    // Writes both values, then notifies WinINet. Logs its failure, never
    // raises it.
    void apply(const RegistryValue& enable, const RegistryValue& server) noexcept;
    bool still_switched_off() noexcept;
    void save_journal(const Saved& saved) noexcept;
    void remove_journal() noexcept;
    void log(const std::string& line) noexcept;

    std::shared_ptr<SystemProxyPlatform> platform_;
    LogLine client_log_;
    std::filesystem::path journal_file_;
};

}  // namespace korvane
