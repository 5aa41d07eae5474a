// The watchdog: its command line, what it does once its program has ended
// (against the in-memory "Windows"), and the real program beside a real
// parent that is killed, or that releases it. On Windows (under Wine) the
// parent holds the real registry through a real relay, and the kill is
// repaired there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/atomic_file.h"
#include "common/log_file.h"
#include "common/path_text.h"
#include "common/program_dir.h"
#include "relay/relay.h"
#include "relay/watchdog.h"
#include "system_proxy/guard_journal.h"
#include "system_proxy/system_proxy_handback.h"
#include "system_proxy/system_proxy_state.h"
#include "tests/relay/watchdog_test_support.h"
#include "tests/support/fake_system_proxy_platform.h"
#include "tests/support/temp_program_dir.h"
#include "watchdog_core.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeSystemProxyPlatform;

const std::string kUsers = "http=10.0.0.5:3128;https=10.0.0.5:3128";

TEST(WatchdogCommandLine, ReadsBackWhatTheLauncherWrites) {
    const testing::TempProgramDir dir;
    WatchdogArguments arguments{4242,
                                99,
                                18080,
                                3,
                                {dir.file("korvane_relay_restore.json"), dir.file("per-user/r.json")},
                                {dir.file("korvane_proxy_restore.json"), {}},
                                dir.file("korvane_pc.log")};
    const auto parsed = parse_watchdog_command_line(watchdog_command_line(arguments));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->parent_id, 4242u);
    EXPECT_EQ(parsed->parent_started, 99u);
    EXPECT_EQ(parsed->relay_port, 18080);
    EXPECT_EQ(parsed->released, 3u);
    EXPECT_EQ(parsed->handback_journal.beside_program, arguments.handback_journal.beside_program);
    EXPECT_EQ(parsed->handback_journal.per_user, arguments.handback_journal.per_user);
    EXPECT_EQ(parsed->guard_journal.beside_program, arguments.guard_journal.beside_program);
    EXPECT_TRUE(parsed->guard_journal.per_user.empty());
    EXPECT_EQ(parsed->log_file, arguments.log_file);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{},
          {"--parent", "1:2", "--relay-port", "80"},
          {"--parent", "12", "--relay-port", "80", "--released", "3"},
          {"--parent", "1:2", "--relay-port", "0", "--released", "3"},
          {"--parent", "1:2", "--relay-port", "80", "--released", "3", "--other", "x"},
          {"--parent", "1:2", "--relay-port", "80", "--released"}}) {
        EXPECT_FALSE(parse_watchdog_command_line(bad));
    }
}

TEST(WatchdogHandBack, RepairsTheGuardsCallFirstThenHandsBack) {
    // The program was killed in a guarded call while the relay held the proxy.
    const testing::TempProgramDir dir;
    auto fake = std::make_shared<FakeSystemProxyPlatform>();
    const std::string relay = "http=127.0.0.1:18080;https=127.0.0.1:18080";
    const ProcessIdentity ended{4000000001, 1};
    WatchdogArguments arguments{ended.id,
                                ended.started,
                                18080,
                                0,
                                {dir.file("korvane_relay_restore.json"), {}},
                                {dir.file("korvane_proxy_restore.json"), {}},
                                dir.file("korvane_pc.log")};
    fake->set_setting(std::uint64_t{0}, std::string());
    write_file_atomically(arguments.guard_journal.beside_program, journal_text({std::uint64_t{1}, relay}, ended));
    write_file_atomically(arguments.handback_journal.beside_program,
                          handback_journal_text({relay, RegistryValue(kUsers), ended}));
    EXPECT_EQ(watchdog_hand_back(arguments, fake).kind, HandbackResult::Kind::HandedBack);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kUsers));
    EXPECT_NE(testing::read_file(arguments.log_file).find("[WATCHDOG] System proxy handed back from the relay"),
              std::string::npos);
}

class WatchdogProgram : public ::testing::Test {
protected:
    testing::TempProgramDir dir;
    std::filesystem::path log = dir.file("korvane_pc.log");
};

TEST_F(WatchdogProgram, EndsUntouchedWhenReleased) {
    auto watchdog = Watchdog::start(testing::watchdog_options(dir, 18080));
    EXPECT_FALSE(watchdog->wait_for_exit(0ms));
    watchdog->release();
    EXPECT_EQ(watchdog->wait_for_exit(60s), 0);
    EXPECT_EQ(testing::read_file(log), "");
}

TEST_F(WatchdogProgram, HandsBackWhenItsProgramIsKilled) {
    const testing::WatchdogParent parent(dir, false);
    [[maybe_unused]] const auto killed = parent.kill();
    // Waited for as events (the registry switched off, the watchdog's
    // lines, its end), with hang guards; the time is shown, never judged.
#ifdef _WIN32
    ASSERT_TRUE(testing::wait_for([] { return testing::registry_enable() == 0; }));
    const auto repaired = std::chrono::steady_clock::now() - killed;
    std::printf("ProxyEnable 0 after %lld ms from the kill\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(repaired).count()));
    EXPECT_EQ(testing::registry_server(), kUsers);
    const std::string line = "[WATCHDOG] System proxy handed back from the relay";
#else
    const std::string line = "[WATCHDOG] The program ended without handing the system proxy back.";
#endif
    EXPECT_TRUE(testing::wait_for([&] { return testing::read_file(log).find(line) != std::string::npos; }));
    EXPECT_TRUE(parent.watchdog_ended());
    EXPECT_FALSE(std::filesystem::exists(dir.file("korvane_relay_restore.json")));
}

TEST_F(WatchdogProgram, ReleasedBeforeTheKillItTouchesNothing) {
    const testing::WatchdogParent parent(dir, true);
    parent.kill();
    EXPECT_TRUE(parent.watchdog_ended());
    EXPECT_EQ(testing::read_file(log), "");
#ifdef _WIN32
    // The parent released without handing back: the registry is as it left it.
    EXPECT_EQ(testing::registry_enable(), 1u);
#endif
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
    if (const int role = korvane::testing::run_watchdog_parent_role(argc, argv); role >= 0) return role;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
