#pragma once

#include <string>
#include <string_view>

#include "client/http_message.h"

namespace korvane_client {

// The header map as the "Headers: " log line shows it:
// {'Name': 'value', ...}, each text quoted and escaped the way Python's
// repr() writes a string.
std::string headers_log_text(const HeaderMap& headers);

// One text in that form, quotes included.
std::string quoted_for_log(std::string_view text);

// The token as the log may show it: its first six characters and
// "...(hidden)"; a token of six characters or fewer shows none of them.
std::string hidden_token(std::string_view token);

}  // namespace korvane_client
