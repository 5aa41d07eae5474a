#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane_client {

// Replaces the characters of every JSON string value of a member named
// exactly "password" or "pass", at any depth, by "****"; quotes, names and
// everything else stay. Works on the text, so a broken or cut JSON text is
// masked as far as it goes.
//
// With max_characters, gives only the first max_characters characters of
// that result, exactly as masking the whole text and cutting would (a value
// that the cut splits is still masked whole), and reads little more of the
// text than those characters need.
std::string mask_passwords(std::string_view text, std::size_t max_characters = std::string_view::npos);

}  // namespace korvane_client
