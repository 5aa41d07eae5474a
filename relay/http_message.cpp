#include "relay/http_message.h"

#include <algorithm>
#include <charconv>

namespace korvane {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
// A chunk-size line or a trailer line longer than this is not framing.
constexpr std::size_t kMaxChunkLine = std::size_t{8} * 1024;

bool is_tchar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_tchar(c); });
}

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "HTTP/1.x" gives x.
std::optional<int> http_version(std::string_view text) {
    if (text.size() != 8 || !text.starts_with("HTTP/1.") || text[7] < '0' || text[7] > '9') return std::nullopt;
    return text[7] - '0';
}

// Where the head ends (after its blank line), or why there is none yet.
HeadStatus find_head_end(std::string_view bytes, std::size_t max_head_bytes, std::size_t& length) {
    const std::string_view window = bytes.substr(0, max_head_bytes);
    const std::size_t end = window.find(kHeadEnd);
    if (end != std::string_view::npos) {
        length = end + kHeadEnd.size();
        return HeadStatus::Complete;
    }
    return bytes.size() >= max_head_bytes ? HeadStatus::TooLarge : HeadStatus::Incomplete;
}

// Header lines between the start line and the blank line. False on a line
// that is no header (folded lines included: nothing relies on them).
bool parse_header_lines(std::string_view lines, HttpHeaders& headers) {
    while (!lines.empty()) {
        const std::size_t end = lines.find(kLineEnd);
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + kLineEnd.size());
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim_ows(line.substr(colon + 1));
        if (!is_token(name)) return false;
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
        }
        headers.list.push_back({std::string(name), std::string(value)});
    }
    return true;
}

// One Content-Length for all its headers; nothing when they differ or one
// is no number.
std::optional<std::optional<std::uint64_t>> content_length(const HttpHeaders& headers) {
    std::optional<std::uint64_t> length;
    for (const HttpHeader& header : headers.list) {
        if (!equal_ignoring_case(header.name, "Content-Length")) continue;
        const std::string& text = header.value;
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || text.front() == '+') {
            return std::nullopt;
        }
        if (length && *length != value) return std::nullopt;
        length = value;
    }
    return length;
}

std::vector<std::string_view> transfer_codings(const HttpHeaders& headers) {
    std::vector<std::string_view> codings;
    for (const HttpHeader& header : headers.list) {
        if (!equal_ignoring_case(header.name, "Transfer-Encoding")) continue;
        std::string_view rest = header.value;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view coding = trim_ows(rest.substr(0, comma));
            if (!coding.empty()) codings.push_back(coding);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return codings;
}

// The header lines of a head: after the start line, before the blank line
// (the last one without its line end).
std::string_view header_block(std::string_view head, std::size_t line_end, std::size_t head_length) {
    const std::size_t start = line_end + kLineEnd.size();
    return head.substr(start, head_length - start - kLineEnd.size());
}

bool absolute_http_target(std::string_view target, HttpRequestHead& head) {
    constexpr std::string_view kScheme = "http://";
    if (target.size() <= kScheme.size() || !equal_ignoring_case(target.substr(0, kScheme.size()), kScheme)) {
        return false;
    }
    const std::string_view rest = target.substr(kScheme.size());
    const std::size_t path = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path);
    std::string_view origin = path == std::string_view::npos ? std::string_view() : rest.substr(path);
    // A login in the URL, or a fragment, is nothing a client sends a proxy.
    if (authority.find('@') != std::string_view::npos || origin.find('#') != std::string_view::npos) return false;
    std::optional<Destination> destination;
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        destination = destination_from_authority(authority);
    } else {
        destination = destination_from_host(authority, 80);
    }
    if (!destination) return false;
    head.destination = std::move(*destination);
    if (origin.empty()) {
        head.origin_target = "/";
    } else if (origin.front() == '?') {
        head.origin_target = "/" + std::string(origin);
    } else {
        head.origin_target = std::string(origin);
    }
    return true;
}

}  // namespace

