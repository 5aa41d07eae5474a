#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "client/korvane_client.h"

namespace korvane_client {

// An answer body beyond this size fails in the transport. A real answer is
// far smaller (100,000 proxies come to about 15 MB); an endless or huge body
// must not take the machine's memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

// What _post does with the response once the transport has it: logs the
// status line and the masked snippet through log, fails on a status other
// than 200, decodes the body and fails on an answer that marks itself failed.
// Throws KorvaneError; returns the decoded value. Takes the response over,
// so that a large body is not copied. parse, when given, decodes the body
// instead of korvane::parse_json (false: not JSON).
Json read_answer(HttpResponse response, const std::function<void(std::string_view)>& log,
                 const AnswerParse& parse = {});

}  // namespace korvane_client
