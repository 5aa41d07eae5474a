#include "client/answer_reading.h"

#include <string>

#include "client/answer_checks.h"
#include "client/body_text.h"
#include "common/text.h"

namespace korvane_client {

Json read_answer(const HttpResponse& response, const std::function<void(std::string_view)>& log) {
    const std::string content_type = header_value(response.headers, "Content-Type");
    const std::string text = body_text(response.body, content_type);
    const std::string snippet = answer_snippet(text);
    log("RESPONSE HTTP " + std::to_string(response.status) +
        " Content-Type=" + korvane::to_valid_utf8(content_type));
    log("RESPONSE Body snippet: " + snippet);

    if (response.status != 200) {
        throw KorvaneError("API HTTP " + std::to_string(response.status) + ": " + snippet);
    }
    // parse_json also refuses a NUL byte and a value nested deeper than
    // copying and writing it later could bear.
    Json answer;
    try {
        answer = korvane::parse_json(text);
    } catch (const korvane::JsonTextError&) {
        throw KorvaneError("API trả về không phải JSON.");
    }
    raise_if_marked_failed(answer);
    return answer;
}

}  // namespace korvane_client
