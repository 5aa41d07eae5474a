#include "checks/check_result.h"

#include "checks/open_files.h"
#include "tcp_sockets.h"

namespace korvane_pc {

std::string_view protocol_text(ProxyProtocol protocol) {
    switch (protocol) {
    case ProxyProtocol::Http: return "http";
    case ProxyProtocol::Https: return "https";
    case ProxyProtocol::Socks5: return "socks5";
    case ProxyProtocol::None: break;
    }
    return {};
}

std::string_view https_way_text(HttpsWay way) {
    switch (way) {
    case HttpsWay::Connect: return "connect";
    case HttpsWay::Tls: return "tls";
    case HttpsWay::None: break;
    }
    return {};
}

std::optional<std::size_t> raise_open_file_limit() { return tcp::raise_descriptor_limit(); }

}  // namespace korvane_pc
