#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX kill
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/local_proxies.h"
#include "tests/support/temp_program_dir.h"
#include "tests/support/tls_front.h"

namespace korvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A hang guard for a proxy's start, not a verdict.
constexpr std::chrono::seconds kStartGuard(30);
constexpr int kStartAttempts = 3;

// The program on PATH, or a loud failure that names the package.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to the usual folders.
    std::stringstream folders(path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry means the current folder: "/usr/bin::/bin" tries "./tinyproxy"
        // second.
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(name + " is not installed: the checks through a proxy need Debian's package " + name +
                             " (KORVANE_TEST_PACKAGES in scripts/lib/common.sh)");
}

// Fills the address and returns a socket neither bound nor connected, which the caller must close.
// Port 0 lets the kernel choose one at bind.
int loopback_socket(int port, sockaddr_in& address) {
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("no socket: ") + std::strerror(errno));
    return fd;
}

// A loopback port that nothing used a moment ago.
int free_loopback_port() {
    sockaddr_in address{};
    const int fd = loopback_socket(0, address);
    socklen_t length = sizeof address;
    // Binding to port 0 makes the kernel pick; getsockname reads back which port it was.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound) throw std::runtime_error(std::string("no free loopback port: ") + std::strerror(errno));
    return ntohs(address.sin_port);
}

