// The relay's HTTP readers on any bytes: a request head, an answer head and
// its framing, a chunked body. Properties: a whole head is read the same
// from its own bytes alone, its destination reads back from its authority,
// and the chunked scanner finds the same end however the bytes are cut.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "relay/http_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kLimit = 4096;

    const korvane::RequestParse request = korvane::parse_request_head(bytes, kLimit);
    if (request.status == korvane::HeadStatus::Complete) {
        FUZZ_CHECK(request.head_length <= size);
        const korvane::RequestParse again =
            korvane::parse_request_head(bytes.substr(0, request.head_length), kLimit);
        FUZZ_CHECK(again.status == korvane::HeadStatus::Complete);
        FUZZ_CHECK(again.head.destination == request.head.destination);
        const auto back = korvane::destination_from_authority(request.head.destination.authority());
        FUZZ_CHECK(back && *back == request.head.destination);
    }
    if (request.status == korvane::HeadStatus::TooLarge) FUZZ_CHECK(size >= kLimit);

    const korvane::ResponseParse response = korvane::parse_response_head(bytes, kLimit);
    if (response.status == korvane::HeadStatus::Complete) {
        FUZZ_CHECK(response.head_length <= size);
        FUZZ_CHECK(response.head.status >= 100 && response.head.status <= 999);
        (void)korvane::response_framing(response.head, "GET");
    }

    korvane::ChunkedScanner whole;
    const auto all = whole.feed(bytes);
    korvane::ChunkedScanner pieces;
    std::size_t consumed = 0;
    bool refused = false;
    for (std::size_t at = 0; at < size && !pieces.done(); at += 7) {
        const auto used = pieces.feed(bytes.substr(at, 7));
        if (!used) {
            refused = true;
            break;
        }
        consumed += *used;
    }
    FUZZ_CHECK(refused == !all.has_value());
    if (all) {
        FUZZ_CHECK(pieces.done() == whole.done());
        if (whole.done()) FUZZ_CHECK(consumed == *all);
    }
    return 0;
}
