#pragma once

#include <string>
#include <string_view>

namespace korvane_pc {

// One proxy as a row hands it to the clipboard: the address and port in
// their text forms, the user name and password exactly as stored.
struct CopiedProxy {
    std::string host;
    std::string port;
    std::string protocol;
    std::string user;
    std::string password;
};

bool has_credentials(const CopiedProxy& proxy);

// "host:port".
std::string host_port_text(const CopiedProxy& proxy);
// "user:pass".
std::string user_pass_text(const CopiedProxy& proxy);
// "protocol://user:pass@host:port" with the user name and password
// percent-encoded; "protocol://host:port" without either. An IPv6 address
// goes in brackets; an empty protocol reads "http".
std::string proxy_url(const CopiedProxy& proxy);
// "host:port:user:pass", the pasted list's first format, or "host:port"
// without user name and password, so that copied rows paste back.
std::string list_line(const CopiedProxy& proxy);

// Every byte but the unreserved characters A-Z a-z 0-9 - . _ ~ as %XX.
std::string percent_encoded(std::string_view text);

}  // namespace korvane_pc
