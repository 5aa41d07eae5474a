// Handing the system proxy back from the relay: on exit, after a guarded
// service call that was under way, at the next start after a kill, and by
// the watchdog; the user's own changes stay; the journal comes and goes.
#include "system_proxy/system_proxy_handback.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "system_proxy/guard_journal.h"
#include "system_proxy/system_proxy_switch.h"
#include "tests/support/fake_system_proxy_platform.h"
#include "tests/support/running_process.h"
#include "tests/support/temp_program_dir.h"

namespace korvane {
namespace {

using testing::FakeSystemProxyPlatform;

// The user's setting and the relay's differ in text, so a look at ProxyServer tells whose setting
// is in force.
const std::string kUsers = "http=10.0.0.5:3128;https=10.0.0.5:3128";
constexpr int kRelayPort = 18080;
const std::string kRelay = "http=127.0.0.1:18080;https=127.0.0.1:18080";
// A process that ran once and has ended.
constexpr ProcessIdentity kEnded{4000000001, 1};

// Runs the hand-back against a fake registry and journals in a temporary folder. The hand-back,
// the guard and the switch share one fake, so each sees what the others wrote. After each test no
// registry key may be left open.
class HandbackTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(fake->open_key_count(), 0u); }

    // The user's setting, then Use through the relay.
    void take() {
        // The order matters: before_take saves the setting it finds, so after the switch it would
        // find the relay's instead of the user's.
        fake->set_setting(std::uint64_t{1}, kUsers);
        handback->before_take("127.0.0.1", kRelayPort);
        SystemProxySwitch(
            fake, [](std::string_view) {}, guard)
            .set_system_proxy("127.0.0.1", kRelayPort);
    }
    // Shares the fake registry, the journal files and the guard with the first one but none of its
    // memory, as a newly started program would.
    std::shared_ptr<SystemProxyHandback> another_handback() {
        return std::make_shared<SystemProxyHandback>(
            fake, [this](std::string_view line) { log.emplace_back(line); }, files, guard);
    }
    // Writes the journal as another process would have left it. The writer decides whether it
    // counts as left over: kEnded has ended, a running process still owns its relay.
    void write_left_over(const ProcessIdentity& writer, std::optional<RegistryValue> saved = kUsers) {
        write_file_atomically(journal, handback_journal_text({kRelay, std::move(saved), writer}));
    }

    // Declared first, since the paths below are made from it; handback comes last because
    // another_handback() uses the members above it.
    testing::TempProgramDir dir;
    std::filesystem::path journal = dir.file("korvane_relay_restore.json");
    std::filesystem::path guard_journal = dir.file("korvane_proxy_restore.json");
    GuardJournalFiles files{journal, dir.user_state_dir_path() / "korvane_relay_restore.json"};
    std::shared_ptr<FakeSystemProxyPlatform> fake = std::make_shared<FakeSystemProxyPlatform>();
    // Gets the hand-back's lines only: the guard and the switch drop theirs, so a test can compare
    // the whole log.
    std::vector<std::string> log;
    std::shared_ptr<DirectRouteGuard> guard = std::make_shared<DirectRouteGuard>(
        fake, [](std::string_view) {}, GuardJournalFiles{guard_journal, {}});
    std::shared_ptr<SystemProxyHandback> handback = another_handback();
};

TEST_F(HandbackTest, HandsBackTheSettingItFoundSwitchedOff) {
    take();
    ASSERT_EQ(fake->value("ProxyServer"), RegistryValue(kRelay));
    // The journal names the relay's setting, the one to give back and the process that took it,
    // which is what a later start needs to judge and repair it.
    const auto saved = parse_handback_journal(testing::read_file(journal));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (HandbackJournal{kRelay, RegistryValue(kUsers), current_process()}));
    EXPECT_EQ(handback->relay_server(), kRelay);
    // A second take by the same relay keeps what was saved first.
    handback->before_take("127.0.0.1", kRelayPort);
    EXPECT_EQ(parse_handback_journal(testing::read_file(journal))->saved_server, RegistryValue(kUsers));

    fake->clear_calls();
    EXPECT_EQ(handback->hand_back().kind, HandbackResult::Kind::HandedBack);
    // The user's server comes back, but with ProxyEnable 0 although it was 1 before the take. The
    // proxy is off before its server changes, and the two notifications follow once both values
    // are written.
    EXPECT_EQ(fake->write_calls(), (std::vector<std::string>{"open_key(set_value)", "set_dword(ProxyEnable, 0)",
                                                             "set_string(ProxyServer, \"" + kUsers + "\")",
                                                             "InternetSetOptionW(39)", "InternetSetOptionW(37)"}));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_FALSE(handback->relay_server());
    // The first hand-back forgot the relay and removed the journal, so a second one finds nothing
    // and adds no line to the log.
    EXPECT_EQ(handback->hand_back().kind, HandbackResult::Kind::NothingToDo);
    EXPECT_EQ(log, std::vector<std::string>{"System proxy handed back from the relay (" + kRelay + ")."});
}

