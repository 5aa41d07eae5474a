#pragma once

#include <string>
#include <string_view>

#include "list_formats/list_format.h"

namespace korvane_pc {

// One proxy as a row hands it to the clipboard or an export: the address
// and port in their text forms, the user name and password exactly as
// stored.
struct CopiedProxy {
    std::string host;
    std::string port;
    std::string protocol;
    std::string user;
    std::string password;
};

// The same as views, for writing many rows without copying their texts.
struct ProxyText {
    std::string_view host;
    std::string_view port;
    std::string_view protocol;
    std::string_view user;
    std::string_view password;
};

bool has_credentials(const CopiedProxy& proxy);

// The proxy's line in a line format (any but Csv), without a line end. An
// address that holds ":" (IPv6) goes in brackets; a proxy without user name
// and password is plain host:port in the formats that would carry them.
// The List tab reads the line back, in that format, to the same address,
// port, user name and password (an address already in brackets, "[::1]",
// as the address inside them). Where the plain line would not (a user name
// holding ":", a line break, a blank at either end of the line...), the
// line is the proxy's URL instead, which does, its protocol being one of
// the List tab's; the URL of the host:port format leaves the user name and
// password out.
void append_list_line(std::string& out, const ProxyText& proxy, ListFormat format);
std::string list_line(const CopiedProxy& proxy, ListFormat format);
// The same, and in the formats without a protocol a proxy that a plain line
// would give another protocol (loses_protocol) goes as its URL, where a URL
// reads back with it (http, https, socks5 in any letter case); a proxy that
// must go as its URL for another reason, with a protocol that no URL line
// reads back with (socks4, empty), goes under the tab's protocol.
void append_list_line(std::string& out, const ProxyText& proxy, ListFormat format,
                      std::string_view plain_protocol);

// Whether a line without a protocol, read back with plain_protocol (the
// List tab's Protocol choice), gives the proxy another protocol than its
// own: letter case aside, and an empty protocol loses nothing.
bool loses_protocol(std::string_view protocol, std::string_view plain_protocol);

// "host:port".
std::string host_port_text(const CopiedProxy& proxy);
// "user:pass", exactly as stored.
std::string user_pass_text(const CopiedProxy& proxy);
// "protocol://user:pass@host:port": the user name and password
// percent-encoded, the host where it must be; "protocol://host:port" without
// either. An empty protocol reads "http".
std::string proxy_url(const CopiedProxy& proxy);
// "host:port:user:pass", the List tab's first format, or "host:port"
// without user name and password, so that copied rows paste back.
std::string list_line(const CopiedProxy& proxy);

// Every byte but the unreserved characters A-Z a-z 0-9 - . _ ~ as %XX.
std::string percent_encoded(std::string_view text);

// The address a host names: the inside of "[...]" (when no other "]" is in
// it), else the host itself. A host in brackets reads back as this.
std::string_view bare_address(std::string_view host);

}  // namespace korvane_pc