const std::string* HttpHeaders::find(std::string_view name) const {
    for (const HttpHeader& header : list) {
        if (equal_ignoring_case(header.name, name)) return &header.value;
    }
    return nullptr;
}

bool HttpHeaders::has_token(std::string_view name, std::string_view token) const {
    for (const HttpHeader& header : list) {
        if (!equal_ignoring_case(header.name, name)) continue;
        std::string_view rest = header.value;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            if (equal_ignoring_case(trim_ows(rest.substr(0, comma)), token)) return true;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return false;
}

RequestParse parse_request_head(std::string_view bytes, std::size_t max_head_bytes) {
    RequestParse parse;
    // Blank lines before a request are passed over (a client may end a body
    // with one too many).
    std::size_t skipped = 0;
    while (bytes.substr(skipped).starts_with(kLineEnd)) skipped += kLineEnd.size();
    const std::string_view rest = bytes.substr(skipped);

    // A request line that is wrong is told at once, not after 64 KiB.
    const std::size_t line_end = rest.find(kLineEnd);
    const std::string_view line = rest.substr(0, std::min(line_end, rest.size()));
    const std::size_t first_space = line.find(' ');
    const std::size_t second_space =
        first_space == std::string_view::npos ? std::string_view::npos : line.find(' ', first_space + 1);
    if (first_space != std::string_view::npos && !is_token(line.substr(0, first_space))) {
        parse.status = HeadStatus::Malformed;
        return parse;
    }
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            parse.status = HeadStatus::Malformed;
            return parse;
        }
    }

    parse.status = find_head_end(rest, max_head_bytes, parse.head_length);
    if (parse.status != HeadStatus::Complete) return parse;
    parse.head_length += skipped;
    parse.status = HeadStatus::Malformed;

    if (second_space == std::string_view::npos || line.find(' ', second_space + 1) != std::string_view::npos) {
        return parse;
    }
    HttpRequestHead& head = parse.head;
    head.method = std::string(line.substr(0, first_space));
    head.target = std::string(line.substr(first_space + 1, second_space - first_space - 1));
    const auto version = http_version(line.substr(second_space + 1));
    if (!version || head.target.empty()) return parse;
    head.minor_version = *version;

    if (!parse_header_lines(header_block(rest, line_end, parse.head_length - skipped), head.headers)) return parse;

    if (head.is_connect()) {
        auto destination = destination_from_authority(head.target);
        if (!destination) return parse;
        head.destination = std::move(*destination);
    } else if (!absolute_http_target(head.target, head)) {
        return parse;
    }

    const auto codings = transfer_codings(head.headers);
    const auto length = content_length(head.headers);
    if (!length) return parse;
    if (!codings.empty()) {
        // Only chunked, alone, and never beside a length: anything else is
        // read differently by different servers.
        if (codings.size() != 1 || !equal_ignoring_case(codings.front(), "chunked") || *length) return parse;
        head.body = {BodyFraming::Kind::Chunked, 0};
    } else if (*length && **length > 0) {
        head.body = {BodyFraming::Kind::Length, **length};
    }
    if (head.is_connect() && head.body.kind != BodyFraming::Kind::None) return parse;
    parse.status = HeadStatus::Complete;
    return parse;
}

ResponseParse parse_response_head(std::string_view bytes, std::size_t max_head_bytes) {
    ResponseParse parse;
    parse.status = find_head_end(bytes, max_head_bytes, parse.head_length);
    if (parse.status != HeadStatus::Complete) return parse;
    parse.status = HeadStatus::Malformed;

    const std::size_t line_end = bytes.find(kLineEnd);
    const std::string_view line = bytes.substr(0, line_end);
    // "HTTP/1.1 200 OK"; the reason may be empty, and may hold blanks.
    if (line.size() < 12 || line[8] != ' ' || (line.size() > 12 && line[12] != ' ')) return parse;
    const auto version = http_version(line.substr(0, 8));
    const std::string_view code = line.substr(9, 3);
    if (!version || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return parse;
    }
    HttpResponseHead& head = parse.head;
    head.minor_version = *version;
    head.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (head.status < 100) return parse;
    head.reason = line.size() > 13 ? std::string(line.substr(13)) : std::string();
    for (const char c : head.reason) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return parse;
    }
    if (!parse_header_lines(header_block(bytes, line_end, parse.head_length), head.headers)) return parse;
    parse.status = HeadStatus::Complete;
    return parse;
}

