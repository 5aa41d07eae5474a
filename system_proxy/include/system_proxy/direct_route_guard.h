#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

// What one switch operation writes: ProxyEnable, and ProxyServer unless it
// keeps what that value holds.
struct ProxySwitchChange {
    std::uint32_t enable = 0;
    std::optional<std::string> server;
};

class DirectRouteGuard;

// One holder's share of the direct route: while any hold lives, the system
// proxy stays switched off. Move-only; ends when destroyed or released.
class DirectRouteHold {
public:
    DirectRouteHold() = default;
    DirectRouteHold(DirectRouteHold&& other) noexcept : guard_(std::move(other.guard_)) {}
    DirectRouteHold& operator=(DirectRouteHold&& other) noexcept;
    DirectRouteHold(const DirectRouteHold&) = delete;
    DirectRouteHold& operator=(const DirectRouteHold&) = delete;
    ~DirectRouteHold() { release(); }

    // Ends this hold now; the last one to end puts the system proxy back.
    void release() noexcept;
    explicit operator bool() const noexcept { return guard_ != nullptr; }

private:
    friend class DirectRouteGuard;
    explicit DirectRouteHold(std::shared_ptr<DirectRouteGuard> guard) : guard_(std::move(guard)) {}

    std::shared_ptr<DirectRouteGuard> guard_;
};

// Keeps the system proxy switched off while service calls run, one object
// per process. Holds are counted: the first of overlapping holds saves the
// two values and switches them off, the last one puts them back, so calls
// that overlap (a batch of checks in the background, a double-click on the
// GUI thread) switch the proxy off once and back once. Never fails on its
// own account: its troubles go to the client log and the calls run all the
// same.
//
// While held, the saved values also sit in a journal file, so that a
// program killed meanwhile can put them back at its next start. A switch
// made while held (SystemProxySwitch) changes what will be put back, and
// the journal, instead of the registry: the user's latest choice is what
// stays once the last hold ends.
class DirectRouteGuard : public std::enable_shared_from_this<DirectRouteGuard> {
public:
    DirectRouteGuard(std::shared_ptr<SystemProxyPlatform> platform, LogLine client_log,
                     GuardJournalFiles journal_files);
    DirectRouteGuard(const DirectRouteGuard&) = delete;
    DirectRouteGuard& operator=(const DirectRouteGuard&) = delete;

    // A hold for as long as the caller keeps it, e.g. a batch of calls. The
    // guard must be owned by a std::shared_ptr; the hold keeps it alive.
    DirectRouteHold hold();

    // Runs func inside a hold. Returns what func returns; a failure of func
    // goes on unchanged after the hold has ended (and, were it the last,
    // the previous values have been put back).
    template <class Func>
    decltype(auto) run(Func&& func) {
        enter();
        struct Leave {
            DirectRouteGuard& guard;
            ~Leave() { guard.leave(); }
        } leave{*this};
        return std::forward<Func>(func)();
    }

    // For SystemProxySwitch: runs write (which writes the registry and
    // notifies) under the guard's lock, so that it never meets a suspension
    // or a restore halfway. While a hold keeps the system proxy off, write
    // is not run: change becomes what the last hold puts back, in the
    // journal too. True when write ran.
    bool write_or_defer(const ProxySwitchChange& change, const std::function<void()>& write);

    // For a change that depends on what the system proxy holds (the relay's
    // hand-back): runs change under the guard's lock. While a hold keeps the
    // system proxy off, change gets the setting the last hold will put back
    // and may alter it (the journal follows); otherwise it gets nullptr and
    // reads and writes the registry itself.
    void change_setting(const std::function<void(SavedProxySetting* held_back)>& change);

    // At start, before anything else touches the registry: puts back a
    // setting that a killed guarded call left switched off, if the registry
    // still holds exactly what the guard wrote. Looks in both journal
    // places; a journal whose writer is still running belongs to a call in
    // progress in another copy of the program and is left alone, every other
    // one is removed. Never fails. True when a setting was put back.
    bool recover_interrupted_call() noexcept;

private:
    friend class DirectRouteHold;
    using Saved = SavedProxySetting;

    // The system proxy switched off for the holds of now: the values to put
    // back, and where their journal went (empty when there is none).
    struct Suspended {
        Saved saved;
        std::filesystem::path journal;
    };

    void enter();
    void leave() noexcept;

    // Reads and saves the two values, then switches them off. Gives nothing
    // when the calls must run unguarded.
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
    // The journal of the holds of now, after what they put back changed.
    void rewrite_journal() noexcept;
    bool recover_from(const std::filesystem::path& file) noexcept;
    void log(const std::string& line) noexcept;

    std::shared_ptr<SystemProxyPlatform> platform_;
    LogLine client_log_;
    GuardJournalFiles journal_files_;

    // Guards everything below, and every use of the platform: holds, the
    // switch and the start-up repair never write the registry at once.
    std::mutex mutex_;
    std::size_t holds_ = 0;
    // Set while held, unless the holds run unguarded.
    std::optional<Suspended> suspended_;
};

}  // namespace korvane
