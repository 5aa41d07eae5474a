// The demo service as a program: it must end by itself, cleanly, on Ctrl-C
// and when the process it watches (the start script) is gone, so that no
// service outlives the client it was started with; it points the demo copy's
// settings at itself without losing what was saved there.
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX kill and sigaction
#include <sys/stat.h>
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

// out and err, when given, take the program's standard output and error.
pid_t spawn(std::vector<std::string> arguments, const std::filesystem::path& out = {},
            const std::filesystem::path& err = {}) {
    // From here two processes run. The child stays inside the if block, which ends in execv or
    // _exit, so it never returns into the test code.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // An empty path leaves the stream as inherited. Otherwise the file takes the stream's
        // place, and the spare descriptor is closed so that the program does not inherit it.
        const auto redirect = [](const std::filesystem::path& file, int stream) {
            if (file.empty()) return;
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // _exit skips the exit handlers and buffered output that the child copied from the
            // test process. The codes 126 and 127 differ from the 0 and 2 that the tests expect of
            // the program.
            if (fd < 0) ::_exit(126);
            ::dup2(fd, stream);
            ::close(fd);
        };
        redirect(out, STDOUT_FILENO);
        redirect(err, STDERR_FILENO);
        // execv wants writable char pointers ending in a null pointer. They point into the strings
        // of arguments, which is this function's own copy and is not changed after this.
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Reached by the parent alone. The caller has to collect the child with waitpid, as
    // wait_for_exit does.
    return pid;
}

// The exit status of pid once it has ended, or nullopt when it is still
// running after a generous bound (so a hang fails instead of blocking).
std::optional<int> wait_for_exit(pid_t pid) {
    // A steady clock, so that setting the system time cannot shorten or stretch the bound.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child is still running, which lets the loop
        // look at the deadline. The value returned is the raw wait status, to be read with
        // WIFEXITED and WEXITSTATUS.
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been killed and collected by now, so a hang leaves no process behind.
    return std::nullopt;
}

// Starts the program and waits for its URL file; "" when it never came.
std::string start_service(pid_t& pid, const std::filesystem::path& url_file, std::vector<std::string> extra) {
    std::vector<std::string> arguments = {KORVANE_DEMO_SERVICE_PROGRAM, "--url-file", url_file.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // Set before the wait, so the caller has the process id even when no URL comes.
    pid = spawn(arguments);
    const auto give_up = std::chrono::steady_clock::now() + 60s;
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
    // The settings path lies in the test's own folder, away from any real settings.
    korvane_client::KorvaneClient client(url, std::string(kDemoToken), nullptr, std::nullopt,
                                         dir.file("korvane_config.json"));
    return client.list_proxies().size();
}

TEST(DemoServiceProgram, StopsCleanlyOnInterrupt) {
    testing::TempProgramDir dir;
    pid_t service = 0;
    const std::string url = start_service(service, dir.file("url"), {"--size", "50"});
    ASSERT_FALSE(url.empty());
    // A full list shows that the service was really answering before it is interrupted.
    EXPECT_EQ(listed_count(dir, url), 50u);

    ::kill(service, SIGINT);
    const auto status = wait_for_exit(service);
    ASSERT_TRUE(status.has_value()) << "still running after SIGINT";
    // A process that SIGINT simply kills ends as well, but then WIFEXITED is false. Exit status 0
    // means that the program handled the signal and left by itself.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // The service has to take its URL file away when it stops.
    EXPECT_FALSE(std::filesystem::exists(dir.file("url")));
}

TEST(DemoServiceProgram, StopsWhenTheWatchedProcessEnds) {
    testing::TempProgramDir dir;
    // A harmless long-running process to be watched; ten minutes is far more than the waits below
    // need.
    const pid_t client = spawn({"/bin/sleep", "600"});
    pid_t service = 0;
    const std::string url = start_service(service, dir.file("url"), {"--watch-pid", std::to_string(client)});
    ASSERT_FALSE(url.empty());
    // Without --size the service lists its 12 sample proxies.
    EXPECT_EQ(listed_count(dir, url), 12u);

    ::kill(client, SIGTERM);
    ::waitpid(client, nullptr, 0);
    // An ended child keeps its process id as a zombie until it is collected, so the waitpid above
    // is what makes the watched process really disappear.
    const auto status = wait_for_exit(service);
    ASSERT_TRUE(status.has_value()) << "still running after the watched process ended";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(DemoServiceProgram, RefusesUnknownOptions) {
    const pid_t service = spawn({KORVANE_DEMO_SERVICE_PROGRAM, "--colour", "blue"});
    const auto status = wait_for_exit(service);
    ASSERT_TRUE(status.has_value());
    // Status 2 is the program's own refusal; 127 would mean that it never started.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
}

TEST(DemoServiceProgram, HelpPrintsTheUsageAlone) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        testing::TempProgramDir dir;
        // The help option comes after a valid --size 5, so it must win over options already read.
        // The two streams go to separate files so that the checks below can tell them apart.
        const pid_t service =
            spawn({KORVANE_DEMO_SERVICE_PROGRAM, "--size", "5", option}, dir.file("out"), dir.file("err"));
        const auto status = wait_for_exit(service);
        ASSERT_TRUE(status.has_value());
        // Ending at all matters here: a program that went on to serve would run into the time
        // limit.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        const std::string out = testing::read_file(dir.file("out"));
        EXPECT_TRUE(out.starts_with("usage: korvane_demo_service [--size N]")) << out;
        EXPECT_NE(out.find("--config PATH"), std::string::npos) << out;
        EXPECT_EQ(testing::read_file(dir.file("err")), "");
    }
}

