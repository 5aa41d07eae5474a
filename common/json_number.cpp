// Numbers kept as the text they were written with.
#include "common/json_value.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace korvane {

namespace {

// The parts of a JSON number text: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
struct NumberParts {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
    std::string_view exponent;  // digits, after its sign
    bool exponent_negative = false;
};

// Splits without validating: a missing part comes back empty, and whatever follows the last part
// is ignored. "-12.50e3" gives negative, "12", "50" and "3". The parts are views into text.
NumberParts split_number(std::string_view text) {
    NumberParts parts;
    std::size_t pos = 0;
    if (pos < text.size() && text[pos] == '-') {
        parts.negative = true;
        ++pos;
    }
    const auto digits = [&] {
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        return text.substr(start, pos - start);
    };
    parts.whole = digits();
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        parts.fraction = digits();
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            parts.exponent_negative = text[pos++] == '-';
        parts.exponent = digits();
    }
    return parts;
}

// Works on the decimal digits, never through a double, so nothing is rounded. "1.50e1" becomes the
// digits "150" with scale 1 - 2 = -1; dropping the trailing zero gives "15" with scale 0, hence
// 15. "1.5" stays at scale -1 and has no whole value.
std::optional<std::int64_t> number_text_whole_value(std::string_view text) {
    const NumberParts parts = split_number(text);
    std::string digits;
    digits.reserve(parts.whole.size() + parts.fraction.size());
    digits.append(parts.whole).append(parts.fraction);
    const std::size_t first = digits.find_first_not_of('0');
    // Without a non-zero digit the value is 0 whatever the exponent, as in "-0" or "0e999". From
    // here on the digits start with a non-zero one, so the loop that drops trailing zeros stops
    // before the string runs empty.
    if (first == std::string::npos) return 0;
    digits.erase(0, first);

    // value = digits x 10^scale. A huge exponent only needs to be known as
    // huge: anything beyond 19 digits is out of range, whatever the rest.
    constexpr std::int64_t kFar = 1'000'000;
    std::int64_t exponent = 0;
    for (const char c : parts.exponent) exponent = std::min(exponent * 10 + (c - '0'), kFar);
    std::int64_t scale =
        (parts.exponent_negative ? -exponent : exponent) - static_cast<std::int64_t>(parts.fraction.size());
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (scale < 0) return std::nullopt;  // a fraction is left
    if (static_cast<std::int64_t>(digits.size()) + scale > 19) return std::nullopt;

    // 19 digits fit an unsigned 64-bit integer; the sign decides the limit.
    std::uint64_t magnitude = 0;
    for (const char c : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (parts.negative ? 1 : 0);
    for (std::int64_t i = 0; i < scale; ++i) {
        if (magnitude > limit / 10) return std::nullopt;
        magnitude *= 10;
    }
    if (magnitude > limit) return std::nullopt;
    if (!parts.negative) return static_cast<std::int64_t>(magnitude);
    // A negative magnitude of 2^63 is the minimum itself, but it has no positive int64_t to
    // negate, so it is returned directly.
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

}  // namespace

// Stores the characters unchecked as the bytes of a binary value; the subtype is what later tells
// it from other binary data.
Json number_from_text(std::string_view text) {
    return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kNumberTextSubtype);
}

bool is_number_text(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == kNumberTextSubtype;
}

// A view into the value's own bytes, valid only while that value lives unchanged. Call it only
// once is_number_text holds, since get_binary throws for other types.
std::string_view number_text(const Json& value) {
    const auto& bytes = value.get_binary();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_number(const Json& value) { return value.is_number() || is_number_text(value); }

// Nothing is rounded or clamped: a fraction, an out-of-range number or a value that is no number
// gives nothing.
std::optional<std::int64_t> exact_whole_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    case Json::value_t::number_float: {
        // 2^63 is the first double beyond the range; every double of
        // magnitude 2^53 or more is whole.
        const double number = value.get<double>();
        // Written as a negation so that NaN, which fails both comparisons, is refused too. The
        // range must be settled before the cast, which is undefined for a double that int64_t
        // cannot hold.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) return std::nullopt;
        const auto whole = static_cast<std::int64_t>(number);
        // The cast cuts off the fraction, so 2.5 turns into 2 and no longer matches.
        if (static_cast<double>(whole) != number) return std::nullopt;
        return whole;
    }
    case Json::value_t::binary:
        if (is_number_text(value)) return number_text_whole_value(number_text(value));
        return std::nullopt;
    default: return std::nullopt;
    }
}

}  // namespace korvane
