#pragma once

#include <string>
#include <string_view>

namespace korvane_client {

// Replaces the characters of every JSON string value of a member named
// exactly "password" or "pass", at any depth, by "****"; quotes, names and
// everything else stay. Works on the text, so a broken or cut JSON text is
// masked as far as it goes.
std::string mask_passwords(std::string_view text);

}  // namespace korvane_client
