#pragma once

#include <string>
#include <string_view>

// Percent-encoding of the parts of a proxy URL.
namespace korvane_pc {

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX: for a user name or password.
void append_percent_encoded(std::string& out, std::string_view text);

// A host as a URL holds it: ordinary host names, addresses and non-ASCII
// letters stay as they are; what would end the host or change how the URL
// is read ("%", "@", "/", "?", "#", "[", "]"), white space, control
// characters and bytes of no valid UTF-8 character go as %XX.
void append_host_encoded(std::string& out, std::string_view host);

// Whether the text holds a "%" followed by two hex digits.
bool has_percent_escape(std::string_view text);
// Every "%" followed by two hex digits as the byte they give; any other "%"
// stays as it is.
std::string percent_decoded(std::string_view text);

}  // namespace korvane_pc
