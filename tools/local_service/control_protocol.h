#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/local_service/local_service.h"

// How a Windows test program under Wine drives a LocalService that runs in a
// Linux host process (korvane_local_service_host): the answer to give and
// the requests recorded travel as byte-exact records over loopback HTTP.
//
// Control API of the host, all on 127.0.0.1:
//   POST   /services            body "http" or "https"   -> "{id} {port}\n" + certificate PEM
//   PUT    /services/{id}/answer body encode_answer()     -> 204
//   GET    /services/{id}/requests                        -> encode_requests()
//   DELETE /services/{id}                                 -> 204 (stopped and gone)
namespace korvane::local_service {

// The environment variable that names the host's control address
// ("http://127.0.0.1:PORT") to a Windows test program.
inline constexpr const char* kHostVariable = "KORVANE_LOCAL_SERVICE_HOST";

std::string encode_answer(const Answer& answer);
std::optional<Answer> decode_answer(std::string_view bytes);

std::string encode_requests(const std::vector<RecordedRequest>& requests);
std::optional<std::vector<RecordedRequest>> decode_requests(std::string_view bytes);

}  // namespace korvane::local_service