// One connection attempt, closed at once without a word of the proxy's protocol, so it shows that
// the port listens and not that the account works.
bool accepts_connections(int port) {
    sockaddr_in address{};
    const int fd = loopback_socket(port, address);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Started with its output in the log file; killed with the thread that
// started it, so that a test that dies leaves no proxy behind.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& log) {
    // Built before the fork, since allocating memory in the child is not async-signal-safe. The
    // pointers lead into program and arguments, which stay alive until exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // O_CLOEXEC closes these two descriptors at exec; the copies that dup2 makes do not carry the
    // flag and stay open as the proxy's standard streams.
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log_fd < 0 || null_fd < 0) throw std::runtime_error("cannot open " + log);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, no death signal would ever come. The parent
        // id then differs from the one taken before the fork, and the child leaves by itself.
        if (::getppid() != parent) ::_exit(127);
        // The signal mask survives exec, so signals blocked in the starting thread would stay
        // blocked in the proxy.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(log_fd, STDOUT_FILENO);
        ::dup2(log_fd, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(log_fd);
    ::close(null_fd);
    if (pid < 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
    return pid;
}

void end_process(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child so that no zombie is left; a wait broken off by a signal is repeated, and
    // any other error ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits until the proxy accepts connections; false when it ended first.
bool wait_until_listening(pid_t pid, int port) {
    const Clock::time_point guard = Clock::now() + kStartGuard;
    while (!accepts_connections(port)) {
        int status = 0;
        // WNOHANG gives 0 while the proxy still runs. Getting the pid back means that it ended and
        // is now reaped, so the caller must not end it again.
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        if (Clock::now() > guard) {
            end_process(pid);
            throw std::runtime_error("a proxy did not listen within the hang guard");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string make_folder() {
    std::string name = (std::filesystem::temp_directory_path() / "korvane-proxy-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable data(). The folder is open to its
    // owner only, which suits a configuration that holds a password.
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder for a proxy");
    return name;
}

}  // namespace

ProxyProcess::~ProxyProcess() {
    // The process goes before its folder, as its log lies there. A pid_ of -1 means that there is
    // nothing to end.
    if (pid_ > 0) end_process(pid_);
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

namespace {

using Arguments = std::function<std::vector<std::string>(int port)>;

// Started on a free port; another one when the first was taken meanwhile.
void start(const std::string& program, const std::string& folder, const Arguments& arguments, int& pid,
           int& port) {
    const std::string log = folder + "/proxy.log";
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        port = free_loopback_port();
        // The arguments are made anew for each attempt, so that tinyproxy's configuration is
        // rewritten with the new port. The log is truncated each time and holds the last attempt
        // only.
        pid = spawn(program, arguments(port), log);
        if (wait_until_listening(pid, port)) return;
        // The ended child is already reaped, and its number may go to another process; -1 keeps
        // the destructor from killing that one.
        pid = -1;
        if (attempt == kStartAttempts) {
            // The log is read while the message is built, before unwinding destroys the
            // ProxyProcess and its folder.
            throw std::runtime_error(program + " ended at start; its output:\n" + read_file(log));
        }
    }
}

}  // namespace

std::string ProxyProcess::log() const { return read_file(folder_ + "/proxy.log"); }

std::unique_ptr<ProxyProcess> ProxyProcess::tinyproxy(const std::string& user, const std::string& password,
                                                      bool log_requests) {
    const std::string program = find_program("tinyproxy");
    std::unique_ptr<ProxyProcess> proxy(new ProxyProcess());
    proxy->folder_ = make_folder();
    const std::string config = proxy->folder_ + "/tinyproxy.conf";
    start(
        program, proxy->folder_,
        [&](int port) {
            // No Allow and no ConnectPort line: every client and every port.
            write_file(config, "Port " + std::to_string(port) +
                                   "\n"
                                   "Listen 127.0.0.1\n"
                                   "Timeout 120\n"
                                   "MaxClients 1024\n"
                                   "LogLevel " +
                                   std::string(log_requests ? "Connect" : "Error") +
                                   "\n"
                                   "DisableViaHeader Yes\n"
                                   "BasicAuth " +
                                   user + " " + password + "\n");
            return std::vector<std::string>{"-d", "-c", config};
        },
        proxy->pid_, proxy->port_);
    return proxy;
}

std::unique_ptr<ProxyProcess> ProxyProcess::microsocks(const std::string& user, const std::string& password) {
    const std::string program = find_program("microsocks");
    std::unique_ptr<ProxyProcess> proxy(new ProxyProcess());
    proxy->folder_ = make_folder();
    start(
        program, proxy->folder_,
        [&](int port) {
            // Each item reaches the program as its own argument with no shell between, so the ":",
            // "@" and "%" of the odd account arrive unchanged.
            return std::vector<std::string>{"-i", "127.0.0.1", "-p", std::to_string(port),
                                            "-u", user,        "-P", password};
        },
        proxy->pid_, proxy->port_);
    return proxy;
}

std::unique_ptr<ProxyProcess> ProxyProcess::privoxy(int socks_port, const std::string& user,
                                                    const std::string& password) {
    const std::string program = find_program("privoxy");
    std::unique_ptr<ProxyProcess> proxy(new ProxyProcess());
    proxy->folder_ = make_folder();
    const std::string config = proxy->folder_ + "/privoxy.conf";
    start(
        program, proxy->folder_,
        [&](int port) {
            write_file(config, "listen-address 127.0.0.1:" + std::to_string(port) +
                                   "\n"
                                   "forward-socks5t / " +
                                   user + ":" + password + "@127.0.0.1:" + std::to_string(socks_port) +
                                   " .\n"
                                   "max-client-connections 4096\n"
                                   "keep-alive-timeout 30\n"
                                   "default-server-timeout 1\n"
                                   "connection-sharing 0\n"
                                   "socket-timeout 120\n"
                                   "buffer-limit 4096\n");
            return std::vector<std::string>{"--no-daemon", config};
        },
        proxy->pid_, proxy->port_);
    return proxy;
}

struct TestProxies::Processes {
    std::unique_ptr<ProxyProcess> http;
    std::unique_ptr<ProxyProcess> socks5;
    std::unique_ptr<ProxyProcess> odd_socks5;
    std::unique_ptr<TlsFront> tls_front;
    std::unique_ptr<TlsFront> misnamed_tls_front;
};

TestProxies::TestProxies() : processes_(std::make_unique<Processes>()) {
    processes_->http = ProxyProcess::tinyproxy(kHttpProxyUser, kHttpProxyPassword);
    processes_->socks5 = ProxyProcess::microsocks(kSocksProxyUser, kSocksProxyPassword);
    processes_->odd_socks5 = ProxyProcess::microsocks(kOddSocksProxyUser, kOddSocksProxyPassword);
    http_ = {"http", "127.0.0.1", processes_->http->port(), kHttpProxyUser, kHttpProxyPassword};
    socks5_ = {"socks5", "127.0.0.1", processes_->socks5->port(), kSocksProxyUser, kSocksProxyPassword};
    odd_socks5_ = {"socks5", "127.0.0.1", processes_->odd_socks5->port(), kOddSocksProxyUser,
                   kOddSocksProxyPassword};
    processes_->tls_front = std::make_unique<TlsFront>(http_.port);
    tls_http_ = {"https", "127.0.0.1", processes_->tls_front->port(), kHttpProxyUser, kHttpProxyPassword};
    processes_->misnamed_tls_front = std::make_unique<TlsFront>(http_.port, "127.0.0.2");
    misnamed_tls_http_ = {"https", "127.0.0.2", processes_->misnamed_tls_front->port(), kHttpProxyUser,
                          kHttpProxyPassword};
    tls_certificate_pem_ = processes_->tls_front->certificate_pem();
}

// Defined here, where Processes is complete, as unique_ptr needs to delete it. The proxies end in
// reverse order of the members: odd_socks5, socks5, http.
TestProxies::~TestProxies() = default;

}  // namespace korvane::testing
