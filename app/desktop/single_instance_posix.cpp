#include "app/desktop/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <QSocketNotifier>

#include "common/program_dir.h"
#include "folder_hash.h"

namespace korvane_pc {

namespace {

// The user's runtime folder ($XDG_RUNTIME_DIR: the user's alone, emptied at
// logout), else the per-user state folder, made the user's alone.
std::optional<std::filesystem::path> runtime_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        std::error_code error;
        if (std::filesystem::is_directory(runtime, error)) return std::filesystem::path(runtime);
    }
    try {
        const std::filesystem::path& state = korvane::user_state_dir();
        std::filesystem::create_directories(state);
        std::filesystem::permissions(state, std::filesystem::perms::owner_all);
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool same_file(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

std::string program_folder_key(const std::filesystem::path& program_folder) {
    std::error_code error;
    std::filesystem::path normal = std::filesystem::weakly_canonical(program_folder, error);
    if (error) normal = std::filesystem::absolute(program_folder).lexically_normal();
    std::string text = normal.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return folder_hash(text);
}

struct SingleInstance::Impl {
    bool first = true;
    int lock_fd = -1;
    int listen_fd = -1;
    std::filesystem::path lock_path;
    std::filesystem::path socket_path;
    std::unique_ptr<QSocketNotifier> notifier;

    enum class Claim { Held, HeldElsewhere, Unavailable };

    Claim claim() {
        for (;;) {
            lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (lock_fd < 0) return Claim::Unavailable;
            if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(lock_fd);
                lock_fd = -1;
                return error == EWOULDBLOCK ? Claim::HeldElsewhere : Claim::Unavailable;
            }
            // The copy that held it may have removed the file meanwhile:
            // a lock on a file that is no longer there guards nothing.
            if (same_file(lock_fd, lock_path)) return Claim::Held;
            ::close(lock_fd);
            lock_fd = -1;
        }
    }

    void listen() {
        const auto address = socket_address(socket_path);
        if (!address) return;
        // Left over by a copy that crashed; the lock says none runs now.
        ::unlink(socket_path.c_str());
        listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listen_fd < 0) return;
        if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
            ::listen(listen_fd, 8) != 0) {
            ::close(listen_fd);
            listen_fd = -1;
        }
    }

    // Tells the copy that holds the lock to show its window.
    bool wake() const {
        const auto address = socket_address(socket_path);
        if (!address) return false;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
                          ::send(fd, "w", 1, MSG_NOSIGNAL) == 1;
        ::close(fd);
        return sent;
    }

    void take_wakes(const std::function<void()>& handler) {
        bool woken = false;
        for (;;) {
            const int connection = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) break;
            ::close(connection);
            woken = true;
        }
        if (woken) handler();
    }

    ~Impl() {
        notifier.reset();
        if (listen_fd >= 0) {
            ::close(listen_fd);
            ::unlink(socket_path.c_str());
        }
        if (lock_fd >= 0) {
            // Removed while still held, so that no later start finds a lock
            // that this copy is about to let go of (see claim()).
            ::unlink(lock_path.c_str());
            ::close(lock_fd);
        }
    }
};

SingleInstance::SingleInstance(const std::filesystem::path& program_folder) : impl_(std::make_unique<Impl>()) {
    const auto folder = runtime_folder();
    if (!folder) return;
    const std::string name = "korvane-pc-" + program_folder_key(program_folder);
    impl_->lock_path = *folder / (name + ".lock");
    impl_->socket_path = *folder / (name + ".sock");
    // The copy that holds the folder may be between taking the lock and
    // listening, or about to end: ask again for a moment, then claim anew.
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Impl::Claim claim = impl_->claim();
        if (claim == Impl::Claim::Unavailable) return;
        if (claim == Impl::Claim::Held) {
            impl_->listen();
            return;
        }
        if (impl_->wake()) {
            impl_->first = false;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::is_first() const { return impl_->first; }

void SingleInstance::on_wake(std::function<void()> handler) {
    if (impl_->listen_fd < 0) return;
    impl_->notifier = std::make_unique<QSocketNotifier>(impl_->listen_fd, QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, impl_->notifier.get(),
                     [impl = impl_.get(), handler = std::move(handler)] { impl->take_wakes(handler); });
}

}  // namespace korvane_pc
