// What one direct check's connection costs on this system, call by call:
// the life of a connection on loopback (opened, or refused), timed for each
// Winsock call over many connections one after another, on the completion
// port path and on the plain non-blocking one; then connections many at
// once on several threads, with the port shared or one each, and with the
// sockets closed on a thread of their own. Under Wine each call is a round
// trip to the one wineserver, which is what these figures are for.
//   korvane_connect_calls_windows [--count=N] [--open-port=N]
// (scripts/bench-windows.sh --calls runs it; about a minute and a half.)
// --open-port: a listener elsewhere (a Linux process) that accepts and
// closes, instead of this program's own acceptor thread.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <winsock2.h>
#include <windows.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include "bench/windows/bench_options.h"
#include "tests/checks/check_test_support.h"
#include "tests/client/client_test_support.h"
#include "tests/support/winsock_win.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
    std::printf("FAILED: %s: error %d\n", what, WSAGetLastError());
    std::exit(1);
}

LPFN_CONNECTEX connect_ex_function() {
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    GUID id = WSAID_CONNECTEX;
    LPFN_CONNECTEX function = nullptr;
    DWORD bytes = 0;
    if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &bytes,
                 nullptr, nullptr) != 0) {
        fail("no ConnectEx");
    }
    closesocket(socket);
    return function;
}

HANDLE handle_of(SOCKET socket) {
    return reinterpret_cast<HANDLE>(socket);  // NOLINT(performance-no-int-to-ptr)
}

bool bind_any(SOCKET socket) {
    const sockaddr_in any = korvane::testing::loopback_address(0);
    sockaddr_in address = any;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Microseconds spent in each named call, summed over a loop.
class CallTimes {
public:
    explicit CallTimes(std::vector<const char*> names) : names_(std::move(names)), totals_(names_.size()) {}
    // Times one call under the name at index.
    template <class Call>
    auto time(std::size_t index, Call&& call) {
        const Clock::time_point started = Clock::now();
        auto result = call();
        totals_[index] += Clock::now() - started;
        return result;
    }
    void print(const char* title, std::size_t count) const {
        Clock::duration all{};
        for (const Clock::duration total : totals_) all += total;
        std::printf("%s, %zu connections one at a time: %.1f us a connection\n", title, count, micros(all, count));
        for (std::size_t i = 0; i < names_.size(); ++i) {
            std::printf("  %-36s %8.1f us\n", names_[i], micros(totals_[i], count));
        }
    }

private:
    static double micros(Clock::duration total, std::size_t count) {
        return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(count);
    }
    std::vector<const char*> names_;
    std::vector<Clock::duration> totals_;
};

void serial_connect_ex(const char* title, int port, std::size_t count, bool update_context) {
    const LPFN_CONNECTEX connect_ex = connect_ex_function();
    const HANDLE completions = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    const sockaddr_in target = korvane::testing::loopback_address(port);
    CallTimes times({"WSASocketW", "bind", "CreateIoCompletionPort (associate)", "ConnectEx",
                     "GetQueuedCompletionStatusEx (its end)", "WSAGetOverlappedResult",
                     "setsockopt SO_UPDATE_CONNECT_CONTEXT", "closesocket"});
    std::size_t opened = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const SOCKET socket = times.time(0, [] {
            return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        });
        if (socket == INVALID_SOCKET) fail("WSASocketW");
        if (!times.time(1, [&] { return bind_any(socket); })) fail("bind");
        if (times.time(2, [&] { return CreateIoCompletionPort(handle_of(socket), completions, 1, 0); }) ==
            nullptr) {
            fail("associate");
        }
        OVERLAPPED overlapped{};
        times.time(3, [&] {
            const BOOL done = connect_ex(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target,
                                         nullptr, 0, nullptr, &overlapped);
            if (!done && WSAGetLastError() != ERROR_IO_PENDING) fail("ConnectEx");
            return done;
        });
        OVERLAPPED_ENTRY entry{};
        ULONG got = 0;
        times.time(4, [&] { return GetQueuedCompletionStatusEx(completions, &entry, 1, &got, INFINITE, FALSE); });
        DWORD bytes = 0;
        DWORD flags = 0;
        const BOOL ok =
            times.time(5, [&] { return WSAGetOverlappedResult(socket, &overlapped, &bytes, FALSE, &flags); });
        opened += ok ? 1 : 0;
        if (update_context && ok) {
            times.time(6, [&] { return setsockopt(socket, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0); });
        }
        times.time(7, [&] { return closesocket(socket); });
    }
    CloseHandle(completions);
    times.print(title, count);
    std::printf("  (%zu of %zu opened)\n", opened, count);
}

