#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/destination.h"

// The HTTP/1.x heads and body framing the relay reads from local clients
// and upstreams. Strict: what a well-behaved client never sends is
// malformed, so that nothing ambiguous is passed on.
namespace korvane {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpHeaders {
    std::vector<HttpHeader> list;
    // The first header of this name (letter case ignored), or nothing.
    const std::string* find(std::string_view name) const;
    // Whether a comma-separated header of this name holds the token.
    bool has_token(std::string_view name, std::string_view token) const;
};

enum class HeadStatus { Complete, Incomplete, Malformed, TooLarge };

// How the body after a head is delimited.
struct BodyFraming {
    enum class Kind { None, Length, Chunked, UntilClose };
    Kind kind = Kind::None;
    std::uint64_t length = 0;
};

struct HttpRequestHead {
    std::string method;
    std::string target;
    int minor_version = 1;  // HTTP/1.minor
    HttpHeaders headers;
    // Where it goes: CONNECT's authority, or the absolute form's host and
    // port (80 unless given).
    Destination destination;
    // The absolute form's path and query ("/" when it has none); empty for
    // CONNECT.
    std::string origin_target;
    BodyFraming body;
    bool is_connect() const { return method == "CONNECT"; }
};

struct RequestParse {
    HeadStatus status = HeadStatus::Incomplete;
    std::size_t head_length = 0;  // bytes up to and with the blank line
    HttpRequestHead head;
};

// A proxy request head at the start of bytes: CONNECT host:port, or any
// other method with an absolute http:// target. A head longer than
// max_head_bytes (with its blank line) is TooLarge as soon as that many
// bytes have come without its end.
RequestParse parse_request_head(std::string_view bytes, std::size_t max_head_bytes);

struct HttpResponseHead {
    int minor_version = 1;
    int status = 0;
    std::string reason;
    HttpHeaders headers;
};

struct ResponseParse {
    HeadStatus status = HeadStatus::Incomplete;
    std::size_t head_length = 0;
    HttpResponseHead head;
};

ResponseParse parse_response_head(std::string_view bytes, std::size_t max_head_bytes);

// The body of an answer to a request of this method.
std::optional<BodyFraming> response_framing(const HttpResponseHead& head, std::string_view request_method);

// Finds the end of a chunked body fed to it piece by piece, trailers
// included, without holding any of it.
class ChunkedScanner {
public:
    // Consumes from bytes up to the end of the body; returns how many were
    // consumed (all of them while the body goes on), or nothing when they
    // are not chunked framing.
    std::optional<std::size_t> feed(std::string_view bytes);
    bool done() const { return state_ == State::Done; }

private:
    enum class State {
        Size,
        SizeExtension,
        SizeLf,
        Data,
        DataCr,
        DataLf,
        TrailerStart,
        TrailerLine,
        TrailerLf,
        FinalLf,
        Done
    };
    State state_ = State::Size;
    std::uint64_t remaining_ = 0;
    int size_digits_ = 0;
    std::size_t line_length_ = 0;
};

// Header names and tokens compare without regard to letter case.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Base64 as Basic authentication writes it.
std::string base64(std::string_view bytes);

}  // namespace korvane
