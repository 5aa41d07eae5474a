#include "korvane_curl/curl_layer.h"

namespace korvane_curl {

void ensure_ready() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw SetupError(std::string("libcurl cannot start: ") + curl_easy_strerror(code));
}

Easy new_easy() {
    ensure_ready();
    Easy easy(curl_easy_init());
    if (!easy) throw SetupError("libcurl cannot make a request handle");
    return easy;
}

Multi new_multi() {
    ensure_ready();
    Multi multi(curl_multi_init());
    if (!multi) throw SetupError("libcurl cannot make a multi handle");
    return multi;
}

void append(Slist& list, const std::string& line) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr) throw SetupError("out of memory while building the request headers");
    // On success the old head is part of the longer list.
    (void)list.release();
    list.reset(longer);
}

std::string option_name(CURLoption option) {
    if (const curl_easyoption* known = curl_easy_option_by_id(option);
        known != nullptr && known->name != nullptr) {
        return known->name;
    }
    return std::to_string(option);
}

void fail_option(CURLoption option, CURLcode code) {
    throw SetupError("cannot set up the request (libcurl option " + option_name(option) +
                     "): " + curl_easy_strerror(code));
}

const char* user_agent() { return "korvane-pc/" KORVANE_VERSION; }

}  // namespace korvane_curl