void serial_plain(const char* title, int port, std::size_t count) {
    const sockaddr_in target = korvane::testing::loopback_address(port);
    CallTimes times(
        {"socket", "ioctlsocket FIONBIO", "connect", "WSAPoll (its end)", "getsockopt SO_ERROR", "closesocket"});
    std::size_t opened = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const SOCKET socket = times.time(0, [] { return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); });
        if (socket == INVALID_SOCKET) fail("socket");
        u_long non_blocking = 1;
        times.time(1, [&] { return ioctlsocket(socket, FIONBIO, &non_blocking); });
        times.time(2, [&] {
            const int done = connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
            if (done != 0 && WSAGetLastError() != WSAEWOULDBLOCK) fail("connect");
            return done;
        });
        WSAPOLLFD polled{socket, POLLOUT, 0};
        times.time(3, [&] { return WSAPoll(&polled, 1, INFINITE); });
        int error = 0;
        int length = sizeof error;
        times.time(
            4, [&] { return getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length); });
        opened += error == 0 ? 1 : 0;
        times.time(5, [&] { return closesocket(socket); });
    }
    times.print(title, count);
    std::printf("  (%zu of %zu opened)\n", opened, count);
}

// Sockets closed on a thread of their own, handed over in batches.
class Closer {
public:
    Closer() : thread_([this] { run(); }) {}
    ~Closer() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    void close(SOCKET socket) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(socket);
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::vector<SOCKET> taken;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
                if (queue_.empty()) return;
                taken.swap(queue_);
            }
            for (const SOCKET socket : taken) closesocket(socket);
            taken.clear();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<SOCKET> queue_;
    bool done_ = false;
    std::thread thread_;
};

struct Attempt {
    OVERLAPPED overlapped{};
    SOCKET socket = INVALID_SOCKET;
};

// One thread's share of connections many at once on a completion port;
// ends when every connection it started has ended (a shared port hands
// ends to whichever thread asks, so the threads count them together).
struct ManyAtOnce {
    LPFN_CONNECTEX connect_ex;
    std::array<sockaddr_in, 2> targets;  // taken in turn
    std::size_t in_flight;
    Closer* closer;
    std::atomic<std::size_t>* ended;
    std::size_t total;

    void run(HANDLE completions, std::size_t share) const {
        std::size_t started = 0;
        std::size_t pending = 0;
        std::vector<OVERLAPPED_ENTRY> entries(256);
        while (ended->load() < total) {
            while (started < share && pending < in_flight) {
                const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
                if (socket == INVALID_SOCKET || !bind_any(socket) ||
                    CreateIoCompletionPort(handle_of(socket), completions, 1, 0) == nullptr) {
                    fail("socket for ConnectEx");
                }
                auto attempt = std::make_unique<Attempt>();
                attempt->socket = socket;
                const sockaddr_in& target = targets[started % 2];
                if (!connect_ex(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target, nullptr, 0,
                                nullptr, &attempt->overlapped) &&
                    WSAGetLastError() != ERROR_IO_PENDING) {
                    fail("ConnectEx");
                }
                static_cast<void>(attempt.release());
                ++started;
                ++pending;
            }
            ULONG got = 0;
            const DWORD timeout = started < share && pending < in_flight ? 0 : 10;
            if (!GetQueuedCompletionStatusEx(completions, entries.data(), static_cast<ULONG>(entries.size()), &got,
                                             timeout, FALSE)) {
                continue;
            }
            for (ULONG i = 0; i < got; ++i) {
                const std::unique_ptr<Attempt> attempt(reinterpret_cast<Attempt*>(entries[i].lpOverlapped));
                if (closer != nullptr) {
                    closer->close(attempt->socket);
                } else {
                    closesocket(attempt->socket);
                }
            }
            // With a shared port the ends may be another thread's: the
            // in-flight bound is then kept across the threads together.
            pending -= std::min<std::size_t>(pending, got);
            ended->fetch_add(got);
        }
    }
};

