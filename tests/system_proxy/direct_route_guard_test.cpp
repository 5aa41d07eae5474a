/*
 * Checks how the guard switches the system proxy off around a call and puts it back, using a fake
 * platform that records the registry and WinINet steps as text. Tests let the guard run a callable
 * or take a hold, then compare the recorded steps, the log lines, the stored values and the
 * journal file. A call saves the setting, writes the journal, switches off, runs, restores and
 * removes the journal; overlapping calls share one such round. The fixture derived for interrupted
 * calls rebuilds the state inside a call, so that the start-up repair can be run on it. The last
 * test covers the journal's text format alone.
 */
#include "system_proxy/direct_route_guard.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/process_identity.h"
#include "system_proxy/guard_journal.h"
#include "system_proxy/system_proxy_switch.h"
#include "tests/support/fake_system_proxy_platform.h"
#include "tests/support/overlapping_calls.h"
#include "tests/support/running_process.h"
#include "tests/support/temp_program_dir.h"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeSystemProxyPlatform;
using ::testing::IsEmpty;
using testing::OverlappingCalls;

const std::string kServer = "http=10.0.0.5:3128;https=10.0.0.5:3128";
// Compared as a whole line with what the guard logs, so a change of wording there has to be made
// here too.
const std::string kDisabling = "Temporarily disabling system proxy for API call...";
const std::string kRestoring = "Restoring previous system proxy after API call.";

// Calls of one apply that succeeds.
std::vector<std::string> apply_calls(std::uint32_t enable, const std::string& server) {
    // The order is part of what is checked: ProxyEnable is written before ProxyServer, and the key
    // is closed before the two notifications. A failure at ProxyServer therefore leaves
    // ProxyEnable already written.
    return {"open_key(set_value)",
            "set_dword(ProxyEnable, " + std::to_string(enable) + ")",
            "set_string(ProxyServer, \"" + server + "\")",
            "close_key",
            "InternetSetOptionW(39)",
            "InternetSetOptionW(37)"};
}

// Joins the expected steps of several phases into one list. An empty part adds nothing, which the
// cases without restore lines rely on.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Both values are read under one opened key. The same list also fits a failing read of
// ProxyServer, because the fake records a step even when it fails and the key is closed after it.
const std::vector<std::string> kReadCalls = {"make_available", "open_key(read)", "read_value(ProxyEnable)",
                                             "read_value(ProxyServer)", "close_key"};

// The order of the members matters: the journal path is built from dir, and the guard is given the
// fake, the journal path and a callback that appends to client_log. Members are destroyed in
// reverse order, so the guard member goes before the things it uses.
class DirectRouteGuardTest : public ::testing::Test {
protected:
    testing::TempProgramDir dir;
    std::filesystem::path journal = dir.file("korvane_proxy_restore.json");
    std::shared_ptr<FakeSystemProxyPlatform> fake = std::make_shared<FakeSystemProxyPlatform>();
    std::vector<std::string> client_log;
    // Shared, because holds and the proxy switch keep the guard too. The second journal path is
    // left empty, so these tests have only the place beside the program.
    std::shared_ptr<DirectRouteGuard> guard = std::make_shared<DirectRouteGuard>(
        fake, [this](std::string_view line) { client_log.emplace_back(line); }, GuardJournalFiles{journal, {}});

    // Numbers are held in 64 bits whatever the registry type, which lets later cases store values
    // too large for a REG_DWORD.
    void switched_on() { fake->set_setting(std::uint64_t{1}, kServer); }
};

TEST_F(DirectRouteGuardTest, SwitchesOffForTheCallAndRestoresAfterwardsWithNotifications) {
    switched_on();
    std::map<std::string, RegistryValue> during;

    const int result = guard->run([&] {
        // Copied inside the call, since the restore has already overwritten these values by the
        // time run returns.
        during = fake->values();
        client_log.emplace_back("the call's own line");
        return 42;
    });

    EXPECT_EQ(result, 42);
    EXPECT_EQ(during.at("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    // The server is emptied and not deleted: at() would throw if the value were gone. The start-up
    // repair later looks for exactly this pair, 0 and the empty text.
    EXPECT_EQ(during.at("ProxyServer"), RegistryValue(std::string()));
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
    // Five reading steps, six to switch off and six to restore. The setting is read once, before
    // the first write; a second read before the restore would show up here.
    EXPECT_THAT(fake->calls(),
                ElementsAreArray(concat({kReadCalls, apply_calls(0, ""), apply_calls(1, kServer)})));
    // The call's own line in the middle shows that the first message is logged before the call
    // starts and the second after it has ended.
    EXPECT_THAT(client_log, ElementsAre(kDisabling, "the call's own line", kRestoring));
    EXPECT_EQ(fake->open_key_count(), 0u);
}

TEST_F(DirectRouteGuardTest, MissingValuesExistAfterwardsAsZeroAndTheEmptyText) {
    // Already off, and nothing stored at all: still two reads, four writes
    // and four notification calls.
    guard->run([] {});

    // A value that was missing is put back as 0 or as the empty text rather than deleted, so the
    // switching off and the restore record the same six steps.
    EXPECT_THAT(fake->calls(), ElementsAreArray(concat({kReadCalls, apply_calls(0, ""), apply_calls(0, "")})));
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string()));
    EXPECT_THAT(client_log, ElementsAre(kDisabling, kRestoring));
}

