#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// What the service client and the checks share of libcurl: the handles'
// owners, checked options, the one global start, how certificates are
// verified and the user agent. Included by their sources only, so that no
// header a window sees pulls in curl.
namespace korvane_curl {

struct EasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

struct MultiCleanup {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using Multi = std::unique_ptr<CURLM, MultiCleanup>;

struct SlistFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct ShareCleanup {
    void operator()(CURLSH* handle) const noexcept { curl_share_cleanup(handle); }
};
using Share = std::unique_ptr<CURLSH, ShareCleanup>;

// A libcurl call that failed while a transfer was being set up. Its text
// names the option, never a value that was set.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// libcurl's global start, once for the whole run (thread-safe in this
// libcurl). Throws SetupError when it cannot start.
void ensure_ready();

// A fresh easy handle, libcurl started first.
Easy new_easy();
Multi new_multi();

// line appended to list; throws SetupError when out of memory.
void append(Slist& list, const std::string& line);

// The option's name as libcurl knows it ("URL", "PROXYUSERNAME").
std::string option_name(CURLoption option);

[[noreturn]] void fail_option(CURLoption option, CURLcode code);

template <class Value>
void set(CURL* handle, CURLoption option, Value value) {
    if (const CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) fail_option(option, code);
}

// How a transfer verifies the certificates it meets; always on.
struct Verification {
    // Tests only: the one authority that verifies. Otherwise the system's
    // trusted authorities do (Schannel's store on Windows).
    std::optional<std::filesystem::path> ca_file;
    // The proxy speaks TLS itself: its certificate is verified the same way.
    bool tls_proxy = false;
};

void set_verification(CURL* handle, const Verification& verification);

// "korvane-pc/{the project's version}".
const char* user_agent();

}  // namespace korvane_curl
