// Many connections at once without select, whose sets stop at FD_SETSIZE
// sockets per wait: each connection is opened with ConnectEx on one I/O
// completion port, which takes any number of sockets and hands back the
// ends of many in one call. A stop is a packet posted to the port.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <winsock2.h>
#include <windows.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include "common/text.h"
#include "common/windows_error.h"
#include "tcp_sockets.h"

namespace korvane_pc::tcp {

namespace {

// Winsock needs WSAStartup once before its first use; it stays started for
// the rest of the run, as the other users in this process (libcurl) expect.
int start_winsock() {
    static const int result = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

std::string error_text(int code) { return korvane::windows_category().message(code); }

std::wstring wide(std::string_view utf8) {
    const std::u16string utf16 = korvane::to_utf16(utf8);
    return std::wstring(utf16.begin(), utf16.end());
}

struct AddrInfoFree {
    void operator()(ADDRINFOW* info) const noexcept { FreeAddrInfoW(info); }
};
using AddrInfoList = std::unique_ptr<ADDRINFOW, AddrInfoFree>;

SOCKET socket_of(NativeSocket socket) { return static_cast<SOCKET>(socket); }

// A socket is a kernel handle, as the I/O functions take it.
HANDLE handle_of(SOCKET socket) {
    return reinterpret_cast<HANDLE>(socket);  // NOLINT(performance-no-int-to-ptr)
}

// GetAddrInfoW as every direct check asks it; flags added to AI_NUMERICSERV.
// The wide lookup takes a host name with any characters (an IDN) as typed.
int lookup(const std::string& host, std::int64_t port, int flags, AddrInfoList& found) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV | flags;
    ADDRINFOW* list = nullptr;
    const int resolved = GetAddrInfoW(wide(host).c_str(), std::to_wstring(port).c_str(), &hints, &list);
    found.reset(list);
    return resolved;
}

int pending_error(SOCKET socket) {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return WSAGetLastError();
    }
    return error;
}

bool set_non_blocking(SOCKET socket) {
    u_long non_blocking = 1;
    return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

}  // namespace

std::optional<std::string> sockets_unavailable() {
    if (const int started = start_winsock(); started != 0) return "Winsock cannot start: " + error_text(started);
    return std::nullopt;
}

std::optional<std::vector<Endpoint>> literal_endpoints(const std::string& host, std::int64_t port) {
    AddrInfoList found;
    if (lookup(host, port, AI_NUMERICHOST, found) != 0) return std::nullopt;
    return endpoints_of(found.get());
}

Resolution resolve(const std::string& host, std::int64_t port) {
    AddrInfoList found;
    if (const int resolved = lookup(host, port, 0, found); resolved != 0) return {{}, error_text(resolved)};
    return {endpoints_of(found.get()), std::nullopt};
}

std::string unknown_name_text() { return error_text(WSAHOST_NOT_FOUND); }

int timed_out_code() { return WSAETIMEDOUT; }
int no_address_code() { return WSAEADDRNOTAVAIL; }

std::string failure_text(int code) { return code == WSAETIMEDOUT ? "hết thời gian chờ" : error_text(code); }

ConnectStart start_connect(const Endpoint& endpoint) {
    const SOCKET socket = WSASocketW(endpoint.family, endpoint.socktype, endpoint.protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return {kNoSocket, false, WSAGetLastError()};
    if (!set_non_blocking(socket)) {
        const int error = WSAGetLastError();
        closesocket(socket);
        return {kNoSocket, false, error};
    }
    const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
    if (connect(socket, address, static_cast<int>(endpoint.address.size())) == 0) {
        return {static_cast<NativeSocket>(socket), false, 0};
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) return {static_cast<NativeSocket>(socket), true, 0};
    closesocket(socket);
    return {kNoSocket, false, error};
}

int connect_error(NativeSocket socket) { return pending_error(socket_of(socket)); }

void discard(NativeSocket socket) noexcept { closesocket(socket_of(socket)); }

IoResult send_some(NativeSocket socket, const void* data, std::size_t size) {
    const int sent = send(socket_of(socket), static_cast<const char*>(data),
                          static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
    if (sent != SOCKET_ERROR) return {static_cast<std::size_t>(sent), false, false, 0};
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) return {0, true, false, 0};
    return {0, false, false, error};
}

IoResult receive_some(NativeSocket socket, void* data, std::size_t size) {
    const int got = recv(socket_of(socket), static_cast<char*>(data),
                         static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
    if (got > 0) return {static_cast<std::size_t>(got), false, false, 0};
    if (got == 0) return {0, false, true, 0};
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) return {0, true, false, 0};
    return {0, false, false, error};
}

// Windows counts no sockets against a limit of open files.
std::optional<std::size_t> raise_descriptor_limit() { return std::nullopt; }
std::optional<std::size_t> free_descriptors() { return std::nullopt; }

namespace {

constexpr ULONG_PTR kConnectKey = 1;
constexpr ULONG_PTR kWakeKey = 2;
// The ends taken from the port in one call.
constexpr ULONG kEntriesPerWait = 256;
// How long the end of a run waits for the abandoned connections' last word.
constexpr DWORD kDrainMilliseconds = 2000;

// One connection being opened. Owned by the waiter until the port hands
// back its OVERLAPPED, which the system writes until then; abandoned, it
// waits for that and is dropped.
struct Attempt {
    OVERLAPPED overlapped{};  // first: the port hands back its address
    SOCKET socket = INVALID_SOCKET;
    std::size_t tag = 0;
    bool abandoned = false;
};

LPFN_CONNECTEX connect_ex_of(SOCKET socket) {
    GUID id = WSAID_CONNECTEX;
    LPFN_CONNECTEX function = nullptr;
    DWORD bytes = 0;
    if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &bytes,
                 nullptr, nullptr) != 0) {
        return nullptr;
    }
    return function;
}

// ConnectEx takes only a bound socket: any address of the family, any port.
bool bind_any(SOCKET socket, int family) {
    sockaddr_storage any{};
    int length = 0;
    if (family == AF_INET6) {
        auto& address = reinterpret_cast<sockaddr_in6&>(any);
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        length = sizeof address;
    } else {
        auto& address = reinterpret_cast<sockaddr_in&>(any);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof address;
    }
    return bind(socket, reinterpret_cast<const sockaddr*>(&any), length) == 0;
}

}  // namespace

