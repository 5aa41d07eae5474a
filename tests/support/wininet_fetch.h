#pragma once

#include <cstdint>
#include <string>

// A Windows program that follows the system proxy, as a browser of the PC
// does: WinINet with INTERNET_OPEN_TYPE_PRECONFIG. Windows only.
namespace korvane::testing {

struct WinInetFetched {
    std::uint32_t status = 0;  // HTTP status
    std::string body;
    std::uint32_t error = 0;  // GetLastError() when the request failed
};

WinInetFetched fetch_as_windows_does(const std::string& url);

}  // namespace korvane::testing
