#include "answer_checks.h"

#include "client/korvane_error.h"
#include "client/password_masking.h"
#include "common/text.h"

namespace korvane_client {

namespace {

constexpr std::size_t kSnippetCharacters = 1000;

bool reads_false(const korvane::Json& answer, const char* name) {
    const auto it = answer.find(name);
    if (it == answer.end()) return false;
    if (it->is_boolean()) return !it->get<bool>();
    return it->is_string() && korvane::ascii_lower(it->get_ref<const std::string&>()) == "false";
}

}  // namespace

std::string answer_snippet(std::string_view text) {
    // Masking only what the snippet shows: a body of 100,000 proxies is
    // megabytes long. Line breaks are blanks to the masking as to the
    // snippet, so turning them into blanks afterwards gives the same text.
    std::string snippet = mask_passwords(text, kSnippetCharacters);
    for (char& c : snippet) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return snippet;
}

void raise_if_marked_failed(const korvane::Json& answer) {
    if (!answer.is_object()) return;
    if (!reads_false(answer, "status") && !reads_false(answer, "success")) return;
    const korvane::Json* message = korvane::first_filled(answer, {"msg", "message"});
    throw KorvaneError(message ? korvane::json_text_form(*message) : std::string("API trả về lỗi."));
}

}  // namespace korvane_client