TEST_F(DirectRouteGuardTest, AFailingCallIsRestoredFirstAndItsFailureGoesOnUnchanged) {
    // A type of its own with an extra field, so that a failure copied into a base class or wrapped
    // in another exception would not reach the handler below with its detail.
    struct CallFailure : std::runtime_error {
        using std::runtime_error::runtime_error;
        int detail = 7;
    };
    switched_on();
    try {
        // The lambda is declared to return a text it never produces, so this also covers a failure
        // where run would have had a result to hand back.
        guard->run([]() -> std::string { throw CallFailure("connection refused"); });
        FAIL() << "the failure was swallowed";
    } catch (const CallFailure& failure) {
        EXPECT_STREQ(failure.what(), "connection refused");
        EXPECT_EQ(failure.detail, 7);
        // Checked inside the handler: both lines are there and the values are back before the
        // caller sees the failure.
        EXPECT_THAT(client_log, ElementsAre(kDisabling, kRestoring));
        EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
        EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

TEST_F(DirectRouteGuardTest, OffWindowsTheCallRunsUnguardedAndSilently) {
    fake->set_windows(false);
    // The proxy is on, so there would be something to switch off; only the platform's answer that
    // this is not Windows holds the guard back.
    switched_on();

    EXPECT_EQ(guard->run([] { return std::string("answer"); }), "answer");
    EXPECT_THROW(guard->run([] { throw std::logic_error("own failure"); }), std::logic_error);

    // Not even make_available is called, so the platform is asked about Windows before anything
    // else.
    EXPECT_THAT(fake->calls(), IsEmpty());
    EXPECT_THAT(client_log, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(DirectRouteGuardTest, WhenTheSettingCannotBeReadTheCallRunsUnguardedAndNothingIsWritten) {
    // Each case makes one step of the reading fail and lists the steps recorded up to there. A
    // case whose key was opened must also show close_key; the one that failed to open it must not.
    struct Case {
        const char* why;
        std::function<void(FakeSystemProxyPlatform&)> arrange;
        std::string line;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"access not available",
         [](auto& fake) { fake.fail_make_available("advapi32 missing"); },
         "System proxy control not available: advapi32 missing",
         {"make_available"}},
        {"key cannot be opened for reading",
         [](auto& fake) { fake.fail_open(KeyAccess::Read, "access denied"); },
         "Read system proxy failed, call API directly: access denied",
         {"make_available", "open_key(read)"}},
        {"ProxyEnable cannot be read",
         [](auto& fake) { fake.fail_read("ProxyEnable", "bad value"); },
         "Read system proxy failed, call API directly: bad value",
         {"make_available", "open_key(read)", "read_value(ProxyEnable)", "close_key"}},
        {"ProxyServer cannot be read", [](auto& fake) { fake.fail_read("ProxyServer", "bad value"); },
         "Read system proxy failed, call API directly: bad value", kReadCalls},
    };
    for (const auto& c : cases) {
        auto fake = std::make_shared<FakeSystemProxyPlatform>();
        fake->set_setting(std::uint64_t{1}, kServer);
        c.arrange(*fake);
        std::vector<std::string> log;
        // A guard and a fake for each case, hiding the fixture's own, because a failure arranged
        // for one case would otherwise still be set in the next.
        DirectRouteGuard guard(fake, [&](std::string_view line) { log.emplace_back(line); }, {journal, {}});

        EXPECT_EQ(guard.run([&] {
            log.emplace_back("call");
            return 5;
        }),
                  5)
            << c.why;

        // The reason is logged before the call runs, and neither the disabling nor the restoring
        // line appears, since nothing was switched.
        EXPECT_THAT(log, ElementsAre(c.line, "call")) << c.why;
        EXPECT_EQ(fake->calls(), c.calls) << c.why;
        EXPECT_EQ(fake->open_key_count(), 0u) << c.why;
        EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1})) << c.why;
        EXPECT_FALSE(std::filesystem::exists(journal)) << c.why;
    }
}

