// Start to first shown window, as a whole process: this harness starts
// itself again as a child that runs the program's own start (korvane_pc's
// main: banner, journal check, display check, QApplication, the window,
// show, event loop) and reports, at the first expose of a window once it has
// been painted, the time since the parent's fork before exec, so dynamic
// loading and static set-up count too. korvane_pc itself takes no options,
// so the measuring is done here.
//
//   bench_startup [--runs N] [--stored-rows R]
//                              runs N children (default 15), prints
//                              "startup_ms median=... min=... max=... runs=N";
//                              with R, each start reads R rows that the
//                              folder's korvane_pc.db holds, shown in its
//                              first window
//   bench_startup --child T0 DIR   one start; T0 the parent's clock
//                              (CLOCK_MONOTONIC, ns) or 0, DIR the program folder
#include <sys/wait.h>
#include <time.h>  // NOLINT(modernize-deprecated-headers): POSIX clock_gettime
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "app/app_main.h"
#include "common/program_dir.h"
#include "store/table_store.h"

namespace {

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t g_start_ns = 0;

// Sees the first expose of a shown window; once that event (and the paint it
// causes) has been handled, reports and ends the event loop.
class FirstExpose final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Expose) {
            const auto* window = qobject_cast<QWindow*>(watched);
            if (window != nullptr && window->isExposed()) {
                seen_ = true;
                QTimer::singleShot(0, qApp, [] {
                    const double ms = static_cast<double>(monotonic_ns() - g_start_ns) / 1e6;
                    std::fprintf(stderr, "shown_after_ms %.3f\n", ms);
                    QCoreApplication::quit();
                });
            }
        }
        return false;
    }

private:
    bool seen_ = false;
};

// Runs as the QApplication is made inside korvane_pc::run_program.
void watch_for_first_expose() { qApp->installEventFilter(new FirstExpose); }
Q_COREAPP_STARTUP_FUNCTION(watch_for_first_expose)

int run_child(char** argv) {
    g_start_ns = std::strtoll(argv[2], nullptr, 10);
    if (g_start_ns == 0) g_start_ns = monotonic_ns();
    korvane::set_program_dir(argv[3]);
    static char name[] = "korvane_pc";
    char* child_argv[] = {name, nullptr};
    int child_argc = 1;
    // The program's standard output (its log lines) is not the point here.
    std::freopen("/dev/null", "w", stdout);
    return korvane_pc::run_program(child_argc, child_argv);
}

// One child start; its time in ms, or a negative number on failure.
double run_once(const char* self, const std::string& folder) {
    int channel[2];
    if (::pipe(channel) != 0) return -1;
    const std::string start = std::to_string(monotonic_ns());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(channel[1], STDERR_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        ::execl(self, self, "--child", start.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto at = output.find("shown_after_ms ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
        std::fprintf(stderr, "a start failed:\n%s\n", output.c_str());
        return -1;
    }
    return std::strtod(output.c_str() + at + 15, nullptr);
}

// Rows as a load leaves them, checked, in the folder's korvane_pc.db.
bool store_rows(const std::string& folder, int count) {
    korvane_pc::TableStore::Options options;
    options.folder = folder;
    options.fallback_folder = folder;
    korvane_pc::TableStore store(std::move(options));
    store.wait_loaded();
    korvane_pc::RowBatch batch;
    batch.reserve(static_cast<std::size_t>(count), static_cast<std::size_t>(count) * 96);
    for (int i = 0; i < count; ++i) {
        const std::string order = std::to_string(20001 + i % 100);
        const std::string ip = "198.18." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        const std::string port = std::to_string(1024 + i % 60000);
        const std::string user = "user" + std::to_string(i);
        const std::string pwd = "pass-" + std::to_string(i);
        korvane_pc::StoredRow row;
        row.id = static_cast<std::uint64_t>(i) + 1;
        row.set(korvane_pc::RowText::OrderId, order);
        row.set(korvane_pc::RowText::Ip, ip);
        row.set(korvane_pc::RowText::Port, port);
        row.set(korvane_pc::RowText::Protocol, "http");
        row.set(korvane_pc::RowText::Ptype, i % 2 == 0 ? "Rotate" : "Static");
        row.set(korvane_pc::RowText::User, user);
        row.set(korvane_pc::RowText::Pwd, pwd);
        row.set(korvane_pc::RowText::Live, i % 2 == 0 ? "Live" : "Die");
        row.set(korvane_pc::RowText::Actions, i % 2 == 0 ? "[Use]   [Rotate]   [Check]" : "[Use]   [Check]");
        row.set(korvane_pc::RowText::CheckWay, "direct");
        row.ping_ms = i % 900;
        row.checked_at_ms = 1767139200000 + i;
        row.origin = korvane_pc::RowOrigin::Service;
        batch.add(row);
    }
    store.replace_all(std::move(batch));
    return store.close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return run_child(argv);
    int runs = 15;
    int stored_rows = 0;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (i + 1 < argc && std::strcmp(argv[i], "--stored-rows") == 0) {
            stored_rows = std::max(0, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--stored-rows R]\n", argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    if (stored_rows > 0 && !store_rows(folder.path().toStdString(), stored_rows)) return 1;

    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
        const double ms = run_once("/proc/self/exe", folder.path().toStdString());
        if (ms < 0) return 1;
        if (i > 0) times.push_back(ms);  // the first start warms the caches
    }
    std::sort(times.begin(), times.end());
    const double median =
        times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("startup_ms median=%.1f min=%.1f max=%.1f runs=%d\n", median, times.front(), times.back(), runs);
    return 0;
}
