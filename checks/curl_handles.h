#pragma once

#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>

// libcurl's handles as the checks through the proxy own them. Only the
// checks' own sources include this: curl stays out of every public header.
namespace korvane_pc::curl {

struct EasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

struct MultiCleanup {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using Multi = std::unique_ptr<CURLM, MultiCleanup>;

// A libcurl call that failed while a check was being set up; its text never
// holds a value that was set.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Once for the whole run; throws SetupError when libcurl cannot start.
void ensure_ready();

template <class Value>
void set(CURL* handle, CURLoption option, Value value) {
    if (const CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) {
        throw SetupError("cannot set up the check (libcurl option " + std::to_string(option) +
                         "): " + curl_easy_strerror(code));
    }
}

}  // namespace korvane_pc::curl