// The hand-back acts only while the registry still shows the relay's setting switched on. Each
// case changes one part of that, and the journal goes all the same, as there is nothing left to
// give back.
TEST_F(HandbackTest, ASettingChangedSinceIsTheUsersAndStays) {
    struct Case {
        const char* why;
        RegistryValue enable;
        RegistryValue server;
    };
    for (const Case& c :
         {Case{"switched off", std::uint64_t{0}, kRelay},
          Case{"another proxy", std::uint64_t{1}, std::string("http=10.9.9.9:80;https=10.9.9.9:80")},
          Case{"a number there", std::uint64_t{1}, std::uint64_t{5}}}) {
        // Taken afresh for each case, because the hand-back before it ended the last take.
        take();
        fake->set_setting(c.enable, c.server);
        fake->clear_calls();
        EXPECT_EQ(handback->hand_back().kind, HandbackResult::Kind::LeftAlone) << c.why;
        EXPECT_TRUE(fake->write_calls().empty()) << c.why;
        EXPECT_FALSE(std::filesystem::exists(journal)) << c.why;
    }
}

// Without a ProxyServer value to bring back, the hand-back only sets ProxyEnable to 0 and leaves
// the relay's text where it is.
TEST_F(HandbackTest, NoProxyServerBeforeLeavesTheRelaysSwitchedOff) {
    fake->set_value("ProxyEnable", std::uint64_t{0});
    handback->before_take("127.0.0.1", kRelayPort);
    SystemProxySwitch(fake, [](std::string_view) {}).set_system_proxy("127.0.0.1", kRelayPort);
    EXPECT_EQ(handback->hand_back().kind, HandbackResult::Kind::HandedBack);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kRelay));
}

// While a hold lasts, the registry shows the guard's direct route and not the relay. The hand-back
// therefore changes the setting the guard has saved, and the registry gets it when the hold ends.
TEST_F(HandbackTest, DuringAGuardedCallItChangesWhatTheGuardPutsBack) {
    take();
    {
        const DirectRouteHold hold = guard->hold();
        ASSERT_EQ(fake->value("ProxyServer"), RegistryValue(std::string()));
        fake->clear_calls();
        EXPECT_EQ(handback->hand_back().kind, HandbackResult::Kind::HandedBack);
        // A write now would break the direct route of the call under way.
        EXPECT_TRUE(fake->write_calls().empty());
        // Should the program die now, the guard's journal brings back the hand-back.
        EXPECT_EQ(read_journal(guard_journal)->saved, (SavedProxySetting{std::uint64_t{0}, std::string(kUsers)}));
    }
    // The hold has ended and the guard has put back the changed setting: off, with the user's
    // server, not the relay's.
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kUsers));

    // The relay that takes over during a call saves what the call puts back.
    fake->set_setting(std::uint64_t{1}, kUsers);
    {
        const DirectRouteHold hold = guard->hold();
        // The registry shows the guard's empty server at this point. Saving that would lose the
        // user's setting, so kUsers has to come from the guard.
        handback->before_take("127.0.0.1", kRelayPort);
    }
    EXPECT_EQ(parse_handback_journal(testing::read_file(journal))->saved_server, RegistryValue(kUsers));
}

// Repair depends on the journal's writer: once that process has ended its relay is dead and the
// setting is handed back, while a writer that still runs keeps both its setting and its journal.
TEST_F(HandbackTest, TheNextStartRepairsAProgramKilledWhileTheRelayHeldTheProxy) {
    fake->set_setting(std::uint64_t{1}, kRelay);
    write_left_over(kEnded);
    EXPECT_EQ(another_handback()->repair_left_over().kind, HandbackResult::Kind::HandedBack);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kUsers));
    EXPECT_FALSE(std::filesystem::exists(journal));

    // A running copy's relay is its own.
    const auto running = testing::another_running_process();
    ASSERT_TRUE(running);
    fake->set_setting(std::uint64_t{1}, kRelay);
    write_left_over(*running);
    EXPECT_EQ(another_handback()->repair_left_over().kind, HandbackResult::Kind::NothingToDo);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_TRUE(std::filesystem::exists(journal));
}

