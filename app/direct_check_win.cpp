#include "app/direct_check.h"

#include <memory>
#include <string>

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include "common/text.h"
#include "common/windows_error.h"

namespace korvane_pc {

namespace {

using Clock = std::chrono::steady_clock;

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

class Socket {
public:
    explicit Socket(SOCKET socket) : socket_(socket) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
    }
    SOCKET get() const { return socket_; }
    // Closes now; 0 or the Winsock error. The destructor then has nothing
    // left to do.
    int close() {
        const int result = closesocket(socket_);
        socket_ = INVALID_SOCKET;
        return result == 0 ? 0 : WSAGetLastError();
    }

private:
    SOCKET socket_;
};

int pending_error(SOCKET socket) {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return WSAGetLastError();
    }
    return error;
}

// Waits until a non-blocking connect has finished: Winsock reports success
// in the write set and failure in the exception set. 0 or the Winsock error.
int finish_connect(SOCKET socket, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return WSAETIMEDOUT;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval wait{};
        wait.tv_sec = static_cast<long>(left.count() / 1000000);
        wait.tv_usec = static_cast<long>(left.count() % 1000000);
        const int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEINTR) continue;
            return error;
        }
        if (ready == 0) return WSAETIMEDOUT;
        const int error = pending_error(socket);
        if (FD_ISSET(socket, &failed)) return error != 0 ? error : WSAECONNREFUSED;
        return error;
    }
}

// 0 when a connection to one address opened and closed again, else the
// Winsock error.
int connect_once(const ADDRINFOW& address, std::chrono::milliseconds timeout) {
    Socket socket(WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (socket.get() == INVALID_SOCKET) return WSAGetLastError();
    u_long non_blocking = 1;
    if (ioctlsocket(socket.get(), FIONBIO, &non_blocking) != 0) return WSAGetLastError();
    if (connect(socket.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) return error;
        if (const int finished = finish_connect(socket.get(), timeout); finished != 0) return finished;
    }
    return socket.close();
}

}  // namespace

void check_tcp_connect(const std::string& host, std::int64_t port, std::chrono::milliseconds timeout) {
    if (port < 0 || port > 65535) throw DirectCheckError("port must be 0-65535");
    // A C string would silently end the name at the NUL.
    if (host.find('\0') != std::string::npos) throw DirectCheckError("host name contains a NUL character");
    if (const int started = start_winsock(); started != 0) {
        throw DirectCheckError("Winsock cannot start: " + error_text(started));
    }

    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* found = nullptr;
    // The wide lookup takes a host name with any characters (an IDN) as typed.
    const int resolved = GetAddrInfoW(wide(host).c_str(), std::to_wstring(port).c_str(), &hints, &found);
    if (resolved != 0) throw DirectCheckError(error_text(resolved));
    const AddrInfoList addresses(found);

    int last_error = WSAEADDRNOTAVAIL;
    for (const ADDRINFOW* address = addresses.get(); address != nullptr; address = address->ai_next) {
        last_error = connect_once(*address, timeout);
        if (last_error == 0) return;
    }
    throw DirectCheckError(last_error == WSAETIMEDOUT ? "timed out" : error_text(last_error));
}

}  // namespace korvane_pc