TEST_F(DirectRouteGuardTest, AReadOnlyKeyGivesTwoApplyLinesAndTheResultComesBack) {
    switched_on();
    // Only opening for writing fails. Reading still works, so the guard takes the setting and goes
    // through both applies.
    fake->fail_open(KeyAccess::SetValue, "access denied");

    EXPECT_EQ(guard->run([] { return 3; }), 3);

    // The restoring apply is tried even though the first one failed, and each failure is logged
    // right after the line that announces its apply.
    EXPECT_THAT(client_log, ElementsAre(kDisabling, "Apply system proxy failed (non-critical): access denied",
                                        kRestoring, "Apply system proxy failed (non-critical): access denied"));
    // No close_key follows an open that failed, and no notification is sent for values that were
    // not written.
    EXPECT_THAT(fake->calls(),
                ElementsAreArray(concat({kReadCalls, {"open_key(set_value)"}, {"open_key(set_value)"}})));
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    // The journal is removed although the restoring apply failed too. Nothing was ever written
    // here, so the registry still holds the user's setting.
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(DirectRouteGuardTest, UnreachableWininetGivesTwoLinesAndTheValuesAreStillSwitched) {
    switched_on();
    fake->set_wininet_missing(true);
    RegistryValue enable_during;

    // Read during the call, to show that the missing library costs only the notifications and not
    // the write that came before them.
    guard->run([&] { enable_during = *fake->value("ProxyEnable"); });

    EXPECT_EQ(enable_during, RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
    const std::string line = "InternetSetOption failed (non-critical): fake: wininet.dll not found";
    // One line for each apply, not for each option: an apply makes two notification calls when
    // they work, but reports the missing library once.
    EXPECT_THAT(client_log, ElementsAre(kDisabling, line, kRestoring, line));
}

// The saved values are taken as stored whatever their type; the restoring
// apply writes ProxyEnable from a whole number and ProxyServer from a text,
// and stops at the first value it cannot write.
TEST_F(DirectRouteGuardTest, SavedValuesOfEveryTypeAreRestoredOrFailThatWrite) {
    const RawRegistryValue multi_sz{7, {'a', 0, 0, 0, 0, 0}};
    // enable and server are what is stored before the call. The other fields describe the restore
    // alone: its steps, its extra log lines and the values it leaves behind.
    struct Case {
        const char* why;
        RegistryValue enable;
        RegistryValue server;
        std::vector<std::string> restore_calls;
        std::vector<std::string> restore_lines;
        RegistryValue enable_after;
        RegistryValue server_after;
    };
    // The limit is that of 32 bits: 4294967295 is written back, 4294967296 is refused. A bad
    // ProxyEnable is found before any write, so the registry stays at 0 and the empty text. A bad
    // ProxyServer is found only after ProxyEnable has been written, so 1 stays beside the empty
    // text.
    const Case cases[] = {
        {"REG_DWORD and REG_SZ",
         std::uint64_t{1},
         kServer,
         apply_calls(1, kServer),
         {},
         std::uint64_t{1},
         kServer},
        {"number as text, blanks and sign allowed",
         std::string(" +1 "),
         kServer,
         apply_calls(1, kServer),
         {},
         std::uint64_t{1},
         kServer},
        {"REG_QWORD that fits",
         std::uint64_t{4294967295u},
         kServer,
         apply_calls(4294967295u, kServer),
         {},
         std::uint64_t{4294967295u},
         kServer},
        {"REG_QWORD too large for a REG_DWORD",
         std::uint64_t{4294967296u},
         kServer,
         {"open_key(set_value)", "close_key"},
         {"Apply system proxy failed (non-critical): saved ProxyEnable value 4294967296 does not fit a "
          "REG_DWORD"},
         std::uint64_t{0},
         std::string()},
        {"negative text",
         std::string("-1"),
         kServer,
         {"open_key(set_value)", "close_key"},
         {"Apply system proxy failed (non-critical): saved ProxyEnable value \"-1\" does not fit a "
          "REG_DWORD"},
         std::uint64_t{0},
         std::string()},
        {"text that is no whole number",
         std::string("yes"),
         kServer,
         {"open_key(set_value)", "close_key"},
         {"Apply system proxy failed (non-critical): saved ProxyEnable value \"yes\" is not a whole number"},
         std::uint64_t{0},
         std::string()},
        {"REG_BINARY enable",
         RawRegistryValue{3, {1, 0, 0, 0}},
         kServer,
         {"open_key(set_value)", "close_key"},
         {"Apply system proxy failed (non-critical): saved ProxyEnable value of registry type 3 is not a "
          "whole "
          "number"},
         std::uint64_t{0},
         std::string()},
        {"number as server",
         std::uint64_t{1},
         std::uint64_t{5},
         {"open_key(set_value)", "set_dword(ProxyEnable, 1)", "close_key"},
         {"Apply system proxy failed (non-critical): saved ProxyServer value 5 is not a text"},
         std::uint64_t{1},
         std::string()},
        {"REG_MULTI_SZ server",
         std::uint64_t{1},
         multi_sz,
         {"open_key(set_value)", "set_dword(ProxyEnable, 1)", "close_key"},
         {"Apply system proxy failed (non-critical): saved ProxyServer value of registry type 7 is not a "
          "text"},
         std::uint64_t{1},
         std::string()},
    };
    for (const auto& c : cases) {
        auto fake = std::make_shared<FakeSystemProxyPlatform>();
        fake->set_setting(c.enable, c.server);
        std::vector<std::string> log;
        DirectRouteGuard guard(fake, [&](std::string_view line) { log.emplace_back(line); }, {journal, {}});

        // Clearing inside the call drops the steps that read and switched off, which leaves only
        // the restore to compare.
        guard.run([&] { fake->clear_calls(); });

        EXPECT_EQ(fake->calls(), c.restore_calls) << c.why;
        EXPECT_EQ(log, concat({{kDisabling, kRestoring}, c.restore_lines})) << c.why;
        // The value comes back but not always its type: the text " +1 " is stored as the number 1
        // afterwards.
        EXPECT_EQ(fake->value("ProxyEnable"), c.enable_after) << c.why;
        EXPECT_EQ(fake->value("ProxyServer"), c.server_after) << c.why;
        EXPECT_EQ(fake->open_key_count(), 0u) << c.why;
    }
}

TEST_F(DirectRouteGuardTest, AFailedWriteStopsThatApplyOnlyAndKeepsTheValuesWrittenBefore) {
    switched_on();
    // The failure stays set for the whole test, so it hits the switching off and the restore
    // alike.
    fake->fail_write("ProxyServer", "disk full");

    guard->run([] {});

    const std::string line = "Apply system proxy failed (non-critical): disk full";
    EXPECT_THAT(client_log, ElementsAre(kDisabling, line, kRestoring, line));
    // The failing write is recorded like any other and the key is still closed after it, but the
    // two notifications are left out.
    const std::vector<std::string> failed_apply_off = {"open_key(set_value)", "set_dword(ProxyEnable, 0)",
                                                       "set_string(ProxyServer, \"\")", "close_key"};
    const std::vector<std::string> failed_apply_on = {"open_key(set_value)", "set_dword(ProxyEnable, 1)",
                                                      "set_string(ProxyServer, \"" + kServer + "\")", "close_key"};
    EXPECT_THAT(fake->calls(), ElementsAreArray(concat({kReadCalls, failed_apply_off, failed_apply_on})));
    // Both values end as they began, for different reasons: ProxyEnable went from 1 to 0 and back
    // to 1, while ProxyServer was never changed because both writes to it failed.
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
}

TEST_F(DirectRouteGuardTest, JournalHoldsTheSavedValuesFromBeforeTheFirstWriteUntilAfterTheRestore) {
    switched_on();
    const SavedProxySetting saved{std::uint64_t{1}, kServer};
    std::vector<std::string> journal_seen;
    // The hook runs as each step is recorded, so it can read the journal from disk in the middle
    // of an apply. Looking only before and after the call would miss a journal written too late or
    // removed too early.
    fake->set_call_hook([&](const std::string& call) {
        if (call.starts_with("set_") || call.starts_with("InternetSetOptionW")) {
            const auto content = read_journal(journal);
            // Saved values and writer must both match. The three endings tell a right journal from
            // a wrong one and from none, so a failure names the step at which it went wrong.
            const bool ours = content && content->saved == saved && content->writer == current_process();
            journal_seen.push_back(call + (ours ? " journal" : content ? " wrong journal" : " none"));
        }
    });

    guard->run([] {});

    // Four steps to switch off and four to restore. The first shows that the journal is on disk
    // before any value changes, the last that it outlives even the final notification. A program
    // killed in between can therefore be repaired.
    const std::vector<std::string> with_journal = {
        "set_dword(ProxyEnable, 0) journal", "set_string(ProxyServer, \"\") journal",
        "InternetSetOptionW(39) journal",    "InternetSetOptionW(37) journal",
        "set_dword(ProxyEnable, 1) journal", "set_string(ProxyServer, \"" + kServer + "\") journal",
        "InternetSetOptionW(39) journal",    "InternetSetOptionW(37) journal"};
    EXPECT_EQ(journal_seen, with_journal);
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(DirectRouteGuardTest, AJournalThatCannotBeWrittenIsLoggedAndTheCallIsGuardedAllTheSame) {
    switched_on();
    // The parent folder does not exist, and the per-user path is empty, so there is no second
    // place to fall back to.
    const auto unwritable = dir.file("missing-folder") / "korvane_proxy_restore.json";
    DirectRouteGuard guard(fake, [&](std::string_view line) { client_log.emplace_back(line); }, {unwritable, {}});

    guard.run([] {});

    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(client_log.size(), 3u);
    EXPECT_EQ(client_log[0], kDisabling);
    // Only the beginning is compared; the reason that follows is left open.
    EXPECT_THAT(client_log[1], ::testing::StartsWith("Save system proxy journal failed (non-critical): "));
    EXPECT_EQ(client_log[2], kRestoring);
    EXPECT_THAT(fake->calls(),
                ElementsAreArray(concat({kReadCalls, apply_calls(0, ""), apply_calls(1, kServer)})));
}

TEST_F(DirectRouteGuardTest, OverlappingCallsSwitchOffOnceAndTheLastToEndPutsBack) {
    switched_on();
    // Returns once both calls are inside the guard, so the steps checked next are those of two
    // calls together.
    OverlappingCalls calls(*guard, 2);
    EXPECT_THAT(fake->calls(), ElementsAreArray(concat({kReadCalls, apply_calls(0, "")})));
    EXPECT_TRUE(std::filesystem::exists(journal));

    // The threads may enter in either order, so call 0 need not be the one that switched off.
    // Whichever ends first must leave the proxy off and the journal in place.
    calls.end(0);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string()));
    EXPECT_TRUE(std::filesystem::exists(journal));

    calls.end(1);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
    // One restore for two calls. Had the first to end put the setting back, the second would have
    // run through the proxy.
    EXPECT_THAT(fake->calls(),
                ElementsAreArray(concat({kReadCalls, apply_calls(0, ""), apply_calls(1, kServer)})));
    EXPECT_THAT(client_log, ElementsAre(kDisabling, kRestoring));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// Use or Disable Proxy between two overlapping calls: the system proxy
// stays off until the last call ends, and then the user's choice is what
// is put back; until then it is what the journal holds.
TEST_F(DirectRouteGuardTest, ASwitchWhileHeldIsWhatTheLastCallPutsBack) {
    const std::string used = "http=192.0.2.9:8080;https=192.0.2.9:8080";
    const std::string deferred = "System proxy switch deferred until the API call ends: ";
    struct Case {
        const char* why;
        std::function<void(SystemProxySwitch&)> act;
        SavedProxySetting after;
        std::string line;
    };
    // Use replaces both values, while Disable Proxy changes only ProxyEnable. That is why the
    // second case keeps the old server with 0, and the third keeps the server just chosen, also
    // with 0.
    const Case cases[] = {
        {"Use",
         [](auto& s) { s.set_system_proxy("192.0.2.9", 8080); },
         {std::uint64_t{1}, used},
         deferred + "ProxyEnable=1, ProxyServer=" + used},
        {"Disable Proxy",
         [](auto& s) { s.clear_system_proxy(); },
         {std::uint64_t{0}, kServer},
         deferred + "ProxyEnable=0"},
        {"Use, then Disable Proxy",
         [](auto& s) {
             s.set_system_proxy("192.0.2.9", 8080);
             s.clear_system_proxy();
         },
         {std::uint64_t{0}, used},
         deferred + "ProxyEnable=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto fake = std::make_shared<FakeSystemProxyPlatform>();
        fake->set_setting(std::uint64_t{1}, kServer);
        std::vector<std::string> log;
        std::vector<std::string> app_log;
        // The switch below is given this same guard, which is how it learns that a call is being
        // held and hands its change over instead of writing it.
        const auto guard = std::make_shared<DirectRouteGuard>(
            fake, [&](std::string_view line) { log.emplace_back(line); }, GuardJournalFiles{journal, {}});
        SystemProxySwitch proxy_switch(
            fake, [&](std::string_view line) { app_log.emplace_back(line); }, guard);
        {
            OverlappingCalls calls(*guard, 2);
            // Forgets the switching off, so that any step recorded by the switch itself would
            // stand alone in the list.
            fake->clear_calls();

            c.act(proxy_switch);

            EXPECT_THAT(fake->calls(), IsEmpty());
            const auto kept = read_journal(journal);
            // If this ends the test early, the destructor of calls still lets both threads finish
            // and joins them.
            ASSERT_TRUE(kept.has_value());
            EXPECT_EQ(kept->saved, c.after);
            // In the third case two switches were made, and this is the line of the second one.
            EXPECT_EQ(log.back(), c.line);
            // One call is still inside, so even the new setting must wait and the registry stays
            // switched off.
            calls.end(1);
            EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
            EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string()));
        }
        // Leaving the block ended call 0, the last one. What is put back is the user's later
        // choice, not the setting read when the first call began.
        EXPECT_EQ(fake->value("ProxyEnable"), c.after.enable);
        EXPECT_EQ(fake->value("ProxyServer"), c.after.server);
        EXPECT_EQ(log.front(), kDisabling);
        EXPECT_EQ(log.back(), kRestoring);
        EXPECT_EQ(std::count(log.begin(), log.end(), kDisabling), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), kRestoring), 1);
        // The deferral is reported in the guard's log; the switch's own log stays empty, since it
        // wrote nothing itself.
        EXPECT_THAT(app_log, IsEmpty());
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

TEST_F(DirectRouteGuardTest, NestedHoldsOnlyCountAndTheJournalIsWrittenOnce) {
    switched_on();
    // A hold taken directly keeps the proxy off until it is released, without a callable to run.
    DirectRouteHold outer = guard->hold();
    EXPECT_TRUE(outer);
    ASSERT_TRUE(std::filesystem::exists(journal));
    // Gone now: a nested hold that wrote its own would bring it back.
    std::filesystem::remove(journal);

    guard->run([&] {
        // The third hold at once: outer, the one of run, and this one. Both inner ones end before
        // outer, and neither may restore.
        DirectRouteHold inner = guard->hold();
        EXPECT_FALSE(std::filesystem::exists(journal));
    });
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_THAT(fake->calls(), ElementsAreArray(concat({kReadCalls, apply_calls(0, "")})));

    // A hold moves, and keeps the guard alive after its last other owner.
    DirectRouteHold moved = std::move(outer);
    EXPECT_FALSE(outer);  // NOLINT(bugprone-use-after-move): a moved-from hold is empty
    // Gives up the fixture's own share. From here on the guard lives through the moved hold alone.
    guard.reset();
    // Releasing an empty hold must not count, or the proxy would be switched back on while moved
    // still holds it.
    outer.release();
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    moved.release();
    // A second release does nothing; the steps compared below contain a single restore.
    moved.release();

    // The journal was deleted further up, so the setting put back comes from the guard's memory.
    // The file serves only a later start.
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
    EXPECT_THAT(fake->calls(),
                ElementsAreArray(concat({kReadCalls, apply_calls(0, ""), apply_calls(1, kServer)})));
    EXPECT_THAT(client_log, ElementsAre(kDisabling, kRestoring));
}

TEST_F(DirectRouteGuardTest, AHoldThatRunsUnguardedLetsTheSwitchWriteAtOnce) {
    // The call runs unguarded, as there is no saved setting to put back. A switch deferred in that
    // state would have no restore to carry it out.
    fake->fail_open(KeyAccess::Read, "access denied");
    SystemProxySwitch proxy_switch(
        fake, [](std::string_view) {}, guard);

    guard->run([&] { proxy_switch.set_system_proxy("192.0.2.9", 8080); });

    // The fake starts without values, so this 1 can only come from the switch.
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string("http=192.0.2.9:8080;https=192.0.2.9:8080")));
    EXPECT_THAT(client_log, ElementsAre("Read system proxy failed, call API directly: access denied"));
}