void many_at_once(const char* title, std::array<int, 2> ports, std::size_t count, std::size_t threads,
                  std::size_t in_flight, bool shared_port, bool closer_thread) {
    const LPFN_CONNECTEX connect_ex = connect_ex_function();
    std::atomic<std::size_t> ended{0};
    std::unique_ptr<Closer> closer = closer_thread ? std::make_unique<Closer>() : nullptr;
    const ManyAtOnce job{
        connect_ex,
        {korvane::testing::loopback_address(ports[0]), korvane::testing::loopback_address(ports[1])},
        in_flight / threads,
        closer.get(),
        &ended,
        count};
    std::vector<HANDLE> completions(shared_port ? 1 : threads);
    for (HANDLE& port : completions) port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    const Clock::time_point started = Clock::now();
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        const std::size_t share = count / threads + (t < count % threads ? 1 : 0);
        workers.emplace_back([&, t, share] { job.run(completions[shared_port ? 0 : t], share); });
    }
    for (std::thread& worker : workers) worker.join();
    closer.reset();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    for (const HANDLE port : completions) CloseHandle(port);
    std::printf("%-58s %zu thread(s): %7.0f ms, %5.2f connections a ms\n", title, threads, ms,
                static_cast<double>(count) / ms);
}

// One thread's ConnectEx calls without a completion port: each attempt's
// OVERLAPPED names one shared event, and a wake-up looks at every attempt
// under way. Saves the association and the taking of each end from a port.
void many_by_event(const char* title, std::array<int, 2> ports, std::size_t count, std::size_t in_flight) {
    const LPFN_CONNECTEX connect_ex = connect_ex_function();
    const std::array<sockaddr_in, 2> targets{korvane::testing::loopback_address(ports[0]),
                                             korvane::testing::loopback_address(ports[1])};
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::unique_ptr<Attempt>> pending;
    std::size_t started = 0;
    std::size_t ended = 0;
    bool found = false;  // the last look found ends
    const Clock::time_point began = Clock::now();
    while (ended < count) {
        for (std::size_t burst = 0; burst < 256 && started < count && pending.size() < in_flight; ++burst) {
            const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
            if (socket == INVALID_SOCKET || !bind_any(socket)) fail("socket for ConnectEx");
            auto attempt = std::make_unique<Attempt>();
            attempt->socket = socket;
            attempt->overlapped.hEvent = event;
            const sockaddr_in& target = targets[started % 2];
            if (!connect_ex(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target, nullptr, 0, nullptr,
                            &attempt->overlapped) &&
                WSAGetLastError() != ERROR_IO_PENDING) {
                fail("ConnectEx");
            }
            pending.push_back(std::move(attempt));
            ++started;
        }
        // Each ConnectEx resets the event as it starts, so an end before it
        // may have left it clear: wait only once a look found nothing, and
        // reset before looking, so that an end after the look sets it again.
        const bool more = started < count && pending.size() < in_flight;
        if (!found && WaitForSingleObject(event, more ? 0 : 1000) == WAIT_OBJECT_0) ResetEvent(event);
        std::size_t kept = 0;
        for (std::unique_ptr<Attempt>& attempt : pending) {
            if (!HasOverlappedIoCompleted(&attempt->overlapped)) {
                pending[kept++] = std::move(attempt);
                continue;
            }
            closesocket(attempt->socket);
            ++ended;
        }
        found = kept < pending.size();
        pending.resize(kept);
    }
    CloseHandle(event);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    std::printf("%-58s 1 thread(s): %7.0f ms, %5.2f connections a ms\n", title, ms,
                static_cast<double>(count) / ms);
}

