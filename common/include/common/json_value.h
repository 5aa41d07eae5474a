#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane {

// Member order matters to every JSON text this program writes or logs, and
// integers must stay apart from floats: ordered_json keeps both.
using Json = nlohmann::ordered_json;

// A number read from outside that no 64-bit integer holds exactly (a
// fraction, an exponent, more digits than 64 bits hold, or -0) keeps the
// text it was written with, so that it is shown and written back digit for
// digit: 123456789012345678901234567890 never turns into 1.2345678901234568e+29.
// It is held as a binary value of this subtype, a kind no JSON text yields.
inline constexpr std::uint8_t kNumberTextSubtype = 'N';

// A kept number from its JSON text (which must be a JSON number).
Json number_from_text(std::string_view text);
bool is_number_text(const Json& value);
// The kept number's text; only for is_number_text values.
std::string_view number_text(const Json& value);

// Any JSON number: an integer, a float made in code, or a kept number text.
bool is_number(const Json& value);

// The value of a number that is whole and fits a signed 64-bit integer, in
// whatever notation (12, 12.0, 1.2e1); nothing for a fraction, a number
// beyond that range or anything that is not a number. A kept text is read
// exactly, so 1.00000000000000000001 is a fraction.
std::optional<std::int64_t> exact_whole_value(const Json& value);

// Present and not null, false, the number zero (in any notation), an empty
// text, an empty array or an empty object.
bool is_filled(const Json& value);

// The first filled member among names, or nullptr when there is none.
const Json* first_filled(const Json& object, std::initializer_list<const char*> names);

// Text form of a value: a string unchanged, true/false, an integer in plain
// decimal, a kept number as its text, null as the empty text, anything else
// as its compact JSON.
std::string json_text_form(const Json& value);

// One-line JSON with ", " and ": " between items, as the request log and the
// request body show it. With ascii_only, every character outside printable
// ASCII is written as a \u escape (UTF-16, lower-case hex).
std::string dump_one_line(const Json& value, bool ascii_only);

// Indented JSON as the configuration file holds it: two blanks per level,
// ": " after names, non-ASCII as itself, line_break between lines and none
// after the last.
std::string dump_indented(const Json& value, std::string_view line_break);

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

// The failure of parse_json: what is wrong, and where.
class JsonTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The numbers of one JSON text as a SAX parse of it reports them, made into
// values as parse_json makes them. Integers reach the SAX interface without
// their text, and "-0" is the one integer that its value does not write
// back, so the text is searched for those first. Every number of the text
// must pass through here, in the order of the text.
class JsonNumberReader {
public:
    explicit JsonNumberReader(std::string_view text);
    Json integer(std::int64_t value);
    Json unsigned_integer(std::uint64_t value);
    // text: the number as the SAX parse hands it over.
    Json floating(const std::string& text);

private:
    std::vector<std::size_t> negative_zeros_;  // positions among all numbers
    std::size_t next_negative_zero_ = 0;
    std::size_t numbers_ = 0;
};

// The one parser of JSON from outside (the configuration file, the
// service's answers): numbers as above, integers that fit 64 bits as
// integers. Refuses, with JsonTextError, a text that is not one JSON value,
// one that holds a NUL byte anywhere (nlohmann would stop reading there and
// take what follows for nothing), and one nested deeper than kMaxJsonNesting.
Json parse_json(std::string_view text);

}  // namespace korvane
