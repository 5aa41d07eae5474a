#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "system_proxy/direct_route_guard.h"
#include "system_proxy/system_proxy_switch.h"
#include "tests/support/temp_program_dir.h"

namespace korvane {
namespace {

// Built for a system other than Windows: the switch only ever fails with the
// fixed text and the guard runs its call as it is, without a line.
TEST(NativePlatformOffWindows, SwitchFailsWithTheFixedTextAndTheGuardStaysSilent) {
    testing::TempProgramDir dir;
    const auto platform = make_native_platform();
    EXPECT_FALSE(platform->is_windows());

    std::vector<std::string> log;
    const auto collect = [&](std::string_view line) { log.emplace_back(line); };
    SystemProxySwitch proxy_switch(platform, collect);
    EXPECT_THROW(
        {
            try {
                proxy_switch.set_system_proxy("10.0.0.5", 3128);
            } catch (const SystemProxyError& error) {
                EXPECT_STREQ(error.what(), "Auto System Proxy chỉ hỗ trợ Windows.");
                throw;
            }
        },
        SystemProxyError);
    EXPECT_THROW(proxy_switch.clear_system_proxy(), SystemProxyError);

    const auto journal = dir.file("korvane_proxy_restore.json");
    DirectRouteGuard guard(platform, collect, {journal, {}});
    EXPECT_EQ(guard.run([] { return 7; }), 7);
    EXPECT_THAT(log, ::testing::IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace korvane
