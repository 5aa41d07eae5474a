#include "korvane_curl/curl_layer.h"

namespace korvane_curl {

namespace {

#ifndef _WIN32
// libcurl's built-in authorities: a bundle file, a folder, or both.
const char* built_in(CURL* handle, CURLINFO info) {
    char* value = nullptr;
    if (curl_easy_getinfo(handle, info, &value) != CURLE_OK) return nullptr;
    return value != nullptr && *value != '\0' ? value : nullptr;
}
#endif

}  // namespace

void set_verification(CURL* handle, const Verification& verification) {
    set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (verification.tls_proxy) {
        set(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
        set(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    }
    if (verification.ca_file) {
        const std::string file = verification.ca_file->string();
        set(handle, CURLOPT_CAINFO, file.c_str());
        set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        if (verification.tls_proxy) {
            set(handle, CURLOPT_PROXY_CAINFO, file.c_str());
            set(handle, CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
        }
        return;
    }
#ifdef _WIN32
    set(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    if (verification.tls_proxy) set(handle, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#else
    // Debian builds libcurl with both the bundle and the folder of the
    // system's authorities, which update-ca-certificates makes from the same
    // list. With the folder set, libcurl reads the whole bundle again for
    // every connection; with the bundle alone it keeps the loaded store in
    // the multi handle (CURLOPT_CA_CACHE_TIMEOUT), so a batch parses it once.
    if (built_in(handle, CURLINFO_CAINFO) != nullptr && built_in(handle, CURLINFO_CAPATH) != nullptr) {
        set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        if (verification.tls_proxy) set(handle, CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    }
#endif
}

}  // namespace korvane_curl