struct ConnectWaiter::Impl {
    HANDLE port = nullptr;
    // Per tag: the attempt under way, or none.
    std::vector<Attempt*> attempts;
    // Attempts whose OVERLAPPED the port has not handed back yet, abandoned
    // ones included.
    std::size_t outstanding = 0;
    std::vector<OVERLAPPED_ENTRY> entries = std::vector<OVERLAPPED_ENTRY>(kEntriesPerWait);

    // ConnectEx of each address family, asked once.
    LPFN_CONNECTEX connect_ex_v4 = nullptr;
    LPFN_CONNECTEX connect_ex_v6 = nullptr;

    LPFN_CONNECTEX connect_ex(SOCKET socket, int family) {
        LPFN_CONNECTEX& known = family == AF_INET6 ? connect_ex_v6 : connect_ex_v4;
        if (known == nullptr) known = connect_ex_of(socket);
        return known;
    }

    // Every end the port holds, waiting up to the time-out for the first;
    // false when none came. All of them: an end still in the port must not
    // be taken for a time-out.
    bool take(DWORD timeout, std::vector<Finished>* finished) {
        bool any = false;
        for (;;) {
            const ULONG got = take_some(any ? 0 : timeout, finished);
            any = any || got > 0;
            if (got < kEntriesPerWait) return any;
        }
    }

    ULONG take_some(DWORD timeout, std::vector<Finished>* finished) {
        ULONG got = 0;
        if (!GetQueuedCompletionStatusEx(port, entries.data(), kEntriesPerWait, &got, timeout, FALSE)) return 0;
        for (ULONG i = 0; i < got; ++i) {
            if (entries[i].lpCompletionKey != kConnectKey || entries[i].lpOverlapped == nullptr) continue;
            std::unique_ptr<Attempt> attempt(reinterpret_cast<Attempt*>(entries[i].lpOverlapped));
            --outstanding;
            if (attempt->abandoned || finished == nullptr) {
                if (attempt->socket != INVALID_SOCKET) closesocket(attempt->socket);
                continue;
            }
            DWORD bytes = 0;
            DWORD flags = 0;
            int error = 0;
            if (!WSAGetOverlappedResult(attempt->socket, &attempt->overlapped, &bytes, FALSE, &flags)) {
                error = WSAGetLastError();
            }
            // Live only when the connection also closes cleanly.
            if (closesocket(attempt->socket) != 0 && error == 0) error = WSAGetLastError();
            attempts[attempt->tag] = nullptr;
            finished->push_back({attempt->tag, error});
        }
        return got;
    }
};

