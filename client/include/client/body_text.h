#pragma once

#include <string>
#include <string_view>

#include "client/http_message.h"

namespace korvane_client {

// Value of the first header with this name, letter case ignored; "" when
// there is none.
std::string header_value(const HeaderMap& headers, std::string_view name);

// The body as UTF-8 text, decoded by the charset the Content-Type declares;
// bytes that do not decode become U+FFFD. Without a declared charset, or
// with one this program does not know, the body is read as UTF-8. A body
// that is valid UTF-8 already becomes the text without a copy.
std::string body_text(std::string body, std::string_view content_type);

}  // namespace korvane_client
