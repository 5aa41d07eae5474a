#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/process_identity.h"
#include "system_proxy/direct_route_guard.h"
#include "system_proxy/platform.h"
#include "system_proxy/system_proxy_switch.h"

namespace korvane {

// What a hand-back did, for the status line and the log.
struct HandbackResult {
    enum class Kind {
        NothingToDo,  // the relay did not hold the system proxy
        HandedBack,   // switched off, ProxyServer as it was before the relay
        LeftAlone,    // the system proxy no longer pointed at the relay: kept
        Failed,       // the registry could not be read or written; `detail` says why
    };
    Kind kind = Kind::NothingToDo;
    std::string detail;
    bool operator==(const HandbackResult&) const = default;
};

// The hand-back journal: what ProxyServer held before the relay took the
// system proxy, the relay's own ProxyServer text, and which process wrote it.
struct HandbackJournal {
    std::string relay_server;
    // Absent when ProxyServer did not exist.
    std::optional<RegistryValue> saved_server;
    ProcessIdentity writer;
    bool operator==(const HandbackJournal&) const = default;
};

std::string handback_journal_text(const HandbackJournal& journal);
std::optional<HandbackJournal> parse_handback_journal(std::string_view text);

// Where the hand-back journal goes: beside the program, else the per-user
// folder (korvane_relay_restore.json in both).
GuardJournalFiles handback_journal_files();

// Gives the system proxy back when the relay lets go of it: while the
// registry points at the relay, switched off as Disable Proxy does
// (ProxyEnable 0) with the ProxyServer text it held before the relay wrote
// its own, and WinINet told. Anything else there is the user's (or another
// program's) and stays. The saved text waits in a journal from the moment
// the relay takes the system proxy, so that a killed program is repaired by
// its watchdog or at its next start.
//
// A guarded service call may hold the system proxy off meanwhile: the
// hand-back then changes what the guard will put back rather than the
// registry, so the two never write over each other.
class SystemProxyHandback {
public:
    SystemProxyHandback(std::shared_ptr<SystemProxyPlatform> platform, LogLine log,
                        GuardJournalFiles journal_files, std::shared_ptr<DirectRouteGuard> guard = nullptr);

    // Before the relay at host:port first takes the system proxy (through
    // SystemProxySwitch): saves what ProxyServer holds now. Again for the
    // same relay: nothing. Throws SystemProxyError when the setting cannot
    // be read (the relay must not take it then: it could not give it back).
    void before_take(std::string_view relay_host, std::int64_t relay_port);
    // The ProxyServer text of the relay that holds the system proxy, if any.
    std::optional<std::string> relay_server() const;

    // On exit, on Disable Proxy, on Use of a row that goes direct.
    HandbackResult hand_back() noexcept;

    // At start, after the guard's own repair: a journal left by a program
    // that ended without handing back (and whose watchdog did not).
    // Journals of a running copy are left alone.
    HandbackResult repair_left_over() noexcept;

    // The watchdog's: the program `writer` has ended. Its journal's text is
    // put back; without one, the relay on relay_port is switched off alone.
    HandbackResult hand_back_for(const ProcessIdentity& writer, std::uint16_t relay_port) noexcept;

private:
    HandbackResult give_back(const std::string& relay_server, const std::optional<RegistryValue>& saved) noexcept;
    std::filesystem::path save_journal(const HandbackJournal& journal);
    HandbackResult hand_back_held();
    HandbackResult repair_journals();
    HandbackResult hand_back_left_by(const ProcessIdentity& writer, std::uint16_t relay_port);
    void remove_journals(const std::optional<ProcessIdentity>& writer);
    void log(const std::string& line) noexcept;

    std::shared_ptr<SystemProxyPlatform> platform_;
    LogLine log_;
    GuardJournalFiles journal_files_;
    std::shared_ptr<DirectRouteGuard> guard_;

    mutable std::mutex mutex_;
    std::optional<HandbackJournal> held_;
};

}  // namespace korvane
