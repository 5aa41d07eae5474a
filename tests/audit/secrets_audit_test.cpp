// The secrets audit: one whole session through the real window (run as a
// child process so that its standard output and standard error are really
// captured), then every byte of both logs and both streams is searched.
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX kill and sigaction
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "list_formats/copy_text.h"
#include "tests/audit/audit_secrets.h"
#include "tests/support/local_proxies.h"
#include "tests/support/temp_program_dir.h"

extern char** environ;

namespace {

using korvane::testing::read_file;
using korvane::testing::TempProgramDir;

struct Stream {
    std::string name;
    std::string bytes;
};

// Runs the driver on the program folder with both streams sent to files;
// gives its exit status, or -1 when it had to be killed after the limit.
int run_driver(const std::filesystem::path& folder, const std::filesystem::path& out,
               const std::filesystem::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string driver = AUDIT_DRIVER;
    std::string folder_text = folder.string();
    char* args[] = {driver.data(), folder_text.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, driver.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -2;

    // Every call of the session has its own short limit; this only keeps a
    // broken driver from hanging the test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t found = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) {
        ++found;
    }
    return found;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST(SecretsAudit, AWholeSessionShowsNoSecretInAnyLogOrStream) {
    TempProgramDir program;
    TempProgramDir streams;
    const int exit_status = run_driver(program.path(), streams.file("stdout"), streams.file("stderr"));

    const std::vector<Stream> outputs = {
        {"korvane_client.log", read_file(program.file("korvane_client.log"))},
        {"korvane_pc.log", read_file(program.file("korvane_pc.log"))},
        {"standard output", read_file(streams.file("stdout"))},
        {"standard error", read_file(streams.file("stderr"))},
    };
    ASSERT_EQ(exit_status, 0) << "standard error:\n" << outputs[3].bytes;

    // The session really ran: each call and each failure left its lines.
    const std::string& client_log = outputs[0].bytes;
    const std::string& app_log = outputs[1].bytes;
    for (const char* expected : {"/proxy/list", "/proxy/rotate", "/proxy/status",
                                 "Saved config: ", "RESPONSE HTTP 500", "EXCEPTION (request): "}) {
        EXPECT_TRUE(contains(client_log, expected)) << expected;
    }
    for (const char* expected :
         {"Đã tải 3 proxy từ API.", "Rotate", "[FAIL]",
          "[PARSE] Lỗi dòng 2: ", "Đã thêm 1 proxy mới; 1 dòng không đọc được (dòng 2).",
          "Dùng proxy 127.0.0.1:18081", "Manual: set http 127.0.0.1:18099", "=> DIE", "Lỗi kết nối API: "}) {
        EXPECT_TRUE(contains(app_log, expected) || contains(outputs[2].bytes, expected)) << expected;
    }
    EXPECT_TRUE(contains(outputs[2].bytes, "audit session done: 2 rotations"));
    EXPECT_TRUE(contains(outputs[2].bytes, "copy checks passed: 4 of 4"));
    // Through the three proxies with their accounts: Live; the wrong
    // passwords refused.
    EXPECT_TRUE(
        contains(outputs[2].bytes,
                 "through proxies: 3 Live with exit IP; status: [OK] Check xong 9 proxy: 3 Live, 6 Die ("));
    EXPECT_TRUE(contains(app_log, " qua proxy)...")) << app_log;
    EXPECT_TRUE(contains(outputs[2].bytes, "error text: proxy từ chối user/pass (401")) << outputs[2].bytes;
    EXPECT_TRUE(contains(outputs[2].bytes, "error text: SOCKS5: proxy từ chối user/pass")) << outputs[2].bytes;
    EXPECT_GE(count(client_log, audit::kTokenShown), 4u);

    const std::string token(audit::kToken);
    const std::string token_start = token.substr(0, 6);
    for (const Stream& output : outputs) {
        SCOPED_TRACE(output.name);
        // The token only ever as its first six characters and "...(hidden)".
        EXPECT_FALSE(contains(output.bytes, token));
        EXPECT_FALSE(contains(output.bytes, token.substr(6)));
        EXPECT_EQ(count(output.bytes, token_start), count(output.bytes, audit::kTokenShown));
        // The cookie never, not even in part.
        EXPECT_FALSE(contains(output.bytes, audit::kCookie));
        EXPECT_FALSE(contains(output.bytes, "ck-SECRET"));
        // No password, in any form it had.
        for (const char* password : audit::kPasswords) EXPECT_FALSE(contains(output.bytes, password)) << password;
        EXPECT_FALSE(contains(output.bytes, audit::kDecodedEscapedPassword));
        for (const char* core : {"alpha-111", "beta-222", "q-333", "bad-444", "good-555", "manual-666"}) {
            EXPECT_FALSE(contains(output.bytes, core)) << core;
        }
        // Nor any account of the proxies checked, as typed or as pasted.
        using namespace korvane::testing;
        for (const std::string account :
             {kHttpProxyUser, kHttpProxyPassword, kSocksProxyUser, kSocksProxyPassword, kOddSocksProxyUser,
              kOddSocksProxyPassword, audit::kWrongProxyPassword, "wrong-proxy", "Q7x2k", "L9m4z"}) {
            EXPECT_FALSE(contains(output.bytes, account)) << account;
            EXPECT_FALSE(contains(output.bytes, korvane_pc::percent_encoded(account))) << account;
        }
    }

    // The configuration holds the token (it must, to be used) and so is the
    // user's alone.
    struct stat info {};
    ASSERT_EQ(stat(program.file("korvane_config.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(contains(read_file(program.file("korvane_config.json")), token));
}

}  // namespace
