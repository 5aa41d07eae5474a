#pragma once

#include <cstddef>
#include <string_view>

namespace korvane {

// Walks a JSON text outside its strings, as the scans that run before a
// parse need: visit(i) is called for each character at i that is neither
// inside a string nor one of its quotes, and returns the position to go on
// from (i + 1 for the next character, text.size() to stop). A backslash in a
// string escapes the character after it; a broken text is walked as far as
// it goes.
template <class Visit>
void for_each_outside_strings(std::string_view text, Visit visit) {
    bool in_string = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            ++i;
        } else if (c == '"') {
            in_string = true;
            ++i;
        } else {
            i = visit(i);
        }
    }
}

}  // namespace korvane
