#pragma once

#include <string>
#include <string_view>

namespace korvane_client {

// The API base as the client keeps it and joins paths to it: without the
// slashes at its end, so that "/proxy/list" follows it with exactly one.
inline std::string without_trailing_slashes(std::string_view api_base) {
    while (api_base.ends_with('/')) api_base.remove_suffix(1);
    return std::string(api_base);
}

}  // namespace korvane_client