// Calls and switches on several threads at once: the registry is never
// written by two of them together, and the switch made last is what stays.
TEST_F(DirectRouteGuardTest, CallsAndSwitchesFromManyThreadsNeverWriteAtOnce) {
    switched_on();
    std::atomic<int> overlaps{0};
    // Runs on whichever thread makes the step, hence the atomic counter. Two applies running
    // together would show as an open_key while another key is still open.
    fake->set_call_hook([&](const std::string& call) {
        // Recorded before the key is added: no other key may be open.
        if (call.starts_with("open_key") && fake->open_key_count() != 0) ++overlaps;
    });
    SystemProxySwitch proxy_switch(
        fake, [](std::string_view) {}, guard);
    constexpr int kRounds = 100;
    std::vector<std::thread> threads;
    threads.reserve(4);
    // Three threads make calls and a fourth switches. The log callback takes no lock of its own,
    // so the test also relies on the guard calling it from one thread at a time.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) guard->run([] {});
        });
    }
    threads.emplace_back([&] {
        for (int i = 1; i <= kRounds; ++i) {
            proxy_switch.set_system_proxy("192.0.2.1", i);
            // The last round leaves out the clearing, so the final switch is the one with port
            // 100. It must survive whether it was written at once or deferred to the end of a
            // call.
            if (i < kRounds) proxy_switch.clear_system_proxy();
        }
    });
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(fake->open_key_count(), 0u);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string("http=192.0.2.1:100;https=192.0.2.1:100")));
    // Overlapping calls share one round, so the number of rounds differs from run to run. Only the
    // balance is certain: each switching off has its restore.
    EXPECT_EQ(std::count(client_log.begin(), client_log.end(), kDisabling),
              std::count(client_log.begin(), client_log.end(), kRestoring));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// This process under an earlier start: the same id handed out again after
