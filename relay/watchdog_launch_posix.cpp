#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/path_text.h"
#include "common/process_identity.h"
#include "relay/upstream.h"
#include "relay/watchdog.h"

namespace korvane {

namespace {

// The descriptor the watchdog reads "released" from.
constexpr int kReleasedFd = 3;

}  // namespace

struct Watchdog::Impl {
    pid_t pid = -1;
    int released = -1;
    std::optional<int> status;
};

std::unique_ptr<Watchdog> Watchdog::start(const WatchdogOptions& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw RelayError(std::string("Không mở được watchdog: ") + std::strerror(errno));
    const ProcessIdentity self = current_process();
    WatchdogArguments arguments{self.id,
                                self.started,
                                options.relay_port,
                                kReleasedFd,
                                options.handback_journal,
                                options.guard_journal,
                                options.log_file};
    const std::string program = path_to_utf8(options.program);
    std::vector<std::string> line = watchdog_command_line(arguments);
    line.insert(line.begin(), program);
    std::vector<char*> argv;
    argv.reserve(line.size() + 1);
    for (std::string& argument : line) argv.push_back(argument.data());
    argv.push_back(nullptr);
    rlimit files{};
    const int highest = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                            ? static_cast<int>(files.rlim_cur)
                            : 65536;

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. A session of its
        // own: a Ctrl-C or a hang-up of the program's terminal must not end
        // the watchdog with it.
        ::setsid();
        // dup2 onto itself would keep close-on-exec.
        if (fds[0] == kReleasedFd) {
            ::fcntl(kReleasedFd, F_SETFD, 0);
        } else {
            ::dup2(fds[0], kReleasedFd);
        }
        for (int fd = kReleasedFd + 1; fd < highest; ++fd) ::close(fd);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        throw RelayError(std::string("Không mở được watchdog: ") + std::strerror(errno));
    }
    auto impl = std::make_unique<Impl>();
    impl->pid = pid;
    impl->released = fds[1];
    return std::unique_ptr<Watchdog>(new Watchdog(std::move(impl)));
}

Watchdog::Watchdog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Watchdog::~Watchdog() {
    if (impl_->released >= 0) ::close(impl_->released);
    if (!impl_->status && impl_->pid > 0) ::waitpid(impl_->pid, nullptr, WNOHANG);
}

std::uint64_t Watchdog::process_id() const { return static_cast<std::uint64_t>(impl_->pid); }

void Watchdog::release() noexcept {
    if (impl_->released < 0) return;
    constexpr char kReleased[] = "released\n";
    while (::write(impl_->released, kReleased, sizeof kReleased - 1) < 0 && errno == EINTR) {
    }
    ::close(impl_->released);
    impl_->released = -1;
}

std::optional<int> Watchdog::wait_for_exit(std::chrono::milliseconds guard) {
    if (impl_->status) return impl_->status;
    const auto until = std::chrono::steady_clock::now() + guard;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(impl_->pid, &status, WNOHANG);
        if (done == impl_->pid) {
            impl_->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return impl_->status;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace korvane
