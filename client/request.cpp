/*
 * Sends one JSON POST to the service and returns what read_answer makes of the response, logging
 * along the way. _post takes the URL, headers and time limit from a single snapshot of the
 * settings and runs the HTTP call with the system proxy disabled. The headers are built twice by
 * headers_of, masked for the log and real for the request. Failures of the call become
 * KorvaneError, except a stop, which passes through unchanged.
 */
#include <utility>

#include "api_base.h"
#include "client/answer_reading.h"
#include "client/http_transport.h"
#include "client/korvane_client.h"
#include "common/text.h"
#include "headers_log_text.h"

namespace korvane_client {

namespace {

// The HTTP client takes header values as text only.
void check_cookie_kind(const Json& cookie) {
    if (korvane::is_filled(cookie) && !cookie.is_string()) {
        // A number kept as its text is held as a binary value: say "number".
        const char* kind = korvane::is_number(cookie) ? "number" : cookie.type_name();
        throw HttpClientError(std::string("Invalid header value for 'Cookie': a JSON ") + kind + " is not a text");
    }
}

}  // namespace

HeaderMap KorvaneClient::_headers(bool hide) const { return headers_of(call_settings(), hide); }

HeaderMap KorvaneClient::headers_of(const CallSettings& settings, bool hide) {
    const std::string& token = settings.api_token;
    if (token.empty()) throw KorvaneError("Chưa cấu hình Authorization token.");
    HeaderMap headers;
    headers.emplace_back("Content-Type", "application/json");
    headers.emplace_back("Authorization", hide ? hidden_token(token) : token);
    if (korvane::is_filled(settings.cookie)) {
        headers.emplace_back("Cookie",
                             hide ? std::string("****(cookie)") : korvane::json_text_form(settings.cookie));
    }
    return headers;
}

Json KorvaneClient::_post(std::string_view path, const Json& payload, const AnswerParse& parse,
                          std::stop_token stop) {
    // Read once: another thread may change the settings meanwhile.
    const CallSettings settings = call_settings();
    if (settings.api_base.empty()) throw KorvaneError("Chưa cấu hình API Base.");
    const std::string url = without_trailing_slashes(settings.api_base) + std::string(path);
    // The conditional yields a temporary either way, a copy of payload or a new empty object, and
    // the reference keeps it alive until the function ends. A null payload is therefore sent as
    // {}.
    const Json& body = korvane::is_filled(payload) ? payload : Json::object();

    _log("REQUEST POST " + url);
    // An empty token makes headers_of throw here, after the request line is logged but before
    // anything is sent.
    _log("Headers: " + headers_log_text(headers_of(settings, true)));
    _log("Payload: " + korvane::dump_one_line(body, false));

    HttpPost request;
    request.url = url;
    request.headers = headers_of(settings, false);
    // ASCII only, unlike the logged payload, which keeps other characters readable; both come from
    // the same body.
    request.body = korvane::dump_one_line(body, true);
    request.timeout = settings.request_timeout;
    request.ca_file = settings.ca_file;
    request.max_body_bytes = kMaxAnswerBytes;
    request.stop = std::move(stop);

    HttpResponse response;
    try {
        response = _with_system_proxy_disabled([&] {
            // Checked inside the try so that a cookie of the wrong kind is logged and turned into
            // KorvaneError like a transport failure.
            check_cookie_kind(settings.cookie);
            return http_post(request);
        });
    } catch (const CallStopped& stopped) {
        // This handler stands before the general ones so that they cannot turn a stop into a
        // KorvaneError.
        _log(std::string("STOPPED (request): ") + stopped.what());
        throw;
    } catch (const HttpClientError& error) {
        _log(std::string("EXCEPTION (request): ") + error.what());
        throw KorvaneError(std::string("Lỗi kết nối API: ") + error.what());
    } catch (const std::exception& error) {
        _log(std::string("UNEXPECTED (request): ") + error.what());
        throw KorvaneError(std::string("Lỗi khi gọi API: ") + error.what());
    }

    // Outside the try, so an error raised while reading the answer keeps its own type and is not
    // reported as a failed call.
    return read_answer(
        std::move(response), [this](std::string_view line) { _log(line); }, parse);
}

}  // namespace korvane_client