// the writer ended.
ProcessIdentity ended_process() {
    // Only the start differs, so a check of the process id alone would take this writer for one
    // that still runs.
    ProcessIdentity ended = current_process();
    ++ended.started;
    return ended;
}

// What a program killed during a guarded call leaves behind: the journal and
// the registry as they were inside the call.
class InterruptedCallTest : public DirectRouteGuardTest {
protected:
    // inside: what the program did during the call before it was killed.
    void leave_interrupted_call(RegistryValue enable, RegistryValue server,
                                const ProcessIdentity& writer = ended_process(),
                                const std::function<void()>& inside = {}) {
        // Runs a real guarded call and copies the journal and the registry from inside it, rather
        // than writing down by hand what the guard is supposed to leave.
        fake->set_setting(std::move(enable), std::move(server));
        std::optional<GuardJournal> journal_then;
        std::map<std::string, RegistryValue> registry_then;
        guard->run([&] {
            // Comes before the two copies, so that a switch made during the call is already in the
            // journal that is copied.
            if (inside) inside();
            journal_then = read_journal(journal);
            registry_then = fake->values();
        });
        // Leaves only this helper when it fails; the test that called it goes on.
        ASSERT_TRUE(journal_then.has_value());
        EXPECT_EQ(journal_then->writer, current_process());
        // By now the call has ended normally, so the setting is restored and the journal removed.
        // Writing both back gives the state at the moment of the kill, with the writer the test
        // asks for.
        testing::write_file(journal, journal_text(journal_then->saved, writer));
        for (const auto& [name, value] : registry_then) fake->set_value(name, value);
        // Drops the traces of the prepared call, so that the tests see only what the repair does
        // and logs.
        fake->clear_calls();
        client_log.clear();
    }
};

