/*
 * Builds the HTTP/1.1 head of a scripted answer, and turns the raw bytes of a request back into
 * method, target and headers. Headers stay an ordered list in both directions, so their order,
 * repeats and spelling survive; only lookups by name ignore case. Bodies pass through neither way:
 * answer_head needs just the length, and parse_request_head stops at the blank line.
 */
#include "tools/local_service/answer.h"

#include <string_view>

namespace korvane::local_service {

namespace {

const char* reason_phrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Unknown";
    }
}

// Folds only A to Z and asks no locale, so "HOST" equals "host" while bytes outside ASCII must
// match exactly.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

Answer Answer::json(std::string body, int status) { return text(std::move(body), "application/json", status); }

Answer Answer::text(std::string body, std::string content_type, int status) {
    Answer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", std::move(content_type));
    answer.body = std::move(body);
    return answer;
}

// With a repeated header the first one received wins. An empty value is still a value; nullopt
// means that no such header came.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return std::nullopt;
}

std::string answer_head(const Answer& answer) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
    bool has_length = false;
    for (const auto& [name, value] : answer.headers) {
        // A scripted Content-Length goes out as it stands, even if it disagrees with the body.
        // Only without one is the real length added: a body of "hello" gives "Content-Length: 5".
        has_length = has_length || same_name(name, "Content-Length");
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    if (!has_length) head += "Content-Length: " + std::to_string(answer.body_text().size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

RecordedRequest parse_request_head(std::string_view received) {
    RecordedRequest request;
    std::size_t end = received.find("\r\n\r\n");
    // Without a blank line, all that was received counts as the head, so a request that broke off
    // still yields the lines it has.
    if (end == std::string_view::npos) end = received.size();
    std::string_view head = received.substr(0, end);
    bool first = true;
    while (!head.empty()) {
        const std::size_t line_end = head.find("\r\n");
        std::string_view line = head.substr(0, line_end);
        head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
        if (first) {
            first = false;
            const std::size_t space = line.find(' ');
            // For "GET /a HTTP/1.1" space is 3 and second is 6, so the target is the 2 bytes from
            // 4 on, "/a". Without a second blank the count is huge and substr clamps it to the end
            // of the line; without a first one the whole line is the method and the target stays
            // empty.
            const std::size_t second = line.find(' ', space == std::string_view::npos ? space : space + 1);
            request.method = std::string(line.substr(0, space));
            if (space != std::string_view::npos) {
                request.target = std::string(line.substr(space + 1, second - space - 1));
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Blanks and tabs go from both ends of the value only; the name keeps every byte before
        // the colon.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return request;
}

}  // namespace korvane::local_service
