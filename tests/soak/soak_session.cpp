// Soak: many rounds of Load list, Use, Check (through the service and
// directly) and Clear list through the real window against the local service,
// in one process. Resident memory, open file descriptors and sockets are
// measured after every round; the program fails when any of them keeps
// growing beyond a small bound after the warm-up rounds. The service runs in
// a child process, since it records every request it gets: its memory must
// not count as the client's.
// Usage: soak_session [rounds]   (default 100)
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include "app/korvane_pc_app.h"
#include "tests/app/app_test_support.h"
#include "tests/support/fake_system_proxy_platform.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

using namespace korvane_pc::testing;
using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::local_service::RecordedRequest;

constexpr int kProxies = 200;
// Bounds on growth after the warm-up rounds. Memory may move a little as the
// allocator settles; handles must come back exactly, up to a socket or two
// that a closing connection still holds.
[[maybe_unused]] constexpr long kMaxRssGrowthKb = 2L * 1024;
constexpr long kMaxFdGrowth = 2;
constexpr long kMaxSocketGrowth = 2;

struct Usage {
    long rss_kb = 0;
    long fds = 0;
    long sockets = 0;
};

Usage measure() {
    Usage usage;
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    usage.rss_kb = resident * (sysconf(_SC_PAGESIZE) / 1024);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        ++usage.fds;
        std::error_code link_error;
        const auto target = std::filesystem::read_symlink(entry.path(), link_error);
        if (!link_error && target.string().starts_with("socket:")) ++usage.sockets;
    }
    return usage;
}

// A loopback port that accepts every connection and closes it at once: the
// live target of the direct check.
class AcceptingPort {
public:
    AcceptingPort() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_, 64) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("accepting port");
            std::exit(2);
        }
        port_ = ntohs(address.sin_port);
    }
    // Accepting starts apart from listening, so that the service's process
    // can be forked in between, while this process has one thread only.
    void start() {
        thread_ = std::thread([this] {
            while (!stopping_) {
                const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) ::close(connection);
            }
        });
    }
    ~AcceptingPort() {
        stopping_ = true;
        ::shutdown(socket_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(socket_);
    }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The local service in a child process, forked before any thread of the
// client exists; it ends when the parent goes.
class ServiceProcess {
public:
    explicit ServiceProcess(const std::string& list_body) {
        int ports[2];
        int hold[2];
        if (::pipe(ports) != 0 || ::pipe(hold) != 0) std::exit(2);
        pid_ = ::fork();
        if (pid_ < 0) std::exit(2);
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ports[0]);
            ::close(hold[1]);
            LocalService service;
            service.set_handler([list_body](const RecordedRequest& request) {
                if (request.target == "/proxy/list") return Answer::json(list_body);
                return Answer::json(R"({"status": true, "live": 1})");
            });
            const int port = service.port();
            if (::write(ports[1], &port, sizeof port) != sizeof port) std::_Exit(2);
            char byte = 0;
            while (::read(hold[0], &byte, 1) > 0) {
            }
            service.stop();
            std::_Exit(0);
        }
        ::close(ports[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        if (::read(ports[0], &port_, sizeof port_) != sizeof port_) std::exit(2);
        ::close(ports[0]);
    }
    ~ServiceProcess() {
        ::close(hold_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    int port_ = 0;
};

std::string list_answer(int live_port) {
    std::string body = R"({"status": true, "data": [)";
    // The first row is checked through the service, the second directly.
    body += R"({"order_id": "", "ip": "127.0.0.1", "port": )" + std::to_string(live_port) + "}";
    for (int i = 1; i < kProxies; ++i) {
        body += R"(, {"order_id": )" + std::to_string(5000 + i) + R"(, "ip": "127.0.0.)" +
                std::to_string(i % 250 + 1) + R"(", "port": )" + std::to_string(20000 + i) + R"(, "proxyType": )" +
                std::to_string(i % 2) + R"(, "username": "user)" + std::to_string(i) + R"(", "password": "pw)" +
                std::to_string(i) + R"("})";
    }
    return body + "]}";
}

class Session {
public:
    explicit Session(std::shared_ptr<korvane::SystemProxyPlatform> platform) : app_(&root_, std::move(platform)) {
        root_.resize(1300, 700);
        root_.show();
    }

    void click(const char* name) {
        auto* button = root_.findChild<QPushButton*>(QString::fromLatin1(name));
        if (button == nullptr) fail(std::string("no button ") + name);
        tab_area(app_)->setCurrentWidget(app_.tab_token);
        QTest::mouseClick(button, Qt::LeftButton);
        app_.calls().wait_until_idle();
    }