TEST_F(InterruptedCallTest, AtStartTheSavedValuesArePutBackWhenTheRegistryStillHoldsWhatTheGuardWrote) {
    leave_interrupted_call(std::uint64_t{1}, kServer);

    guard->recover_interrupted_call();

    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
    // The registry is read first, to compare it with what the guard writes, and only then is the
    // saved setting applied. There is no switching off, as no call follows.
    EXPECT_THAT(fake->calls(), ElementsAreArray(concat({kReadCalls, apply_calls(1, kServer)})));
    EXPECT_THAT(client_log, ElementsAre("Restoring system proxy left switched off by an interrupted API call."));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(InterruptedCallTest, AProgramKilledAfterASwitchWhileHeldIsRepairedToThatSwitch) {
    const std::string used = "http=192.0.2.9:8080;https=192.0.2.9:8080";
    SystemProxySwitch proxy_switch(
        fake, [](std::string_view) {}, guard);
    // The user had the proxy off and switched it on during the call. The journal then holds the
    // new setting, 1 with the new server, and no longer the 0 read at the beginning.
    leave_interrupted_call(std::uint64_t{0}, kServer, ended_process(),
                           [&] { proxy_switch.set_system_proxy("192.0.2.9", 8080); });
    // Killed inside the call: the registry holds what the guard wrote.
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string()));

    guard->recover_interrupted_call();

    // The repair goes by the journal, so a choice made just before the kill is not lost.
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(used));
    EXPECT_THAT(client_log, ElementsAre("Restoring system proxy left switched off by an interrupted API call."));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(InterruptedCallTest, InEveryOtherCaseTheJournalIsDroppedAndTheRegistryLeftAlone) {
    struct Case {
        const char* why;
        std::function<void(FakeSystemProxyPlatform&, const std::filesystem::path&)> change;
    };
    // The first four cases leave a registry that no longer equals the number 0 with the empty
    // text, so somebody has changed it since and it is theirs. The text "0" counts as a change,
    // because the type is compared too. In the others the comparison cannot be made or there is no
    // usable journal.
    const Case cases[] = {
        {"user switched the proxy on since",
         [](auto& fake, auto&) { fake.set_value("ProxyEnable", std::uint64_t{1}); }},
        {"user set another server since",
         [](auto& fake, auto&) { fake.set_value("ProxyServer", std::string("http=1.1.1.1:1;https=1.1.1.1:1")); }},
        {"ProxyEnable deleted since", [](auto& fake, auto&) { fake.remove_value("ProxyEnable"); }},
        {"ProxyEnable stored as text \"0\"",
         [](auto& fake, auto&) { fake.set_value("ProxyEnable", std::string("0")); }},
        {"registry unreadable", [](auto& fake, auto&) { fake.fail_open(KeyAccess::Read, "access denied"); }},
        {"not Windows", [](auto& fake, auto&) { fake.set_windows(false); }},
        {"journal damaged",
         [](auto&, auto& journal) { testing::write_file(journal, "{\"version\": 1, \"Proxy"); }},
        {"journal of another shape", [](auto&, auto& journal) { testing::write_file(journal, "[1, 2]"); }},
    };
    for (const auto& c : cases) {
        // Replaces the fixture's own fake and guard, because leave_interrupted_call works on these
        // members and a failure set by one case must not reach the next.
        fake = std::make_shared<FakeSystemProxyPlatform>();
        guard = std::make_shared<DirectRouteGuard>(
            fake, [this](std::string_view line) { client_log.emplace_back(line); },
            GuardJournalFiles{journal, {}});
        leave_interrupted_call(std::uint64_t{1}, kServer);
        c.change(*fake, journal);
        // Taken after the change, so the comparison shows what the repair did and not what the
        // case arranged.
        const auto before = fake->values();

        guard->recover_interrupted_call();

        EXPECT_EQ(fake->values(), before) << c.why;
        // Only writes and notifications are ruled out. How far the reading gets differs from case
        // to case.
        for (const auto& call : fake->calls()) {
            EXPECT_FALSE(call.starts_with("set_") || call.starts_with("InternetSetOptionW"))
                << c.why << ": " << call;
        }
        EXPECT_THAT(client_log, IsEmpty()) << c.why;
        // The journal goes even when the registry could not be read. Kept, it could overwrite a
        // setting the user makes later.
        EXPECT_FALSE(std::filesystem::exists(journal)) << c.why;
        EXPECT_EQ(fake->open_key_count(), 0u) << c.why;
    }
}

