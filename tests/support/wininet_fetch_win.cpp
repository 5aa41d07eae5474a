/*
 * Fetches a URL through WinINet with the proxy settings configured in Windows. A failed open
 * leaves its code in error; an HTTP failure such as 404 still has a response, so it shows in
 * status with error 0.
 */
#include <windows.h>

#include <wininet.h>

#include "tests/support/wininet_fetch.h"

namespace korvane::testing {

WinInetFetched fetch_as_windows_does(const std::string& url) {
    WinInetFetched fetched;
    HINTERNET session = InternetOpenW(L"Korvane test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (session == nullptr) {
        fetched.error = GetLastError();
        return fetched;
    }
    // Widens char by char, which suits ASCII URLs.
    const std::wstring wide(url.begin(), url.end());
    HINTERNET request = InternetOpenUrlW(session, wide.c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (request == nullptr) {
        fetched.error = GetLastError();
    } else {
        // Stays 0 when the query fails.
        DWORD status = 0;
        DWORD size = sizeof status;
        HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
        fetched.status = status;
        char buffer[8192];
        DWORD read = 0;
        // A successful read of zero bytes marks the end of the body.
        while (InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0)
            fetched.body.append(buffer, read);
        InternetCloseHandle(request);
    }
    InternetCloseHandle(session);
    return fetched;
}

}  // namespace korvane::testing
