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

// Where the direct route guard keeps its journal: beside the program, or,
// when that folder cannot be written (unpacked under Program Files), in the
// per-user folder, so that crash safety is never silently off. An empty path
// is not used; two empty paths keep no journal.
struct GuardJournalFiles {
    std::filesystem::path beside_program;
    std::filesystem::path per_user;
};

// Runs one call with the system proxy switched off and puts the saved values
// back afterwards, whatever the call did. Never fails on its own account:
// its troubles go to the client log and the call runs all the same.
//
// For the length of the call the saved values also sit in a journal file,
// so that a program killed meanwhile can put them back at its next start.
class DirectRouteGuard {
public:
    DirectRouteGuard(std::shared_ptr<SystemProxyPlatform> platform, LogLine client_log,
                     GuardJournalFiles journal_files);

    // Returns what func returns; a failure of func goes on unchanged after
    // the previous values have been restored.
    template <class Func>
    decltype(auto) run(Func&& func) {
        struct Restorer {
            DirectRouteGuard& guard;
            std::optional<Suspended> suspended;
            ~Restorer() {
                if (suspended) guard.restore(*suspended);
            }
        } restorer{*this, suspend()};
        return std::forward<Func>(func)();
    }

    // At start, before anything else touches the registry: puts back a
    // setting that a killed guarded call left switched off, if the registry
    // still holds exactly what the guard wrote. Looks in both journal
    // places; a journal whose writer is still running belongs to a call in
    // progress in another copy of the program and is left alone, every other
    // one is removed. Never fails.
    void recover_interrupted_call() noexcept;

private:
    using Saved = SavedProxySetting;

    // One suspended call: the values to put back, and where its journal went
    // (empty when it has none).
    struct Suspended {
        Saved saved;
        std::filesystem::path journal;
    };

    // Reads and saves the two values, then switches them off. Gives nothing
    // when the call must run unguarded.
    std::optional<Suspended> suspend();
    void restore(const Suspended& suspended) noexcept;

    // Writes both values, then notifies WinINet. Logs its failure, never
    // raises it.
    void apply(const RegistryValue& enable, const RegistryValue& server) noexcept;
    bool still_switched_off() noexcept;
    // Where the journal was written, or an empty path. Takes over the
    // saved setting of another copy's call in progress (see there).
    std::filesystem::path save_journal(Saved& saved) noexcept;
    void remove_journal(const std::filesystem::path& file) noexcept;
    void recover_from(const std::filesystem::path& file) noexcept;
    void log(const std::string& line) noexcept;

    std::shared_ptr<SystemProxyPlatform> platform_;
    LogLine client_log_;
    GuardJournalFiles journal_files_;
};

}  // namespace korvane