std::optional<BodyFraming> response_framing(const HttpResponseHead& head, std::string_view request_method) {
    if (request_method == "HEAD" || (head.status >= 100 && head.status < 200) || head.status == 204 ||
        head.status == 304) {
        return BodyFraming{};
    }
    const auto codings = transfer_codings(head.headers);
    if (!codings.empty()) {
        if (equal_ignoring_case(codings.back(), "chunked")) return BodyFraming{BodyFraming::Kind::Chunked, 0};
        return BodyFraming{BodyFraming::Kind::UntilClose, 0};
    }
    const auto length = content_length(head.headers);
    if (!length) return std::nullopt;
    if (*length) {
        if (**length == 0) return BodyFraming{};
        return BodyFraming{BodyFraming::Kind::Length, **length};
    }
    return BodyFraming{BodyFraming::Kind::UntilClose, 0};
}

std::optional<std::size_t> ChunkedScanner::feed(std::string_view bytes) {
    std::size_t at = 0;
    const auto line_byte = [this]() { return ++line_length_ <= kMaxChunkLine; };
    while (at < bytes.size() && state_ != State::Done) {
        const char c = bytes[at];
        switch (state_) {
        case State::Size: {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit >= 0) {
                if (++size_digits_ > 15) return std::nullopt;
                remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(digit);
            } else if (size_digits_ > 0 && (c == ';' || c == ' ' || c == '\t')) {
                state_ = State::SizeExtension;
                line_length_ = 0;
            } else if (size_digits_ > 0 && c == '\r') {
                state_ = State::SizeLf;
            } else {
                return std::nullopt;
            }
            ++at;
            break;
        }
        case State::SizeExtension:
            if (c == '\r') {
                state_ = State::SizeLf;
            } else if (c == '\n' || !line_byte()) {
                return std::nullopt;
            }
            ++at;
            break;
        case State::SizeLf:
            if (c != '\n') return std::nullopt;
            state_ = remaining_ == 0 ? State::TrailerStart : State::Data;
            ++at;
            break;
        case State::Data: {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - at));
            remaining_ -= take;
            at += take;
            if (remaining_ == 0) state_ = State::DataCr;
            break;
        }
        case State::DataCr:
            if (c != '\r') return std::nullopt;
            state_ = State::DataLf;
            ++at;
            break;
        case State::DataLf:
            if (c != '\n') return std::nullopt;
            state_ = State::Size;
            size_digits_ = 0;
            ++at;
            break;
        case State::TrailerStart:
            if (c == '\r') {
                state_ = State::FinalLf;
            } else {
                state_ = State::TrailerLine;
                line_length_ = 0;
                continue;
            }
            ++at;
            break;
        case State::TrailerLine:
            if (c == '\r') {
                state_ = State::TrailerLf;
            } else if (c == '\n' || !line_byte()) {
                return std::nullopt;
            }
            ++at;
            break;
        case State::TrailerLf:
            if (c != '\n') return std::nullopt;
            state_ = State::TrailerStart;
            ++at;
            break;
        case State::FinalLf:
            if (c != '\n') return std::nullopt;
            state_ = State::Done;
            ++at;
            break;
        case State::Done: break;
        }
    }
    return at;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower_char(x) == lower_char(y); });
}

std::string base64(std::string_view bytes) {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace korvane