ConnectWaiter::ConnectWaiter(bool) : impl_(std::make_unique<Impl>()) {
    impl_->port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
}

ConnectWaiter::~ConnectWaiter() {
    for (std::size_t tag = 0; tag < impl_->attempts.size(); ++tag) abandon(tag);
    // The system writes an abandoned attempt's OVERLAPPED until the port
    // hands it back: wait for that, and leave to the end of the process
    // whatever does not come back in time.
    const ULONGLONG until = GetTickCount64() + kDrainMilliseconds;
    while (impl_->outstanding > 0) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until || !impl_->take(static_cast<DWORD>(until - now), nullptr)) break;
    }
    if (impl_->outstanding == 0 && impl_->port != nullptr) CloseHandle(impl_->port);
}

ConnectWaiter::Started ConnectWaiter::start(const Endpoint& endpoint, std::size_t tag) {
    if (const int started = start_winsock(); started != 0) return {false, started};
    if (impl_->port == nullptr) return {false, static_cast<int>(GetLastError())};
    const SOCKET socket = WSASocketW(endpoint.family, endpoint.socktype, endpoint.protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return {false, WSAGetLastError()};
    const auto fail = [socket] {
        const int error = WSAGetLastError();
        closesocket(socket);
        return Started{false, error != 0 ? error : WSAEINVAL};
    };
    const LPFN_CONNECTEX connect_ex = impl_->connect_ex(socket, endpoint.family);
    if (connect_ex == nullptr || !bind_any(socket, endpoint.family) ||
        CreateIoCompletionPort(handle_of(socket), impl_->port, kConnectKey, 0) == nullptr) {
        return fail();
    }
    auto attempt = std::make_unique<Attempt>();
    attempt->socket = socket;
    attempt->tag = tag;
    const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
    // Even an attempt that ends at once reports through the port.
    if (!connect_ex(socket, address, static_cast<int>(endpoint.address.size()), nullptr, 0, nullptr,
                    &attempt->overlapped) &&
        WSAGetLastError() != ERROR_IO_PENDING) {
        return fail();
    }
    if (tag >= impl_->attempts.size()) impl_->attempts.resize(tag + 1, nullptr);
    impl_->attempts[tag] = attempt.release();
    ++impl_->outstanding;
    return {true, 0};
}

void ConnectWaiter::abandon(std::size_t tag) noexcept {
    if (tag >= impl_->attempts.size() || impl_->attempts[tag] == nullptr) return;
    Attempt* attempt = std::exchange(impl_->attempts[tag], nullptr);
    attempt->abandoned = true;
    // The cancelled ConnectEx still comes back through the port.
    CancelIoEx(handle_of(attempt->socket), &attempt->overlapped);
    closesocket(std::exchange(attempt->socket, INVALID_SOCKET));
}

void ConnectWaiter::wake() noexcept {
    if (impl_->port != nullptr) PostQueuedCompletionStatus(impl_->port, 0, kWakeKey, nullptr);
}

// A completion port takes any number of sockets.
std::size_t ConnectWaiter::capacity() { return std::size_t{1} << 20U; }

// Under Wine each Winsock call is a round trip to its one server process,
// about fourteen requests a connection: one connection's life (WSASocketW,
// bind, the port, ConnectEx, its end, closesocket) took 380-500 us on one
// thread, 90-100 us of it creating the socket, so one thread opens 2-3
// connections a millisecond. Threads overlap the round trips until the
// server itself is busy (90 % at four): 5,000 at once went at 2.5-3 a ms on
// one thread, 4-6 on two, 5-7.5 on four and no more on eight. Closing on a
// thread of its own gained nothing (each hand-over costs server calls too),
// nor did the plain non-blocking path. On Windows the calls are the
// kernel's, and four threads cost nothing there.
std::size_t ConnectWaiter::best_threads() { return 4; }

void ConnectWaiter::wait(std::optional<std::chrono::milliseconds> timeout, std::vector<Finished>& finished) {
    const DWORD wait_ms =
        timeout ? static_cast<DWORD>(std::clamp<std::int64_t>(timeout->count(), 0, std::int64_t{1} << 30))
                : INFINITE;
    if (impl_->port == nullptr) {
        Sleep(std::min<DWORD>(wait_ms, 100));
        return;
    }
    impl_->take(wait_ms, &finished);
}

}  // namespace korvane_pc::tcp