// Starts the service with --config on the demo copy's settings file, stops
// it, and gives the URL it served on.
std::string serve_with_config(const std::filesystem::path& url_file, const std::filesystem::path& config) {
    pid_t service = 0;
    // Returns once the URL file has appeared, so the interrupt reaches a service that has already
    // started.
    std::string url = start_service(service, url_file, {"--config", config.string()});
    ::kill(service, SIGINT);
    const auto status = wait_for_exit(service);
    // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. Callers read
    // the settings after this wait, when the process has ended and can no longer write them.
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    return url;
}

std::string config_text(const std::string& api_base, const std::string& token, const std::string& order_id,
                        const std::string& cookie) {
    // The base and token get their quotes here, but order_id and cookie go in as they are, so
    // callers pass JSON: null, bare digits or a string with its own quotes.
    return "{\n  \"api_base\": \"" + api_base + "\",\n  \"api_token\": \"" + token +
           "\",\n  \"order_id\": " + order_id + ",\n  \"cookie\": " + cookie + "\n}";
}

TEST(DemoServiceProgram, ConfigOptionWritesAMissingFileWithTheToken) {
    testing::TempProgramDir dir;
    const auto config = dir.file("demo") / "korvane_config.json";
    // Only the file is missing in this test; its folder is already there.
    std::filesystem::create_directories(config.parent_path());
    const std::string url = serve_with_config(dir.file("url"), config);
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(testing::read_file(config), config_text(url, std::string(kDemoToken), "null", "null"));
    struct stat info {};
    ASSERT_EQ(::stat(config.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode. What remains lets the owner alone read and
    // write the file, which holds the token.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The client's log line of the save lands beside the file it wrote.
    EXPECT_NE(
        testing::read_file(config.parent_path() / "korvane_client.log").find("Saved config: api_base=" + url),
        std::string::npos);
}

TEST(DemoServiceProgram, ConfigOptionKeepsWhatWasSavedAndMovesOnlyTheApiBase) {
    testing::TempProgramDir dir;
    const auto config = dir.file("korvane_config.json");
    // The order id has 30 digits, too many for 64 bits, and the cookie holds a non-ASCII letter.
    // Both must come back unchanged, so a rounded number or an escaped letter would show up.
    testing::write_file(config, config_text("http://127.0.0.1:1", "my-own-token", "123456789012345678901234567890",
                                            "\"sid=Việt\""));
    const std::string first = serve_with_config(dir.file("url"), config);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(testing::read_file(config),
              config_text(first, "my-own-token", "123456789012345678901234567890", "\"sid=Việt\""));
    // The file could be read, so no copy of it is set aside.
    EXPECT_FALSE(std::filesystem::exists(dir.file("korvane_config.json.bak")));

    // The next run, on another port, again changes the API base alone.
    const std::string second = serve_with_config(dir.file("url"), config);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(testing::read_file(config),
              config_text(second, "my-own-token", "123456789012345678901234567890", "\"sid=Việt\""));
}

TEST(DemoServiceProgram, ConfigOptionKeepsAnUnreadableFileAsBakAndGivesTheToken) {
    testing::TempProgramDir dir;
    const auto config = dir.file("korvane_config.json");
    // Breaks off after a comma, so it is not complete JSON. The order_id of 7 is not rescued from
    // it: the new file has null there.
    const std::string broken = R"({"api_base": "http://127.0.0.1:1", "order_id": 7,)";
    testing::write_file(config, broken);
    const std::string url = serve_with_config(dir.file("url"), config);
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(testing::read_file(dir.file("korvane_config.json.bak")), broken);
    EXPECT_EQ(testing::read_file(config), config_text(url, std::string(kDemoToken), "null", "null"));
}

}  // namespace
}  // namespace korvane::demo