// One thread's connections many at once on the plain path: non-blocking
// connects, their ends taken by one WSAPoll over all of them; the error
// asked only of those that failed (error_always: of every one).
void many_plain(const char* title, std::array<int, 2> ports, std::size_t count, std::size_t in_flight,
                bool error_always) {
    const std::array<sockaddr_in, 2> targets{korvane::testing::loopback_address(ports[0]),
                                             korvane::testing::loopback_address(ports[1])};
    std::vector<WSAPOLLFD> pending;
    pending.reserve(in_flight);
    std::size_t started = 0;
    std::size_t ended = 0;
    const Clock::time_point began = Clock::now();
    while (ended < count) {
        for (std::size_t burst = 0; burst < 256 && started < count && pending.size() < in_flight; ++burst) {
            const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            u_long non_blocking = 1;
            if (socket == INVALID_SOCKET || ioctlsocket(socket, FIONBIO, &non_blocking) != 0) fail("socket");
            const sockaddr_in& target = targets[started % 2];
            if (connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
                WSAGetLastError() != WSAEWOULDBLOCK) {
                fail("connect");
            }
            pending.push_back({socket, POLLOUT, 0});
            ++started;
        }
        const bool more = started < count && pending.size() < in_flight;
        if (WSAPoll(pending.data(), static_cast<ULONG>(pending.size()), more ? 0 : 1000) < 0) fail("WSAPoll");
        std::size_t kept = 0;
        for (const WSAPOLLFD& polled : pending) {
            if (polled.revents == 0) {
                pending[kept++] = {polled.fd, POLLOUT, 0};
                continue;
            }
            if (error_always || (polled.revents & (POLLERR | POLLHUP)) != 0) {
                int error = 0;
                int length = sizeof error;
                getsockopt(polled.fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
            }
            closesocket(polled.fd);
            ++ended;
        }
        pending.resize(kept);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    std::printf("%-58s 1 thread(s): %7.0f ms, %5.2f connections a ms\n", title, ms,
                static_cast<double>(count) / ms);
}

// Whether ConnectEx takes a socket that was never bound.
void connect_ex_unbound(int port) {
    const LPFN_CONNECTEX connect_ex = connect_ex_function();
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    const sockaddr_in target = korvane::testing::loopback_address(port);
    OVERLAPPED overlapped{};
    const BOOL done = connect_ex(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target, nullptr, 0,
                                 nullptr, &overlapped);
    std::printf("ConnectEx on a socket never bound: %s (error %d)\n", done ? "done" : "not done",
                done ? 0 : WSAGetLastError());
    CancelIoEx(handle_of(socket), &overlapped);
    closesocket(socket);
}

}  // namespace

int main(int argc, char** argv) {
    korvane::testing::start_winsock();
    const std::size_t count = korvane::bench::option(argc, argv, "--count", 10000);
    const std::size_t open_port = korvane::bench::option(argc, argv, "--open-port", 0);
    const korvane::testing::ClosingPort acceptor;
    const korvane::testing::RefusingPort refuser;
    const int opened = open_port != 0 ? static_cast<int>(open_port) : acceptor.port();
    std::printf("targets: 127.0.0.1:%d accepts (%s), 127.0.0.1:%d refuses\n", opened,
                open_port != 0 ? "another process" : "this process's acceptor thread", refuser.port());

    serial_connect_ex("ConnectEx on a completion port, opened", opened, count, true);
    serial_connect_ex("ConnectEx on a completion port, refused", refuser.port(), count, false);
    serial_plain("non-blocking connect and WSAPoll, opened", opened, count);
    serial_plain("non-blocking connect and WSAPoll, refused", refuser.port(), count);
    connect_ex_unbound(refuser.port());

    const std::array<int, 2> only_refused{refuser.port(), refuser.port()};
    const std::array<int, 2> half_open{opened, refuser.port()};
    many_plain("non-blocking connect, WSAPoll, 5000 at once, all refused", only_refused, count, 5000, false);
    many_plain("non-blocking connect, WSAPoll, 5000 at once, half opened", half_open, count, 5000, false);
    many_plain("the same, SO_ERROR asked of every one", half_open, count, 5000, true);
    many_by_event("ConnectEx, one event, 5000 at once, all refused", only_refused, count, 5000);
    many_by_event("ConnectEx, one event, 5000 at once, half opened", half_open, count, 5000);
    for (const bool closer : {false, true}) {
        for (const std::size_t threads : {1, 2, 4, 8}) {
            for (const bool shared : {true, false}) {
                if (threads == 1 && !shared) continue;
                const std::string how =
                    std::string(shared ? "one port" : "a port each") + (closer ? ", closer thread" : "");
                many_at_once(("ConnectEx, 5000 at once, all refused, " + how).c_str(), only_refused, count,
                             threads, 5000, shared, closer);
                many_at_once(("ConnectEx, 5000 at once, half opened, " + how).c_str(), half_open, count, threads,
                             5000, shared, closer);
            }
        }
    }
    return 0;
}
