// The one parser of JSON from outside.
#include "common/json_value.h"

#include <vector>

#include "json_text_scan.h"

namespace korvane {

namespace {

// The positions of the "-0" tokens among all numbers of a valid text, in
// order (numbers are the runs of [-+.0-9eE] outside strings that start with
// "-" or a digit).
std::vector<std::size_t> negative_zero_positions(std::string_view text) {
    std::vector<std::size_t> positions;
    if (text.find("-0") == std::string_view::npos) return positions;
    const auto in_number = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    std::size_t count = 0;
    for_each_outside_strings(text, [&](std::size_t i) {
        const char c = text[i];
        if (c != '-' && !(c >= '0' && c <= '9')) return i + 1;
        std::size_t end = i + 1;
        while (end < text.size() && in_number(text[end])) ++end;
        if (text.substr(i, end - i) == "-0") positions.push_back(count);
        ++count;
        return end;
    });
    return positions;
}

// nlohmann's messages begin "[json.exception.parse_error.101] ", which tells
// a reader nothing.
std::string without_exception_id(std::string text) {
    if (text.starts_with("[json.exception.")) {
        const auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

// Builds the value as nlohmann's own parser does (last of duplicate names
// wins, no recursion), keeping the text of every number that no 64-bit
// integer holds.
class NumberKeepingBuilder {
public:
    NumberKeepingBuilder(Json& root, std::string_view text) : root_(root), numbers_(text) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(std::int64_t value) { return add(numbers_.integer(value)); }
    bool number_unsigned(std::uint64_t value) { return add(numbers_.unsigned_integer(value)); }
    bool number_float(double, const std::string& text) { return add(numbers_.floating(text)); }
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& value) { return add(std::move(value)); }
    bool start_object(std::size_t) {
        open_.push_back(place(Json::value_t::object));
        return true;
    }
    bool key(std::string& name) {
        member_ = &open_.back()->get_ref<Json::object_t&>()[name];
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(place(Json::value_t::array));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        error_ = without_exception_id(error.what());
        return false;
    }

    const std::string& error() const { return error_; }

private:
    template <class Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }

    template <class Value>
    Json* place(Value&& value) {
        if (open_.empty()) {
            root_ = Json(std::forward<Value>(value));
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            auto& elements = parent.get_ref<Json::array_t&>();
            elements.emplace_back(std::forward<Value>(value));
            return &elements.back();
        }
        *member_ = Json(std::forward<Value>(value));
        return member_;
    }

    Json& root_;
    JsonNumberReader numbers_;
    std::vector<Json*> open_;
    Json* member_ = nullptr;
    std::string error_;
};

}  // namespace

JsonNumberReader::JsonNumberReader(std::string_view text) : negative_zeros_(negative_zero_positions(text)) {}

Json JsonNumberReader::integer(std::int64_t value) {
    const std::size_t position = numbers_++;
    if (value == 0 && next_negative_zero_ < negative_zeros_.size() &&
        negative_zeros_[next_negative_zero_] == position) {
        ++next_negative_zero_;
        return number_from_text("-0");
    }
    return value;
}

Json JsonNumberReader::unsigned_integer(std::uint64_t value) {
    ++numbers_;
    return value;
}

Json JsonNumberReader::floating(const std::string& text) {
    ++numbers_;
    // The lexer writes the locale's decimal point into the token (for
    // strtod); a JSON number's only other characters are these.
    std::string own(text);
    for (char& c : own) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')) c = '.';
    }
    return number_from_text(own);
}

Json parse_json(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw JsonTextError("a NUL byte, which JSON allows nowhere");
    if (json_nesting_exceeds(text)) {
        throw JsonTextError("arrays and objects nest more than " + std::to_string(kMaxJsonNesting) +
                            " levels deep");
    }
    Json root;
    NumberKeepingBuilder builder(root, text);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) throw JsonTextError(builder.error());
    return root;
}

}  // namespace korvane
