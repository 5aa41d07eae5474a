// Winsock's select takes FD_SETSIZE sockets per set, a default of 64 that
// Winsock lets a program raise before including its header; one wait then
// covers every connection in flight and the wake-up socket. WSAPoll is not
// used: before Windows 10 2004 it never reports a refused connect.
#define FD_SETSIZE 1024

#include <algorithm>
#include <memory>
#include <string>

#include <winsock2.h>
#include <windows.h>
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

std::vector<Endpoint> endpoints_of(const ADDRINFOW* list) {
    std::vector<Endpoint> endpoints;
    for (const ADDRINFOW* entry = list; entry != nullptr; entry = entry->ai_next) {
        const auto* bytes = reinterpret_cast<const std::byte*>(entry->ai_addr);
        endpoints.push_back({entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                             std::vector<std::byte>(bytes, bytes + entry->ai_addrlen)});
    }
    return endpoints;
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

std::string failure_text(int code) { return code == WSAETIMEDOUT ? "timed out" : error_text(code); }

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

int close_connected(NativeSocket socket) { return closesocket(socket_of(socket)) == 0 ? 0 : WSAGetLastError(); }

void discard(NativeSocket socket) noexcept { closesocket(socket_of(socket)); }

struct ConnectWaiter::Impl {
    // A UDP socket on 127.0.0.1 connected to itself: select waits on
    // sockets alone, so a wake-up is a datagram. INVALID_SOCKET when the
    // waiter is not woken.
    SOCKET wake = INVALID_SOCKET;
    // Wakeable, but no wake-up socket could be made: waits are cut into slices.
    bool sliced = false;
    // fd_set is large with FD_SETSIZE raised: kept off the stack.
    fd_set writable{};
    fd_set failed{};
    fd_set readable{};
};

namespace {

SOCKET make_wake_socket() {
    if (start_winsock() != 0) return INVALID_SOCKET;
    const SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return INVALID_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || !set_non_blocking(socket)) {
        closesocket(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

}  // namespace

ConnectWaiter::ConnectWaiter(bool wakeable) : impl_(std::make_unique<Impl>()) {
    if (!wakeable) return;
    impl_->wake = make_wake_socket();
    impl_->sliced = impl_->wake == INVALID_SOCKET;
}

ConnectWaiter::~ConnectWaiter() {
    if (impl_->wake != INVALID_SOCKET) closesocket(impl_->wake);
}

void ConnectWaiter::wake() noexcept {
    if (impl_->wake == INVALID_SOCKET) return;
    // A full buffer is already a wake-up.
    const char byte = 1;
    send(impl_->wake, &byte, 1, 0);
}

std::size_t ConnectWaiter::capacity() { return FD_SETSIZE - 1; }

void ConnectWaiter::wait(const std::vector<NativeSocket>& sockets,
                         std::optional<std::chrono::milliseconds> timeout, std::vector<Finished>& finished) {
    constexpr std::chrono::milliseconds slice(100);
    if (impl_->sliced) timeout = std::min(timeout.value_or(slice), slice);
    const bool woken = impl_->wake != INVALID_SOCKET;
    if (sockets.empty() && !woken) {
        // select refuses empty sets: a plain pause.
        Sleep(static_cast<DWORD>(std::clamp<std::int64_t>(timeout.value_or(slice).count(), 0, 1 << 30)));
        return;
    }
    fd_set& writable = impl_->writable;
    fd_set& failed = impl_->failed;
    fd_set& readable = impl_->readable;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_ZERO(&readable);
    // Winsock reports an opened connection in the write set and a failed
    // one in the exception set.
    for (const NativeSocket socket : sockets) {
        FD_SET(socket_of(socket), &writable);
        FD_SET(socket_of(socket), &failed);
    }
    if (woken) FD_SET(impl_->wake, &readable);
    timeval wait{};
    if (timeout) {
        const std::int64_t micros = std::clamp<std::int64_t>(timeout->count(), 0, 1 << 30) * 1000;
        wait.tv_sec = static_cast<long>(micros / 1000000);
        wait.tv_usec = static_cast<long>(micros % 1000000);
    }
    const int ready = select(0, &readable, &writable, &failed, timeout ? &wait : nullptr);
    if (ready == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        if (error == WSAEINTR) return;
        for (std::size_t i = 0; i < sockets.size(); ++i) finished.push_back({i, error});
        return;
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const SOCKET socket = socket_of(sockets[i]);
        if (FD_ISSET(socket, &failed)) {
            const int error = pending_error(socket);
            finished.push_back({i, error != 0 ? error : WSAECONNREFUSED});
        } else if (FD_ISSET(socket, &writable)) {
            finished.push_back({i, pending_error(socket)});
        }
    }
    if (woken && FD_ISSET(impl_->wake, &readable)) {
        char drained[64];
        while (recv(impl_->wake, drained, sizeof drained, 0) > 0) {
        }
    }
}

}  // namespace korvane_pc::tcp