TEST_F(InterruptedCallTest, AJournalOfACallStillRunningInAnotherCopyIsLeftAlone) {
    // The writer still runs: this test process stands for that other copy.
    leave_interrupted_call(std::uint64_t{1}, kServer, current_process());
    const std::string journal_text_then = testing::read_file(journal);
    const auto before = fake->values();

    guard->recover_interrupted_call();

    EXPECT_EQ(fake->values(), before);
    // The writer is checked before the registry: as long as it runs, the repair does not even read
    // the setting, and that copy will restore it itself.
    EXPECT_THAT(fake->calls(), IsEmpty());
    EXPECT_THAT(client_log, IsEmpty());
    EXPECT_EQ(testing::read_file(journal), journal_text_then);
}

TEST_F(InterruptedCallTest, AJournalOfTheFirstFormatWithoutAWriterIsStillPutBack) {
    leave_interrupted_call(std::uint64_t{1}, kServer);
    // Only the journal is replaced. The registry still holds 0 and the empty text from the
    // prepared call, which the repair requires. Without a writer to look up, the call is taken as
    // ended.
    testing::write_file(
        journal, R"({"version": 1, "ProxyEnable": {"number": 1}, "ProxyServer": {"text": ")" + kServer + R"("}})");

    guard->recover_interrupted_call();

    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(DirectRouteGuardTest, ACallNeverOverwritesTheJournalOfACallRunningInAnotherCopy) {
    // The other copy is inside its call: the registry holds what it wrote,
    // its journal holds the user's setting.
    const auto other = testing::another_running_process();
    // The journal needs a writer that really runs, and not this process, or the guard would not
    // take it for another copy's.
    ASSERT_TRUE(other.has_value());
    testing::write_file(journal, journal_text({std::uint64_t{1}, kServer}, *other));
    const std::string other_journal = testing::read_file(journal);
    // What the other copy wrote when it switched off. Read naively, it would look like a user who
    // has no proxy.
    fake->set_setting(std::uint64_t{0}, std::string());

    guard->run([] {});

    // The other copy still needs its journal should it be killed, so it must be the same byte for
    // byte and not merely present.
    EXPECT_EQ(testing::read_file(journal), other_journal);
    EXPECT_THAT(
        client_log,
        ElementsAre(kDisabling,
                    "System proxy journal of a running copy (process " + std::to_string(other->id) +
                        ") kept; this call keeps none and restores the setting saved there (non-critical).",
                    kRestoring));
    // Whichever of the two calls ends last, the user's setting is what stays.
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    // The registry matched what a guard writes, so this call took its saved setting from the other
    // copy's journal. Restoring the 0 it had read would leave the proxy off for good if this call
    // ended last.
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
}

TEST_F(DirectRouteGuardTest, ASettingChangedSinceTheOtherCopysCallBeganIsThisCallsOwn) {
    const auto other = testing::another_running_process();
    ASSERT_TRUE(other.has_value());
    testing::write_file(journal, journal_text({std::uint64_t{1}, kServer}, *other));
    // The user switched a proxy on while the other copy's call ran.
    const std::string mine = "http=10.9.9.9:80;https=10.9.9.9:80";
    // No longer 0 and the empty text, so the other journal does not describe this setting, and
    // what was read is what has to be put back.
    fake->set_setting(std::uint64_t{1}, mine);

    guard->run([] {});

    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(mine));
    // The line lacks the part about restoring the setting saved there, which tells the two cases
    // apart in the log.
    EXPECT_EQ(client_log.at(1), "System proxy journal of a running copy (process " + std::to_string(other->id) +
                                    ") kept; this call keeps none (non-critical).");
}

TEST_F(DirectRouteGuardTest, AProgramFolderThatCannotBeWrittenPutsTheJournalInThePerUserFolder) {
    switched_on();
    // A program folder that cannot hold files (a test run as an
    // administrator can write into any folder, so a missing one stands in).
    const GuardJournalFiles files{dir.file("read-only-program-folder") / "korvane_proxy_restore.json",
                                  dir.user_state_dir_path() / "korvane_proxy_restore.json"};
    DirectRouteGuard fallback(
        fake, [&](std::string_view line) { client_log.emplace_back(line); }, files);
    // Both places are read during the call, because the journal is gone from either once run
    // returns.
    std::optional<GuardJournal> beside_during, per_user_during;

    fallback.run([&] {
        beside_during = read_journal(files.beside_program);
        per_user_during = read_journal(files.per_user);
    });

    EXPECT_FALSE(beside_during.has_value());
    // The per-user folder was only named and never created by the test, so a journal found there
    // shows that the guard made the folder itself.
    ASSERT_TRUE(per_user_during.has_value());
    EXPECT_EQ(per_user_during->saved, (SavedProxySetting{std::uint64_t{1}, kServer}));
    EXPECT_FALSE(std::filesystem::exists(files.per_user));
    // Nothing to report: the journal was kept, only elsewhere.
    EXPECT_THAT(client_log, ElementsAre(kDisabling, kRestoring));
}

