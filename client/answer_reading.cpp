#include "client/answer_reading.h"

#include <optional>
#include <string>
#include <utility>

#include "answer_checks.h"
#include "client/body_text.h"
#include "common/text.h"

namespace korvane_client {

namespace {

// The service's own words about a refusal: the first filled "msg" or
// "message" of a JSON object body, when it is a text or a number. The
// user reads that rather than the raw body, which the log keeps.
std::optional<std::string> refusal_words(std::string_view text) {
    try {
        const Json answer = korvane::parse_json(text);
        if (!answer.is_object()) return std::nullopt;
        const Json* message = korvane::first_filled(answer, {"msg", "message"});
        if (message == nullptr || !(message->is_string() || message->is_number())) return std::nullopt;
        return korvane::json_text_form(*message);
    } catch (const korvane::JsonTextError&) {
        return std::nullopt;
    }
}

}  // namespace

Json read_answer(HttpResponse response, const std::function<void(std::string_view)>& log,
                 const AnswerParse& parse) {
    const std::string content_type = header_value(response.headers, "Content-Type");
    const std::string text = body_text(std::move(response.body), content_type);
    const std::string snippet = answer_snippet(text);
    log("RESPONSE HTTP " + std::to_string(response.status) +
        " Content-Type=" + korvane::to_valid_utf8(content_type));
    log("RESPONSE Body snippet: " + snippet);

    if (response.status != 200) {
        const auto words = refusal_words(text);
        throw KorvaneError("API HTTP " + std::to_string(response.status) + ": " + (words ? *words : snippet));
    }
    // Both parses refuse a NUL byte, which JSON allows nowhere, and a value
    // nested deeper than copying and writing it later could bear.
    Json answer;
    bool parsed = false;
    if (parse) {
        parsed = parse(text, answer);
    } else {
        try {
            answer = korvane::parse_json(text);
            parsed = true;
        } catch (const korvane::JsonTextError&) {
        }
    }
    if (!parsed) throw KorvaneError("API trả về không phải JSON.");
    raise_if_marked_failed(answer);
    return answer;
}

}  // namespace korvane_client
