// The demo service as a program, for scripts/start.sh and the benchmarks
// (options: see kUsage).
//
// Prints its base URL and, with --url-file, also writes it to PATH once it
// answers (after --config has pointed the client's settings at it). Runs
// until SIGINT (Ctrl-C), SIGTERM or SIGHUP, or until the process --watch-pid
// names has ended.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX kill and sigaction
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "client/korvane_client.h"
#include "common/program_dir.h"
#include "common/text.h"
#include "tools/demo_service/demo_service.h"

namespace {

constexpr const char* kUsageLine =
    "usage: korvane_demo_service [--size N] [--token TEXT] [--url-file PATH] [--watch-pid PID] [--config PATH]\n";

constexpr const char* kUsage =
    "\n"
    "A local stand-in for the Korvane service on http://127.0.0.1, at a free port.\n"
    "\n"
    "  --size N         serve N generated proxies instead of the sample list\n"
    "  --token TEXT     the token every request must carry (default demo-token-korvane-0001)\n"
    "  --url-file PATH  write the base URL to PATH once the service answers\n"
    "  --watch-pid PID  stop when the process PID has ended\n"
    "  --config PATH    point the client's settings file PATH (korvane_config.json) at\n"
    "                   this service: only its api_base changes; a missing file, or one\n"
    "                   that does not load (kept as PATH.bak), also gets the token\n"
    "  --help           print this and exit\n";

struct Arguments {
    korvane::demo::DemoOptions options;
    std::optional<std::filesystem::path> url_file;
    std::optional<pid_t> watch_pid;
    std::optional<std::filesystem::path> config_file;
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "korvane_demo_service: %s\n%s", problem, kUsageLine);
    std::exit(2);
}

std::int64_t positive_number(std::string_view text, const char* what) {
    const auto number = korvane::read_whole_number(text);
    if (!number || *number < 0) usage(what);
    return *number;
}

Arguments read_arguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--help" || name == "-h") {
            std::printf("%s%s", kUsageLine, kUsage);
            std::exit(0);
        }
        if (i + 1 >= argc) usage("an option lacks its value");
        const std::string_view value = argv[++i];
        if (name == "--size") {
            arguments.options.size = static_cast<std::size_t>(positive_number(value, "--size takes a count"));
        } else if (name == "--token") {
            if (value.empty()) usage("--token takes a text");
            arguments.options.token = std::string(value);
        } else if (name == "--url-file") {
            arguments.url_file = std::filesystem::path(value);
        } else if (name == "--config") {
            if (value.empty()) usage("--config takes a path");
            arguments.config_file = std::filesystem::path(value);
        } else if (name == "--watch-pid") {
            arguments.watch_pid = static_cast<pid_t>(positive_number(value, "--watch-pid takes a process id"));
        } else {
            usage("unknown option");
        }
    }
    return arguments;
}

// Written whole or not at all, so that a script waiting for the file never
// reads half a URL.
void write_url_file(const std::filesystem::path& file, const std::string& url) {
    const std::filesystem::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << url << '\n';
        if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, file);
}

// Through the client's own settings code, so that the file keeps its format
// and what the user saved there (token, order id, cookie) stays. A missing
// file gets the token, and so does one that did not load (the client keeps
// it as its .bak before replacing it): a failed load never gets as far as
// the token. The client log goes beside the file, as it would for the
// program that reads it.
void point_client_config(const std::filesystem::path& file, const std::string& api_base,
                         const std::string& token) {
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    korvane::set_program_dir(absolute.parent_path());
    korvane_client::KorvaneClient client(std::string(korvane_client::DEFAULT_API_BASE), {}, nullptr, std::nullopt,
                                         absolute);
    if (!std::filesystem::exists(absolute)) {
        client.save_config(api_base, token);
        return;
    }
    client.load_config();
    if (!client.config_load_error()) {
        client.save_config(api_base);
        return;
    }
    client.save_config(api_base, token);
    std::printf("%s did not load; kept as %s\n", absolute.filename().string().c_str(),
                client.config_backup_file().filename().string().c_str());
}

// Gone, or ended and not yet reaped by its parent.
bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // "pid (name) state ...": the name may hold blanks and parentheses.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = read_arguments(argc, argv);

    // The stop signals are taken synchronously below. They are blocked before
    // any thread starts, so that every thread inherits the mask; a shell may
    // have started us with SIGINT ignored, which would drop it.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signal, SIG_DFL);
        sigaddset(&stop_signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        korvane::demo::DemoService service(arguments.options);
        std::printf("Korvane demo service: %s (%zu proxies)\n", service.base_url().c_str(),
                    service.proxies().size());
        std::fflush(stdout);
        if (arguments.config_file) {
            point_client_config(*arguments.config_file, service.base_url(), service.token());
            std::printf("Client settings %s point at it.\n", arguments.config_file->string().c_str());
            std::fflush(stdout);
        }
        if (arguments.url_file) write_url_file(*arguments.url_file, service.base_url());

        for (;;) {
            const timespec wait{0, 200'000'000};
            const int signal = ::sigtimedwait(&stop_signals, nullptr, &wait);
            if (signal > 0) break;
            if (arguments.watch_pid && process_gone(*arguments.watch_pid)) break;
        }
        service.stop();
        if (arguments.url_file) std::filesystem::remove(*arguments.url_file);
        std::printf("Korvane demo service stopped.\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvane_demo_service: %s\n", error.what());
        return 1;
    }
}