TEST_F(HandbackTest, AKillDuringAGuardedCallIsRepairedByTheGuardFirstThenHandedBack) {
    // The program died inside a guarded call while the relay held the proxy:
    // the guard's journal holds the relay's setting, the registry the
    // guard's off, the hand-back's journal the user's setting.
    fake->set_setting(std::uint64_t{0}, std::string());
    write_file_atomically(guard_journal,
                          journal_text({std::uint64_t{1}, std::string(kRelay)}, ProcessIdentity{kEnded}));
    write_left_over(kEnded);
    // The guard's journal goes first and puts the relay's setting back, switched on. Only then
    // does the registry match the hand-back's journal, so that kUsers can replace kRelay; the
    // other way round, the empty server would look like a change by the user.
    EXPECT_EQ(another_handback()->repair_left_over().kind, HandbackResult::Kind::HandedBack);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kUsers));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_FALSE(std::filesystem::exists(guard_journal));
}

TEST_F(HandbackTest, TheWatchdogHandsBackForItsProgramWithOrWithoutAJournal) {
    fake->set_setting(std::uint64_t{1}, kRelay);
    write_left_over(kEnded);
    EXPECT_EQ(another_handback()->hand_back_for(kEnded, kRelayPort).kind, HandbackResult::Kind::HandedBack);
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kUsers));
    EXPECT_FALSE(std::filesystem::exists(journal));

    // No journal (it could not be written): switched off, ProxyServer kept.
    fake->set_setting(std::uint64_t{1}, kRelay);
    EXPECT_EQ(another_handback()->hand_back_for(kEnded, kRelayPort).kind, HandbackResult::Kind::HandedBack);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kRelay));
    // Another program's journal is not its to use.
    fake->set_setting(std::uint64_t{1}, kRelay);
    // The id is one higher than kEnded's, so the journal is another program's: "other" must not
    // reach the registry and the file must stay for its owner.
    write_left_over(ProcessIdentity{kEnded.id + 1, 7}, RegistryValue(std::string("other")));
    EXPECT_EQ(another_handback()->hand_back_for(kEnded, kRelayPort).kind, HandbackResult::Kind::HandedBack);
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kRelay));
    EXPECT_TRUE(std::filesystem::exists(journal));
}

// A failed hand-back keeps both the journal and the relay in memory, so that it can be tried
// again.
TEST_F(HandbackTest, FailuresAreSaidAndTheJournalWaits) {
    take();
    fake->fail_open(KeyAccess::SetValue, "access denied");
    const HandbackResult result = handback->hand_back();
    EXPECT_EQ(result, (HandbackResult{HandbackResult::Kind::Failed, "access denied"}));
    EXPECT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(handback->relay_server(), kRelay);

    fake->fail_open(KeyAccess::Read, "no key");
    const auto fresh = another_handback();
    // When the present setting cannot be read there is nothing to save, so the take is refused and
    // no relay is remembered.
    EXPECT_THROW(fresh->before_take("127.0.0.1", kRelayPort + 1), SystemProxyError);
    EXPECT_FALSE(fresh->relay_server());
}

// Off Windows a take throws the fixed message and a hand-back does nothing; neither makes a single
// call to the platform's registry.
TEST_F(HandbackTest, OffWindowsNothingIsTakenOrGivenBack) {
    fake->set_windows(false);
    try {
        handback->before_take("127.0.0.1", kRelayPort);
        FAIL() << "taken off Windows";
    } catch (const SystemProxyError& error) {
        EXPECT_EQ(std::string(error.what()), kOnlyWindowsMessage);
    }
    EXPECT_EQ(handback->hand_back().kind, HandbackResult::Kind::NothingToDo);
    EXPECT_TRUE(fake->calls().empty());
}

// Text made from a journal must read back equal, with a letter outside ASCII and with no saved
// server at all. Text that is no journal gives an empty result and not an exception, so a damaged
// file cannot stop a start.
TEST(HandbackJournalText, ReadsBackAndRefusesWhatIsNoJournal) {
    const HandbackJournal journal{kRelay, RegistryValue(std::string("Nguyễn")), {12, 34}};
    EXPECT_EQ(parse_handback_journal(handback_journal_text(journal)), journal);
    const HandbackJournal none{kRelay, std::nullopt, {1, 2}};
    EXPECT_EQ(parse_handback_journal(handback_journal_text(none)), none);
    for (const char* bad : {"", "{}", "[]", "{\"version\":2}", "not json"}) {
        EXPECT_FALSE(parse_handback_journal(bad)) << bad;
    }
}

}  // namespace
}  // namespace korvane
