// The demo service as a program: it must end by itself, cleanly, on Ctrl-C
// and when the process it watches (the start script) is gone, so that no
// service outlives the client it was started with.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/korvane_client.h"
#include "tests/support/temp_program_dir.h"
#include "tools/demo_service/demo_service.h"

namespace korvane::demo {
namespace {

using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> arguments) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status of pid once it has ended, or nullopt when it is still
// running after a generous bound (so a hang fails instead of blocking).
std::optional<int> wait_for_exit(pid_t pid) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// Starts the program and waits for its URL file; "" when it never came.
std::string start_service(pid_t& pid, const std::filesystem::path& url_file, std::vector<std::string> extra) {
    std::vector<std::string> arguments = {KORVANE_DEMO_SERVICE_PROGRAM, "--url-file", url_file.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    pid = spawn(arguments);
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
        if (std::filesystem::exists(url_file)) {
            std::string url = testing::read_file(url_file);
            while (!url.empty() && url.back() == '\n') url.pop_back();
            return url;
        }
        std::this_thread::sleep_for(20ms);
    }
    return "";
}

std::size_t listed_count(const testing::TempProgramDir& dir, const std::string& url) {
    korvane_client::KorvaneClient client(url, std::string(kDemoToken), nullptr, std::nullopt,
                                         dir.file("korvane_config.json"));
    return client.list_proxies().size();
}

TEST(DemoServiceProgram, StopsCleanlyOnInterrupt) {
    testing::TempProgramDir dir;
    pid_t service = 0;
    const std::string url = start_service(service, dir.file("url"), {"--size", "50"});
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(listed_count(dir, url), 50u);

    ::kill(service, SIGINT);
    const auto status = wait_for_exit(service);
    ASSERT_TRUE(status.has_value()) << "still running after SIGINT";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_FALSE(std::filesystem::exists(dir.file("url")));
}

TEST(DemoServiceProgram, StopsWhenTheWatchedProcessEnds) {
    testing::TempProgramDir dir;
    const pid_t client = spawn({"/bin/sleep", "600"});
    pid_t service = 0;
    const std::string url = start_service(service, dir.file("url"), {"--watch-pid", std::to_string(client)});
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(listed_count(dir, url), 12u);

    ::kill(client, SIGTERM);
    ::waitpid(client, nullptr, 0);
    const auto status = wait_for_exit(service);
    ASSERT_TRUE(status.has_value()) << "still running after the watched process ended";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(DemoServiceProgram, RefusesUnknownOptions) {
    const pid_t service = spawn({KORVANE_DEMO_SERVICE_PROGRAM, "--colour", "blue"});
    const auto status = wait_for_exit(service);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
}

}  // namespace
}  // namespace korvane::demo
