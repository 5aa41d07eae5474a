#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvane {

// Member order matters to every JSON text this program writes or logs, and
// integers must stay apart from floats: ordered_json keeps both.
using Json = nlohmann::ordered_json;

// Present and not null, false, the number zero, an empty text, an empty
// array or an empty object.
bool is_filled(const Json& value);

// The first filled member among names, or nullptr when there is none.
const Json* first_filled(const Json& object, std::initializer_list<const char*> names);

// Text form of a value: a string unchanged, true/false, an integer in plain
// decimal, null as the empty text, anything else as its compact JSON.
std::string text_form(const Json& value);

// One-line JSON with ", " and ": " between items, as the request log and the
// request body show it. With ascii_only, every character outside printable
// ASCII is written as a \u escape (UTF-16, lower-case hex).
std::string dump_one_line(const Json& value, bool ascii_only);

// nlohmann parses and destroys a value of any depth without recursion, but
// copying, comparing and writing one recurse once per level: a text nested a
// hundred thousand levels deep would overflow the stack there. Texts from
// outside (the configuration file, the service's answers) deeper than this
// are refused before they are parsed.
inline constexpr std::size_t kMaxJsonNesting = 512;

// Whether the arrays and objects of a JSON text nest deeper than limit.
// Brackets inside strings do not count; a broken text is scanned as far as
// it goes.
bool json_nesting_exceeds(std::string_view text, std::size_t limit = kMaxJsonNesting);

// Escapes one string the same way, quotes included.
void append_json_string(std::string& out, std::string_view text, bool ascii_only);

}  // namespace korvane