    void double_click_action(int row, int index, int pieces) {
        korvane_pc::testing::double_click_action(app_, row, index, pieces);
    }

    void expect_status(const char* round_step, const QString& start) {
        const QString status = app_.var_status->text();
        if (!status.startsWith(start)) {
            fail(std::string(round_step) + ": status line is \"" + status.toStdString() + "\"");
        }
    }

    [[noreturn]] static void fail(const std::string& why) {
        std::fprintf(stderr, "soak: %s\n", why.c_str());
        std::exit(1);
    }

    KorvanePCApp& app() { return app_; }

private:
    QWidget root_;
    KorvanePCApp app_;
};

void round(Session& session, const std::string& rows_loaded) {
    session.click("load_list_button");
    session.expect_status("load", QString::fromStdString("[OK] " + rows_loaded));
    if (session.app().table().model()->row_count() != kProxies) Session::fail("load: wrong row count");
    session.double_click_action(1, 0, 3);  // Use (a rotating row)
    session.expect_status("use", QStringLiteral("[OK] Dùng proxy 127.0.0.2:"));
    session.double_click_action(1, 2, 3);  // Check through the service
    session.expect_status("service check", QStringLiteral("[OK] Proxy 127.0.0.2:20001 => LIVE (API status)."));
    session.double_click_action(0, 1, 2);  // Check directly
    session.expect_status("direct check", QStringLiteral("[OK] Proxy 127.0.0.1:"));
    session.click("clear_list_button");
    if (session.app().table().model()->row_count() != 0) Session::fail("clear: rows left");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    if (rounds < 20) {
        std::fprintf(stderr, "usage: soak_session [rounds >= 20]\n");
        return 2;
    }
    // Every log line also goes to standard output; the report alone stays.
    std::fflush(stdout);
    const int report_fd = ::dup(STDOUT_FILENO);
    std::FILE* report = ::fdopen(report_fd, "w");
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 2;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    korvane::testing::TempProgramDir program;
    AcceptingPort live;
    ServiceProcess service(list_answer(live.port()));
    live.start();
    QApplication application(argc, argv);

    auto platform = std::make_shared<korvane::testing::FakeSystemProxyPlatform>();
    platform->set_windows(true);
    Session session(platform);
    session.app().var_api_base->setText(QString::fromStdString(service.base_url()));
    session.app().var_api_token->setText(QStringLiteral("soak-token-0123456789"));
    const std::string rows_loaded = "Đã tải " + std::to_string(kProxies) + " proxy từ API.";

    const int warm_up = std::max(10, rounds / 10);
    Usage baseline;
    Usage peak;
    Usage last;
    for (int i = 1; i <= rounds; ++i) {
        round(session, rows_loaded);
        // The fake registry records every call: that record is the test's, not the client's.
        platform->clear_calls();
        last = measure();
        if (i == warm_up) baseline = peak = last;
        if (i > warm_up) {
            peak.rss_kb = std::max(peak.rss_kb, last.rss_kb);
            peak.fds = std::max(peak.fds, last.fds);
            peak.sockets = std::max(peak.sockets, last.sockets);
        }
        if (i % 100 == 0 || i == rounds) {
            std::fprintf(report, "round %d: rss %ld kB, %ld fds, %ld sockets\n", i, last.rss_kb, last.fds,
                         last.sockets);
            std::fflush(report);
        }
    }
    std::fprintf(report,
                 "soak: %d rounds of load (%d proxies), use, check x2, clear; after round %d -> end (peak): "
                 "rss %ld -> %ld (%ld) kB, fds %ld -> %ld (%ld), sockets %ld -> %ld (%ld)\n",
                 rounds, kProxies, warm_up, baseline.rss_kb, last.rss_kb, peak.rss_kb, baseline.fds, last.fds,
                 peak.fds, baseline.sockets, last.sockets, peak.sockets);

    bool ok = last.fds - baseline.fds <= kMaxFdGrowth && peak.fds - baseline.fds <= kMaxFdGrowth + 6 &&
              last.sockets - baseline.sockets <= kMaxSocketGrowth;
#ifndef KORVANE_SOAK_UNDER_ASAN
    // ASan holds freed memory in quarantine, so resident memory says nothing
    // there; its leak check at exit stands in for this bound.
    ok = ok && last.rss_kb - baseline.rss_kb <= kMaxRssGrowthKb;
#endif
    std::fprintf(report, "%s\n", ok ? "soak: bounded" : "soak: GROWTH beyond the bounds");
    std::fclose(report);
    return ok ? 0 : 1;
}
