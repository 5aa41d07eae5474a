// Whole-number reading against a plain reference: the text trimmed of
// Unicode white space must be an optional sign and ASCII digits, read by
// std::from_chars within the 64-bit range; anything else reads as nothing.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "fuzz/fuzz_check.h"

namespace {

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The white space of plain ASCII text: tab to carriage return and the blank.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

// from_chars takes a "-" but no "+"; a "+" must still be followed by a digit.
std::optional<std::int64_t> reference(std::string_view core) {
    if (!is_ascii(core)) return std::nullopt;
    if (core.starts_with('+')) {
        core.remove_prefix(1);
        if (core.empty() || core.front() < '0' || core.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(core.data(), core.data() + core.size(), value);
    if (error != std::errc() || end != core.data() + core.size()) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int64_t> read = korvane::read_whole_number(text);

    if (is_ascii(text)) FUZZ_CHECK(read == reference(trim_ascii(text)));
    // Beyond ASCII only the trimming differs: Unicode white space at the ends.
    FUZZ_CHECK(read == reference(korvane::trim(text)));
    return 0;
}
