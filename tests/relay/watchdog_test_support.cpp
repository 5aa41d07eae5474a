#include "tests/relay/watchdog_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/path_text.h"
#include "common/program_dir.h"
#include "relay/relay.h"
#include "system_proxy/platform.h"
#include "system_proxy/system_proxy_handback.h"
#include "system_proxy/system_proxy_switch.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX kill
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace korvane::testing {

namespace {

constexpr const char* kRole = "--watchdog-parent";
const std::string kUsers = "http=10.0.0.5:3128;https=10.0.0.5:3128";

std::filesystem::path ready_file(const std::filesystem::path& dir) { return dir / "parent-ready"; }

#ifdef _WIN32
std::uint64_t read_number(SystemProxyPlatform& platform, std::string_view name) {
    const auto key = platform.open_key(kInternetSettingsKey, KeyAccess::Read);
    const auto value = platform.read_value(key, name);
    platform.close_key(key);
    if (!value) return 0;
    if (const auto* number = std::get_if<std::uint64_t>(&*value)) return *number;
    return 0;
}
#endif

}  // namespace

WatchdogOptions watchdog_options(const std::filesystem::path& dir, std::uint16_t relay_port) {
    WatchdogOptions options;
#ifdef _WIN32
    options.program = executable_path().parent_path() / "korvane_watchdog.exe";
#else
    options.program = executable_path().parent_path() / "korvane_watchdog";
#endif
    options.relay_port = relay_port;
    options.handback_journal = {dir / "korvane_relay_restore.json",
                                dir / "user-state" / "korvane_relay_restore.json"};
    options.guard_journal = {dir / "korvane_proxy_restore.json", {}};
    options.log_file = dir / "korvane_pc.log";
    return options;
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds guard) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

#ifdef _WIN32
std::uint64_t registry_enable() {
    const auto platform = make_native_platform();
    return read_number(*platform, "ProxyEnable");
}

std::string registry_server() {
    const auto platform = make_native_platform();
    const auto key = platform->open_key(kInternetSettingsKey, KeyAccess::Read);
    const auto value = platform->read_value(key, "ProxyServer");
    platform->close_key(key);
    if (!value) return {};
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return {};
}
#endif

WatchdogParent::WatchdogParent(const TempProgramDir& dir, bool release) {
    const std::filesystem::path self = executable_path();
    const std::string folder = path_to_utf8(dir.path());
#ifdef _WIN32
    {
        // The user's own setting, which the relay takes over.
        const auto platform = make_native_platform();
        const auto key = platform->open_key(kInternetSettingsKey, KeyAccess::SetValue);
        platform->set_dword(key, "ProxyEnable", 1);
        platform->set_string(key, "ProxyServer", kUsers);
        platform->close_key(key);
    }
    std::wstring line = L"\"" + self.wstring() + L"\" " + std::wstring(L"--watchdog-parent") + L" \"" +
                        dir.path().wstring() + L"\" " + (release ? L"1" : L"0");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(self.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        throw std::runtime_error("cannot start the parent");
    }
    CloseHandle(started.hThread);
    parent_ = reinterpret_cast<std::uintptr_t>(started.hProcess);
#else
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string program = path_to_utf8(self);
        ::execl(program.c_str(), program.c_str(), kRole, folder.c_str(), release ? "1" : "0", nullptr);
        ::_exit(127);
    }
    parent_ = static_cast<std::uint64_t>(pid);
#endif
    const bool ready = wait_for([&] { return !read_file(ready_file(dir.path())).empty(); });
    if (!ready) throw std::runtime_error("the parent did not start its watchdog within the hang guard");
    watchdog_ = std::stoull(read_file(ready_file(dir.path())));
}

WatchdogParent::~WatchdogParent() {
    kill();
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(parent_));  // NOLINT(performance-no-int-to-ptr)
    const auto platform = make_native_platform();
    const auto key = platform->open_key(kInternetSettingsKey, KeyAccess::SetValue);
    platform->set_dword(key, "ProxyEnable", 0);
    platform->close_key(key);
#endif
}

std::chrono::steady_clock::time_point WatchdogParent::kill() const {
    const auto now = std::chrono::steady_clock::now();
#ifdef _WIN32
    const auto process = reinterpret_cast<HANDLE>(parent_);  // NOLINT(performance-no-int-to-ptr)
    TerminateProcess(process, 137);
    WaitForSingleObject(process, 60000);
#else
    const auto pid = static_cast<pid_t>(parent_);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
#endif
    return now;
}

bool WatchdogParent::watchdog_ended() const {
#ifdef _WIN32
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(watchdog_));
    if (process == nullptr) return true;
    const bool ended = WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    // Adopted by whoever reaps orphans here; a zombie has ended too.
    return wait_for([this] {
        std::ifstream stat("/proc/" + std::to_string(watchdog_) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        return text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z");
    });
#endif
}

int run_watchdog_parent_role(int argc, char** argv) {
    if (argc != 4 || std::string_view(argv[1]) != kRole) return -1;
#ifdef _WIN32
    // The folder's name is not in the ANSI code page ("Nguyễn"): read it wide.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::filesystem::path dir = count == 4 ? std::filesystem::path(wide[2]) : std::filesystem::path();
    LocalFree(wide);
#else
    const std::filesystem::path dir = path_from_utf8(argv[2]);
#endif
    const bool release = std::string_view(argv[3]) == "1";
    try {
        // A relay that is never used: it only holds its port.
        RelaySettings settings;
        settings.upstream = upstream_for_row("http", "127.0.0.1", 9, "", "");
        const auto relay = Relay::start(settings);
        const WatchdogOptions options = watchdog_options(dir, relay->port());
#ifdef _WIN32
        const auto platform = make_native_platform();
        SystemProxyHandback handback(platform, nullptr, options.handback_journal);
        handback.before_take("127.0.0.1", relay->port());
        SystemProxySwitch(platform, [](std::string_view) {}).set_system_proxy("127.0.0.1", relay->port());
#endif
        const auto watchdog = Watchdog::start(options);
        if (release) watchdog->release();
        std::filesystem::path partial = ready_file(dir);
        partial += ".partial";
        write_file(partial, std::to_string(watchdog->process_id()));
        std::filesystem::rename(partial, ready_file(dir));
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "watchdog parent: %s\n", error.what());
        return 1;
    }
}

}  // namespace korvane::testing
