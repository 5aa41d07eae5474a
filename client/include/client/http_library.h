#pragma once

#include <string>

namespace korvane_client {

// The HTTP library the client runs on, as it names itself at run time:
// "libcurl/7.88.1 Schannel", "libcurl/7.88.1 OpenSSL/3.0.15".
std::string http_library_version();

}  // namespace korvane_client
