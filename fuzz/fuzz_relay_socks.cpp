// The relay's SOCKS readers on any bytes: a SOCKS5 greeting and request, a
// SOCKS4/4a request. Properties: a whole message is no longer than its
// bytes and reads the same from them alone; a destination it names is a
// host the relay would take, with a port.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "relay/socks_message.h"

namespace {

void check_request(const korvane::SocksRequest& request, std::string_view bytes,
                   korvane::SocksRequest (*parse)(std::string_view)) {
    if (request.status != korvane::SocksParseStatus::Complete) return;
    FUZZ_CHECK(request.length <= bytes.size());
    const korvane::SocksRequest again = parse(bytes.substr(0, request.length));
    FUZZ_CHECK(again.status == korvane::SocksParseStatus::Complete);
    FUZZ_CHECK(again.refusal == request.refusal);
    if (request.refusal == korvane::kSocksSucceeded) {
        FUZZ_CHECK(again.destination == request.destination);
        FUZZ_CHECK(request.destination.port != 0);
        FUZZ_CHECK(korvane::destination_from_host(request.destination.host, request.destination.port));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const korvane::Socks5Greeting greeting = korvane::parse_socks5_greeting(bytes);
    if (greeting.status == korvane::SocksParseStatus::Complete) {
        FUZZ_CHECK(greeting.length <= size);
        // What follows the greeting is the request, as the relay reads it.
        const std::string_view rest = bytes.substr(greeting.length);
        check_request(korvane::parse_socks5_request(rest), rest, korvane::parse_socks5_request);
    }
    check_request(korvane::parse_socks5_request(bytes), bytes, korvane::parse_socks5_request);
    check_request(korvane::parse_socks4_request(bytes), bytes, korvane::parse_socks4_request);
    return 0;
}
