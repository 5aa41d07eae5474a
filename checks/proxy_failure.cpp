#include "proxy_failure.h"

#include <cerrno>

#include "common/text.h"

namespace korvane_pc {

namespace {

// What a refused or unreachable connection reports through
// CURLINFO_OS_ERRNO: errno values, or Winsock's codes.
#ifdef _WIN32
constexpr long kRefused = 10061;          // WSAECONNREFUSED
constexpr long kNetUnreachable = 10051;   // WSAENETUNREACH
constexpr long kHostUnreachable = 10065;  // WSAEHOSTUNREACH
constexpr long kTimedOut = 10060;         // WSAETIMEDOUT
#else
constexpr long kRefused = ECONNREFUSED;
constexpr long kNetUnreachable = ENETUNREACH;
constexpr long kHostUnreachable = EHOSTUNREACH;
constexpr long kTimedOut = ETIMEDOUT;
#endif

// An empty secret is found in every text, so without the first test a row without a login would
// never get libcurl's own message.
bool holds(std::string_view text, std::string_view secret) {
    return !secret.empty() && text.find(secret) != std::string_view::npos;
}

// libcurl's own words, or its plain text of the code where those could
// name a credential.
std::string curl_words(const TransferFailure& failure) {
    const std::string_view text = failure.curl_text;
    // The whole message is dropped, not masked. With the user name "proxy", a message containing
    // that word gives way to the code's fixed text, which holds nothing of the row.
    if (text.empty() || holds(text, failure.user) || holds(text, failure.password)) {
        return curl_easy_strerror(failure.code);
    }
    return korvane::to_valid_utf8(text);
}

std::string socks_text(const TransferFailure& failure) {
    switch (static_cast<CURLproxycode>(failure.proxy_error)) {
    case CURLPX_USER_REJECTED: return "SOCKS5: proxy từ chối user/pass";
    case CURLPX_NO_AUTH: return "SOCKS5: proxy không nhận cách đăng nhập nào được đưa ra";
    case CURLPX_LONG_USER:
    case CURLPX_LONG_PASSWD: return "SOCKS5: user hoặc mật khẩu dài quá 255 byte";
    case CURLPX_REPLY_CONNECTION_REFUSED: return "SOCKS5: máy đích từ chối kết nối của proxy";
    case CURLPX_REPLY_HOST_UNREACHABLE: return "SOCKS5: proxy không tới được máy đích";
    case CURLPX_REPLY_NETWORK_UNREACHABLE: return "SOCKS5: proxy không tới được mạng của máy đích";
    case CURLPX_REPLY_NOT_ALLOWED: return "SOCKS5: luật của proxy không cho phép kết nối này";
    case CURLPX_REPLY_TTL_EXPIRED: return "SOCKS5: hết TTL";
    case CURLPX_REPLY_GENERAL_SERVER_FAILURE: return "SOCKS5: proxy báo lỗi";
    case CURLPX_CLOSED:
    case CURLPX_RECV_AUTH:
    case CURLPX_RECV_CONNECT:
    case CURLPX_RECV_REQACK:
    case CURLPX_RECV_ADDRESS: return "SOCKS5: proxy đóng kết nối";
    case CURLPX_BAD_VERSION: return "SOCKS5: không phải proxy SOCKS5";
    default: return "SOCKS5: " + curl_words(failure);
    }
}

std::string connect_failure_text(const TransferFailure& failure) {
    return unreachable_text(failure.os_error).value_or("không kết nối được tới proxy: " + curl_words(failure));
}

std::string_view protocol_name(ProxyProtocol protocol) {
    switch (protocol) {
    case ProxyProtocol::Http: return "HTTP";
    case ProxyProtocol::Https: return "HTTPS";
    case ProxyProtocol::Socks5: return "SOCKS5";
    case ProxyProtocol::None: break;
    }
    return "?";
}

}  // namespace

std::string duration_text(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    // 10000 ms gives "10 s", 1500 ms gives "1500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::optional<std::string> unreachable_text(long os_error) {
    switch (os_error) {
    case kRefused: return "proxy từ chối kết nối";
    case kNetUnreachable:
    case kHostUnreachable:
    case kTimedOut: return "không tới được proxy";
    default: return std::nullopt;
    }
}

bool no_http_answer(CURLcode code) {
    switch (code) {
    case CURLE_GOT_NOTHING:           // closed at once
    case CURLE_RECV_ERROR:            // closed or reset before an answer, CONNECT's included
    case CURLE_SEND_ERROR:            // closed while the request went out
    case CURLE_WEIRD_SERVER_REPLY:    // bytes that are no HTTP status line
    case CURLE_UNSUPPORTED_PROTOCOL:  // bytes taken for an HTTP/0.9 answer
        return true;
    default: return false;
    }
}

std::string mismatch_text(ProxyProtocol answered, ProxyProtocol row) {
    return "proxy trả lời như " + std::string(protocol_name(answered)) + ", không phải " +
           std::string(protocol_name(row));
}

std::string status_text(long status, bool from_http_proxy) {
    // tinyproxy, for one, answers a wrong password with 401 and a missing
    // one with 407. The check URL asks for no login, so through an HTTP
    // proxy either is the proxy's refusal.
    if (from_http_proxy && status == 407) return "proxy cần đăng nhập (407 Proxy Authentication Required)";
    if (from_http_proxy && status == 401) return "proxy từ chối user/pass (401 Unauthorized)";
    std::string text = "HTTP " + std::to_string(status);
    if (status >= 300 && status < 400) text += ": không đi theo chuyển hướng";
    return text;
}

std::string failure_text(const TransferFailure& failure) {
    if (failure.connect_status == 401 || failure.connect_status == 407) {
        return status_text(failure.connect_status, true);
    }
    if (failure.connect_status >= 300) {
        return "proxy từ chối mở tunnel: HTTP " + std::to_string(failure.connect_status);
    }
    switch (failure.code) {
    case CURLE_OPERATION_TIMEDOUT: return "hết thời gian chờ sau " + duration_text(failure.timeout);
    case CURLE_COULDNT_CONNECT: return connect_failure_text(failure);
    case CURLE_COULDNT_RESOLVE_PROXY: return "không tìm thấy tên máy của proxy";
    case CURLE_PROXY: return socks_text(failure);
    case CURLE_GOT_NOTHING: return "không có câu trả lời qua proxy";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR: return "TLS: " + curl_words(failure);
    default: return curl_words(failure);
    }
}

}  // namespace korvane_pc
