#include "client/answer_reading.h"

#include <string>
#include <utility>

#include "client/answer_checks.h"
#include "client/body_text.h"
#include "common/text.h"

namespace korvane_client {

Json read_answer(HttpResponse response, const std::function<void(std::string_view)>& log,
                 const AnswerParse& parse) {
    const std::string content_type = header_value(response.headers, "Content-Type");
    const std::string text = body_text(std::move(response.body), content_type);
    const std::string snippet = answer_snippet(text);
    log("RESPONSE HTTP " + std::to_string(response.status) +
        " Content-Type=" + korvane::to_valid_utf8(content_type));
    log("RESPONSE Body snippet: " + snippet);

    if (response.status != 200) {
        throw KorvaneError("API HTTP " + std::to_string(response.status) + ": " + snippet);
    }
    // The parser takes a NUL byte for the end of the text and would accept
    // whatever follows it, yet JSON allows that byte nowhere. A value nested
    // this deep would overflow the stack when it is copied or written later;
    // a parse of the caller's refuses it itself, as it reads.
    if (text.find('\0') != std::string::npos || (!parse && korvane::json_nesting_exceeds(text))) {
        throw KorvaneError("API trả về không phải JSON.");
    }
    Json answer;
    bool parsed = false;
    if (parse) {
        parsed = parse(text, answer);
    } else {
        answer = Json::parse(text, nullptr, false);
        parsed = !answer.is_discarded();
    }
    if (!parsed) throw KorvaneError("API trả về không phải JSON.");
    raise_if_marked_failed(answer);
    return answer;
}

}  // namespace korvane_client
