// The direct connection check on this platform's sockets (Winsock under
// Wine): a real listening port, a refused one, names resolved first.
#include "checks/direct_check.h"

#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/call_stopped.h"
#include "tests/checks/check_test_support.h"
#include "tests/client/client_test_support.h"
#include "tools/local_service/local_service.h"

namespace korvane_pc {
namespace {

using korvane::local_service::LocalService;
using korvane::testing::RefusingPort;
using namespace std::chrono_literals;

// The failure's text, or "connected" when the check succeeded.
std::string outcome(const std::string& host, std::int64_t port) {
    try {
        check_tcp_connect(host, port, 5s);
        return "connected";
    } catch (const DirectCheckError& error) {
        return error.what();
    }
}

TEST(DirectCheck, ConnectsToAListeningPortByAddressOrName) {
    const LocalService listening;
    EXPECT_EQ(outcome("127.0.0.1", listening.port()), "connected");
    // localhost may resolve to ::1 first, where nothing listens: the next
    // address is tried.
    EXPECT_EQ(outcome("localhost", listening.port()), "connected");
}

TEST(DirectCheck, EachFailureSaysWhy) {
    const RefusingPort refusing;
    const struct {
        const char* why;
        std::string host;
        std::int64_t port;
        const char* text;  // a part of the failure's text
    } cases[] = {
        {"refused", "127.0.0.1", refusing.port(), "refused"},
        {"port above the range", "127.0.0.1", 65536, "port phải từ 0 đến 65535"},
        {"negative port", "127.0.0.1", -1, "port phải từ 0 đến 65535"},
        {"NUL in the name", std::string("127.0.0.1\0evil", 14), 80, "NUL"},
        {"no name at all", "", 80, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string text = outcome(c.host, c.port);
        EXPECT_NE(text, "connected");
        EXPECT_FALSE(text.empty());
        EXPECT_THAT(text, ::testing::HasSubstr(c.text));
    }
}

TEST(DirectCheck, AStopFromAnotherThreadEndsAHangingCheck) {
    const korvane::testing::HangingPort hanging;
    for (const bool stop_first : {true, false}) {
        SCOPED_TRACE(stop_first ? "stopped before it starts" : "stopped while it waits");
        DirectCheckStop stop;
        if (stop_first) stop.stop();
        bool stopped = false;
        // Far longer than any test runs: only the stop can end it.
        std::thread check([&] {
            try {
                check_tcp_connect("127.0.0.1", hanging.port(), 1h, stop);
            } catch (const korvane_client::CallStopped&) {
                stopped = true;
            } catch (const DirectCheckError&) {
            }
        });
        if (!stop_first) stop.stop();
        check.join();
        EXPECT_TRUE(stopped);
    }
}

}  // namespace
}  // namespace korvane_pc