TEST_F(InterruptedCallTest, TheStartUpRepairLooksInBothPlaces) {
    const GuardJournalFiles files{journal, dir.user_state_dir_path() / "korvane_proxy_restore.json"};
    // Needed for the rename below, which does not create folders.
    std::filesystem::create_directories(files.per_user.parent_path());
    leave_interrupted_call(std::uint64_t{1}, kServer);
    // Moves the journal away from beside the program, so the repair can find it only in the second
    // place.
    std::filesystem::rename(journal, files.per_user);
    // A new guard on the same registry, as after a restart: it has no saved setting in memory and
    // must take it from the file.
    DirectRouteGuard at_start(
        fake, [&](std::string_view line) { client_log.emplace_back(line); }, files);

    at_start.recover_interrupted_call();

    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
    EXPECT_THAT(client_log, ElementsAre("Restoring system proxy left switched off by an interrupted API call."));
    EXPECT_FALSE(std::filesystem::exists(files.per_user));
}

TEST_F(InterruptedCallTest, WithoutAJournalNothingIsTouched) {
    // The proxy is on, yet without a journal the repair has no reason to look at the registry, so
    // not even a read is recorded.
    switched_on();
    guard->recover_interrupted_call();
    EXPECT_THAT(fake->calls(), IsEmpty());
    EXPECT_THAT(client_log, IsEmpty());
}

TEST(GuardJournal, KeepsValuesOfEveryTypeAndRefusesOtherTexts) {
    // Values likely to be damaged on the way through text: the largest 64-bit number, quotes, a
    // line break, letters outside ASCII, blanks at both ends, and raw values with and without
    // bytes.
    const SavedProxySetting settings[] = {
        {std::uint64_t{1}, std::string("http=10.0.0.5:3128;https=10.0.0.5:3128")},
        {std::uint64_t{18446744073709551615u}, std::string("Đài \"proxy\"\n")},
        {std::string(" 1 "), RawRegistryValue{7, {0x61, 0, 0, 0, 0xff, 0x10}}},
        {RawRegistryValue{0, {}}, std::uint64_t{0}},
    };
    const ProcessIdentity writer{4242, 133497504000000000u};
    for (const auto& saved : settings) {
        // Written and parsed again, each setting must come back equal, including its type and the
        // writer.
        EXPECT_EQ(parse_journal(journal_text(saved, writer)), (GuardJournal{saved, writer}))
            << journal_text(saved, writer);
    }
    // The first format named no writer.
    EXPECT_EQ(parse_journal(R"({"version": 1, "ProxyEnable": {"number": 1}, "ProxyServer": {"text": "x"}})"),
              (GuardJournal{{std::uint64_t{1}, std::string("x")}, std::nullopt}));

    // Each text breaks one rule: a known version, a complete writer in version 2, whole numbers
    // that are not negative, a text as server, bytes as pairs of hex digits, a registry type that
    // fits 32 bits, one kind for each value, both values present and no extra key.
    const char* not_journals[] = {
        "",
        "{}",
        "null",
        R"({"version": 3, "ProxyEnable": {"number": 1}, "ProxyServer": {"text": ""}})",
        R"({"version": 2, "ProxyEnable": {"number": 1}, "ProxyServer": {"text": ""}})",
        R"({"version": 2, "ProxyEnable": {"number": 1}, "ProxyServer": {"text": ""}, "writer": {"process_id": -1, "started": 1}})",
        R"({"version": 2, "ProxyEnable": {"number": 1}, "ProxyServer": {"text": ""}, "writer": {"process_id": 1}})",
        R"({"version": 1, "ProxyEnable": {"number": -1}, "ProxyServer": {"text": ""}})",
        R"({"version": 1, "ProxyEnable": {"number": 1.5}, "ProxyServer": {"text": ""}})",
        R"({"version": 1, "ProxyEnable": {"number": 1}, "ProxyServer": {"text": 5}})",
        R"({"version": 1, "ProxyEnable": {"type": 3, "bytes": "abc"}, "ProxyServer": {"text": ""}})",
        R"({"version": 1, "ProxyEnable": {"type": 3, "bytes": "zz"}, "ProxyServer": {"text": ""}})",
        R"({"version": 1, "ProxyEnable": {"type": 4294967296, "bytes": ""}, "ProxyServer": {"text": ""}})",
        R"({"version": 1, "ProxyEnable": {"number": 1, "text": ""}, "ProxyServer": {"text": ""}})",
        R"({"version": 1, "ProxyEnable": {"number": 1}})",
        R"({"version": 1, "ProxyEnable": {"number": 1}, "ProxyServer": {"text": ""}, "extra": 1})",
    };
    // Refused means an empty result, not an exception, so a damaged file cannot stop the start-up
    // repair.
    for (const char* text : not_journals) EXPECT_EQ(parse_journal(text), std::nullopt) << text;
}

}  // namespace
}  // namespace korvane
