/*
 * Decides when a JSON value counts as filled, turns values back into text and measures how deep a
 * raw text nests. The one-line and the indented layout each walk the value recursively, append to
 * one output string and share the code for scalars, so a number kept as text appears with its kept
 * characters in both. The depth scan needs no parsed value, so it can run before a parse.
 */
#include "common/json_value.h"

#include "common/text.h"
#include "json_text_scan.h"

namespace korvane {

bool is_filled(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::binary:
        // A kept number is zero exactly when it reads as the whole number 0.
        if (is_number_text(value)) return exact_whole_value(value) != std::optional<std::int64_t>(0);
        return !value.get_binary().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    }
    return false;
}

// Names are tried in the order given, and a member that is present but not filled is passed over
// for the next name. The result points into object, so it must not outlive it.
const Json* first_filled(const Json& object, std::initializer_list<const char*> names) {
    if (!object.is_object()) return nullptr;
    for (const char* name : names) {
        const auto it = object.find(name);
        if (it != object.end() && is_filled(*it)) return &*it;
    }
    return nullptr;
}

std::string json_text_form(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::null:
    case Json::value_t::discarded: return {};
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    // Floats, numbers kept as text, arrays and objects end up here, with characters outside ASCII
    // left as they are.
    default: return dump_one_line(value, false);
    }
}

void append_json_string(std::string& out, std::string_view text, bool ascii_only) {
    out += '"';
    std::size_t pos = 0;
    // One UTF-16 unit as \uXXXX in lower-case hex.
    const auto escape_unit = [&out](char32_t unit) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    };
    // next_code_point moves pos forward. Each continue below goes on with this loop, so a
    // character that has a short escape never reaches the general case.
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        switch (c) {
        case U'"': out += "\\\""; continue;
        case U'\\': out += "\\\\"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\t': out += "\\t"; continue;
        case U'\b': out += "\\b"; continue;
        case U'\f': out += "\\f"; continue;
        default: break;
        }
        // Control characters are escaped in either mode. U+007F is above 0x7E, so it is escaped
        // only with ascii_only.
        if (c < 0x20 || (ascii_only && c > 0x7E)) {
            if (c >= 0x10000) {
                const char32_t v = c - 0x10000;
                escape_unit(0xD800 + (v >> 10));
                escape_unit(0xDC00 + (v & 0x3FF));
            } else {
                escape_unit(c);
            }
        } else {
            append_utf8(out, c);
        }
    }
    out += '"';
}

namespace {

// Strings, numbers, true, false and null, alike in both layouts.
void dump_scalar(std::string& out, const Json& value, bool ascii_only) {
    // Strings and kept numbers must be caught before dump(): that would ignore ascii_only, and
    // would write a kept number as an object listing its bytes.
    if (value.is_string()) {
        append_json_string(out, value.get_ref<const std::string&>(), ascii_only);
    } else if (is_number_text(value)) {
        out += number_text(value);
    } else {
        out += value.dump();
    }
}

void dump_into(std::string& out, const Json& value, bool ascii_only) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [name, member] : value.items()) {
            if (!first) out += ", ";
            first = false;
            append_json_string(out, name, ascii_only);
            out += ": ";
            dump_into(out, member, ascii_only);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            dump_into(out, element, ascii_only);
        }
        out += ']';
        break;
    }
    default: dump_scalar(out, value, ascii_only); break;
    }
}

void dump_indented_into(std::string& out, const Json& value, std::string_view line_break, std::size_t depth) {
    const bool is_object = value.is_object();
    if (!is_object && !value.is_array()) {
        dump_scalar(out, value, false);
        return;
    }
    // Handled first so that an empty array or object stays on one line instead of being split
    // around nothing.
    if (value.empty()) {
        out += is_object ? "{}" : "[]";
        return;
    }
    const auto next_line = [&](std::size_t level) {
        out += line_break;
        out.append(2 * level, ' ');
    };
    out += is_object ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        next_line(depth + 1);
        if (is_object) {
            append_json_string(out, it.key(), false);
            out += ": ";
        }
        dump_indented_into(out, *it, line_break, depth + 1);
    }
    // The closing bracket goes back to the container's own depth, two blanks per level, while its
    // items sit one level deeper.
    next_line(depth);
    out += is_object ? '}' : ']';
}

}  // namespace

std::string dump_one_line(const Json& value, bool ascii_only) {
    std::string out;
    dump_into(out, value, ascii_only);
    return out;
}

std::string dump_indented(const Json& value, std::string_view line_break) {
    std::string out;
    dump_indented_into(out, value, line_break, 0);
    return out;
}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool exceeds = false;
    for_each_outside_strings(text, [&](std::size_t i) {
        const char c = text[i];
        if (c == '[' || c == '{') {
            // Depth is raised before the comparison, so with a limit of 512 the 512th level still
            // passes and the 513th exceeds it.
            exceeds = ++depth > limit;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        // Jumping to the end stops the walk at the first level too deep, so exceeds cannot be
        // reset by a later bracket.
        return exceeds ? text.size() : i + 1;
    });
    return exceeds;
}

}  // namespace korvane
