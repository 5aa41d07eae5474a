/*
 * Builds the version text from libcurl's run-time data, adding the TLS library after a blank only
 * when one is reported.
 */
#include "client/http_library.h"

#include <curl/curl.h>

namespace korvane_client {

std::string http_library_version() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string text = "libcurl/";
    text += info->version != nullptr ? info->version : "?";
    if (info->ssl_version != nullptr) {
        text += ' ';
        text += info->ssl_version;
    }
    return text;
}

}  // namespace korvane_client
