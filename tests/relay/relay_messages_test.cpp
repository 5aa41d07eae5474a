// What the relay reads from local clients and upstreams: proxy request
// heads, answer heads and their framing, chunked bodies, SOCKS messages,
// destinations, the bypass and the rows it takes as upstreams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/bypass.h"
#include "relay/http_message.h"
#include "relay/socks_message.h"
#include "relay/upstream.h"

namespace korvane {
namespace {

constexpr std::size_t kLimit = std::size_t{64} * 1024;

struct RequestCase {
    const char* why;
    std::string bytes;
    HeadStatus status;
    std::string authority = {};  // the destination, when complete
    std::string origin = {};
    BodyFraming::Kind body = BodyFraming::Kind::None;
};

class RequestHead : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestHead, IsReadAsAProxyRequest) {
    const RequestCase& c = GetParam();
    const RequestParse parse = parse_request_head(c.bytes, kLimit);
    ASSERT_EQ(parse.status, c.status) << c.why;
    if (c.status != HeadStatus::Complete) return;
    EXPECT_EQ(parse.head.destination.authority(), c.authority) << c.why;
    EXPECT_EQ(parse.head.origin_target, c.origin) << c.why;
    EXPECT_EQ(parse.head.body.kind, c.body) << c.why;
    EXPECT_EQ(parse.head_length, c.bytes.find("\r\n\r\n") + 4) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestHead,
    ::testing::Values(
        RequestCase{"CONNECT by name", "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n",
                    HeadStatus::Complete, "example.com:443"},
        RequestCase{"CONNECT to IPv6", "CONNECT [2001:db8::1]:443 HTTP/1.1\r\n\r\n", HeadStatus::Complete,
                    "[2001:db8::1]:443"},
        RequestCase{"absolute form, default port", "GET http://example.com/a?b=c HTTP/1.1\r\nHost: x\r\n\r\n",
                    HeadStatus::Complete, "example.com:80", "/a?b=c"},
        RequestCase{"absolute form, no path", "GET http://10.0.0.1:8080 HTTP/1.0\r\n\r\n", HeadStatus::Complete,
                    "10.0.0.1:8080", "/"},
        RequestCase{"absolute form, query only", "GET HTTP://h.example?q HTTP/1.1\r\n\r\n", HeadStatus::Complete,
                    "h.example:80", "/?q"},
        RequestCase{"a length", "POST http://h/ HTTP/1.1\r\nContent-Length: 5\r\n\r\n", HeadStatus::Complete,
                    "h:80", "/", BodyFraming::Kind::Length},
        RequestCase{"chunked", "POST http://h/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                    HeadStatus::Complete, "h:80", "/", BodyFraming::Kind::Chunked},
        RequestCase{"two equal lengths",
                    "POST http://h/ HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n",
                    HeadStatus::Complete, "h:80", "/", BodyFraming::Kind::Length},
        RequestCase{"blank line before", "\r\nGET http://h/ HTTP/1.1\r\n\r\n", HeadStatus::Complete, "h:80", "/"},
        RequestCase{"not yet whole", "GET http://h/ HTTP/1.1\r\nHost: h\r\n", HeadStatus::Incomplete},
        RequestCase{"origin form (not to a proxy)", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"https absolute form", "GET https://h/ HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"a login in the URL", "GET http://u:p@h/ HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"CONNECT without port", "CONNECT h HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"CONNECT port 0", "CONNECT h:0 HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"CONNECT port too big", "CONNECT h:65536 HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"IPv6 without brackets", "CONNECT 2001:db8::1:443 HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"HTTP/2 line", "GET http://h/ HTTP/2.0\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"bad method, told at once", "G(T http://h/ HTTP/1.1\r\n", HeadStatus::Malformed},
        RequestCase{"control byte in the line, told at once", "GET http://h/\x01 HTTP/1.1\r\n",
                    HeadStatus::Malformed},
        RequestCase{"space in the target", "GET http://h/a b HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"a name with a blank", "CONNECT a b:1 HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"folded header", "GET http://h/ HTTP/1.1\r\nA: b\r\n c\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"header without colon", "GET http://h/ HTTP/1.1\r\nAb\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"space before colon", "GET http://h/ HTTP/1.1\r\nA : b\r\n\r\n", HeadStatus::Malformed},
        RequestCase{"NUL in a value", std::string("GET http://h/ HTTP/1.1\r\nA: \0\r\n\r\n", 32),
                    HeadStatus::Malformed},
        RequestCase{"lengths that differ",
                    "POST http://h/ HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
                    HeadStatus::Malformed},
        RequestCase{"length with a sign", "POST http://h/ HTTP/1.1\r\nContent-Length: +5\r\n\r\n",
                    HeadStatus::Malformed},
        RequestCase{"chunked beside a length",
                    "POST http://h/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
                    HeadStatus::Malformed},
        RequestCase{"a coding other than chunked", "POST http://h/ HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
                    HeadStatus::Malformed},
        RequestCase{"CONNECT with a body", "CONNECT h:1 HTTP/1.1\r\nContent-Length: 3\r\n\r\n",
                    HeadStatus::Malformed}));

TEST(RequestHeadLimit, IsTooLargeOnceTheLimitHasComeWithoutItsEnd) {
    std::string head = "GET http://h/ HTTP/1.1\r\n";
    while (head.size() < 100) head += "X-Pad: 0123456789\r\n";
    EXPECT_EQ(parse_request_head(head, 100).status, HeadStatus::TooLarge);
    EXPECT_EQ(parse_request_head(head.substr(0, 99), 100).status, HeadStatus::Incomplete);
    // A whole head of exactly the limit is taken.
    const std::string fits = "GET http://h/ HTTP/1.1\r\nA: " + std::string(100 - 31, 'a') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), 100u);
    EXPECT_EQ(parse_request_head(fits, 100).status, HeadStatus::Complete);
}

struct ResponseCase {
    const char* why;
    std::string bytes;
    std::string method;
    HeadStatus status;
    std::optional<BodyFraming> framing = BodyFraming{};
};

class ResponseHead : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseHead, GivesItsFraming) {
    const ResponseCase& c = GetParam();
    const ResponseParse parse = parse_response_head(c.bytes, kLimit);
    ASSERT_EQ(parse.status, c.status) << c.why;
    if (c.status != HeadStatus::Complete) return;
    const auto framing = response_framing(parse.head, c.method);
    ASSERT_EQ(framing.has_value(), c.framing.has_value()) << c.why;
    if (framing) {
        EXPECT_EQ(framing->kind, c.framing->kind) << c.why;
        EXPECT_EQ(framing->length, c.framing->length) << c.why;
    }
}

using Kind = BodyFraming::Kind;
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseHead,
    ::testing::Values(
        ResponseCase{"length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", "GET", HeadStatus::Complete,
                     BodyFraming{Kind::Length, 12}},
        ResponseCase{"chunked last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "GET",
                     HeadStatus::Complete, BodyFraming{Kind::Chunked, 0}},
        ResponseCase{"no length", "HTTP/1.0 200 OK\r\n\r\n", "GET", HeadStatus::Complete,
                     BodyFraming{Kind::UntilClose, 0}},
        ResponseCase{"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", "HEAD", HeadStatus::Complete},
        ResponseCase{"204", "HTTP/1.1 204 No Content\r\n\r\n", "GET", HeadStatus::Complete},
        ResponseCase{"304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", "GET", HeadStatus::Complete},
        ResponseCase{"no reason", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", "GET", HeadStatus::Complete},
        ResponseCase{"lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
                     "GET", HeadStatus::Complete, std::nullopt},
        ResponseCase{"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", "GET", HeadStatus::Malformed},
        ResponseCase{"three-digit status only", "HTTP/1.1 20 OK\r\n\r\n", "GET", HeadStatus::Malformed},
        ResponseCase{"status below 100", "HTTP/1.1 099 Odd\r\n\r\n", "GET", HeadStatus::Malformed}));

TEST(ChunkedScanner, FindsTheEndOfABodyFedPieceByPiece) {
    const std::string body = "4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\nTrailer: x\r\n\r\n";
    for (std::size_t piece = 1; piece <= body.size(); ++piece) {
        ChunkedScanner scanner;
        std::size_t consumed = 0;
        for (std::size_t at = 0; at < body.size() && !scanner.done(); at += piece) {
            const auto used = scanner.feed(std::string_view(body).substr(at, piece));
            ASSERT_TRUE(used) << "piece " << piece;
            consumed += *used;
        }
        EXPECT_TRUE(scanner.done()) << "piece " << piece;
        EXPECT_EQ(consumed, body.size()) << "piece " << piece;
    }
    // Bytes after the end are the next message's, not consumed.
    ChunkedScanner scanner;
    EXPECT_EQ(scanner.feed("0\r\n\r\nGET"), 5u);
}

TEST(ChunkedScanner, RefusesWhatIsNoChunkedFraming) {
    for (const std::string bad : {"x\r\n", "4\r\nWikiX", "4\nWiki", "1234567890abcdef0\r\n", ";\r\n"}) {
        ChunkedScanner scanner;
        EXPECT_FALSE(scanner.feed(bad)) << bad;
    }
}

TEST(Base64, EncodesAsBasicAuthenticationDoes) {
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    EXPECT_EQ(base64("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) out += static_cast<char>(value);
    return out;
}

TEST(SocksMessages, Socks5GreetingAndRequest) {
    EXPECT_EQ(parse_socks5_greeting(bytes({5, 1, 0})).status, SocksParseStatus::Complete);
    EXPECT_TRUE(parse_socks5_greeting(bytes({5, 2, 2, 0})).offers_no_login);
    EXPECT_FALSE(parse_socks5_greeting(bytes({5, 1, 2})).offers_no_login);
    EXPECT_EQ(parse_socks5_greeting(bytes({5, 2, 0})).status, SocksParseStatus::Incomplete);
    EXPECT_EQ(parse_socks5_greeting(bytes({5, 0})).status, SocksParseStatus::Malformed);

    const SocksRequest name = parse_socks5_request(bytes({5, 1, 0, 3, 3, 'a', '.', 'b', 0x01, 0xBB}));
    ASSERT_EQ(name.status, SocksParseStatus::Complete);
    EXPECT_EQ(name.refusal, kSocksSucceeded);
    EXPECT_EQ(name.destination, (Destination{Destination::Type::Name, "a.b", 443}));
    const SocksRequest v4 = parse_socks5_request(bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}));
    EXPECT_EQ(v4.destination, (Destination{Destination::Type::IPv4, "127.0.0.1", 80}));
    const SocksRequest v6 =
        parse_socks5_request(bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}));
    EXPECT_EQ(v6.destination, (Destination{Destination::Type::IPv6, "::1", 80}));
    EXPECT_EQ(v6.length, 22u);

    EXPECT_EQ(parse_socks5_request(bytes({5, 2, 0, 1, 1, 2, 3, 4, 0, 80})).refusal, kSocksCommandNotSupported);
    EXPECT_EQ(parse_socks5_request(bytes({5, 1, 0, 9, 1, 2, 3, 4, 0, 80})).refusal, kSocksAddressTypeNotSupported);
    EXPECT_EQ(parse_socks5_request(bytes({5, 1, 0, 3, 2, 'a', ' ', 0, 80})).refusal, kSocksGeneralFailure);
    EXPECT_EQ(parse_socks5_request(bytes({5, 1, 0, 1, 1, 2, 3, 4, 0, 0})).refusal, kSocksGeneralFailure);
    EXPECT_EQ(parse_socks5_request(bytes({5, 1, 0, 3, 9, 'a'})).status, SocksParseStatus::Incomplete);
    EXPECT_EQ(parse_socks5_request(bytes({4, 1, 0, 1, 1})).status, SocksParseStatus::Malformed);
}

TEST(SocksMessages, Socks4AndSocks4a) {
    const SocksRequest v4 = parse_socks4_request(bytes({4, 1, 0, 80, 10, 0, 0, 1, 'u', 0}));
    ASSERT_EQ(v4.status, SocksParseStatus::Complete);
    EXPECT_EQ(v4.destination, (Destination{Destination::Type::IPv4, "10.0.0.1", 80}));
    const SocksRequest named = parse_socks4_request(bytes({4, 1, 1, 187, 0, 0, 0, 1, 0, 'h', '.', 'x', 0}));
    ASSERT_EQ(named.status, SocksParseStatus::Complete);
    EXPECT_EQ(named.destination, (Destination{Destination::Type::Name, "h.x", 443}));
    EXPECT_EQ(named.length, 13u);
    EXPECT_EQ(parse_socks4_request(bytes({4, 1, 0, 80, 0, 0, 0, 1, 0, 'h'})).status, SocksParseStatus::Incomplete);
    EXPECT_NE(parse_socks4_request(bytes({4, 2, 0, 80, 1, 2, 3, 4, 0})).refusal, kSocksSucceeded);
    EXPECT_EQ(parse_socks4_request(std::string(1, 4) + std::string(300, 'a')).status, SocksParseStatus::Malformed);
}

TEST(SocksMessages, WhatTheRelaySendsItsUpstream) {
    EXPECT_EQ(socks5_greeting(false), bytes({5, 1, 0}));
    EXPECT_EQ(socks5_greeting(true), bytes({5, 2, 0, 2}));
    EXPECT_EQ(socks5_login("us", "pw!"), bytes({1, 2, 'u', 's', 3, 'p', 'w', '!'}));
    // Names go to the proxy as names: nothing is resolved here.
    EXPECT_EQ(socks5_connect({Destination::Type::Name, "a.b", 443}),
              bytes({5, 1, 0, 3, 3, 'a', '.', 'b', 1, 187}));
    EXPECT_EQ(socks5_connect({Destination::Type::IPv4, "1.2.3.4", 80}), bytes({5, 1, 0, 1, 1, 2, 3, 4, 0, 80}));
    EXPECT_EQ(socks5_reply_length(bytes({5, 0, 0, 1, 0})), 10u);
    EXPECT_EQ(socks5_reply_length(bytes({5, 0, 0, 3, 7})), 14u);
    EXPECT_EQ(socks5_reply_length(bytes({5, 0, 0, 4, 0})), 22u);
    EXPECT_EQ(socks5_reply_length(bytes({5, 0, 0, 7, 0})), 0u);
}

TEST(Destinations, HostsAndAuthorities) {
    EXPECT_EQ(destination_from_authority("[::1]:8080"), (Destination{Destination::Type::IPv6, "::1", 8080}));
    EXPECT_EQ(destination_from_host("::FFFF:10.0.0.1", 1)->type, Destination::Type::IPv6);
    EXPECT_EQ(destination_from_host("Example.COM", 1)->host, "Example.COM");
    for (const char* bad : {"", "a b", "a/b", "a@b", "[::1", "fe80::1%eth0", "a\nb"}) {
        EXPECT_FALSE(destination_from_host(bad, 1)) << bad;
    }
    for (const char* bad : {"h", "h:", ":80", "h:x", "h:-1", "h:123456", "::1:80"}) {
        EXPECT_FALSE(destination_from_authority(bad)) << bad;
    }
}

Destination host(const std::string& text) { return *destination_from_host(text, 80); }

TEST(Bypass, LocalDestinationsGoDirect) {
    for (const char* local :
         {"127.0.0.1", "127.255.0.9", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1", "169.254.10.10",
          "::1", "fc00::1", "fd12::5", "fe80::1", "::ffff:192.168.0.5", "localhost", "nas", "LOCALHOST."}) {
        EXPECT_TRUE(is_local_destination(host(local))) << local;
    }
    for (const char* remote : {"8.8.8.8", "172.32.0.1", "172.15.255.255", "192.169.0.1", "11.0.0.1", "2001:db8::1",
                               "fec0::1", "example.com", "a.b.c", "::ffff:8.8.8.8"}) {
        EXPECT_FALSE(is_local_destination(host(remote))) << remote;
    }
}

TEST(Bypass, TheUsersListAddsNamesAndRanges) {
    const auto parsed = BypassList::parse(
        "*.corp.example, intranet.example;198.51.100.0/24\n2001:db8::/32 "
        "[2001:db8:1::5] 203.0.113.7 *. bad/x 1.2.3.4/33 a b");
    EXPECT_EQ(parsed.rejected, (std::vector<std::string>{"*.", "bad/x", "1.2.3.4/33"}));
    const BypassList& list = parsed.list;
    for (const char* direct : {"a.corp.example", "A.B.Corp.Example.", "intranet.example", "198.51.100.77",
                               "2001:db8:ffff::1", "203.0.113.7", "::ffff:198.51.100.1", "a", "b"}) {
        EXPECT_TRUE(list.matches(host(direct))) << direct;
    }
    for (const char* through :
         {"corp.example", "xcorp.example", "www.intranet.example", "198.51.101.1", "203.0.113.8", "2001:db9::1"}) {
        EXPECT_FALSE(list.matches(host(through))) << through;
    }
    EXPECT_TRUE(BypassList::parse("").list.empty());
}

struct RowCase {
    const char* protocol;
    HttpsWay way;
    UpstreamKind kind;
};

TEST(UpstreamForRow, TakesTheRowsProtocolAndWay) {
    for (const RowCase& c : {RowCase{"http", HttpsWay::Connect, UpstreamKind::Http},
                             RowCase{"HTTPS", HttpsWay::Connect, UpstreamKind::HttpsConnect},
                             RowCase{"https", HttpsWay::Tls, UpstreamKind::HttpsTls},
                             RowCase{"socks5", HttpsWay::Connect, UpstreamKind::Socks5},
                             RowCase{"socks5h", HttpsWay::Tls, UpstreamKind::Socks5}}) {
        const Upstream upstream = upstream_for_row(c.protocol, "10.0.0.5", 3128, "u", "p", c.way);
        EXPECT_EQ(upstream.kind, c.kind) << c.protocol;
        EXPECT_EQ(upstream.host, "10.0.0.5");
        EXPECT_EQ(upstream.port, 3128);
    }
}

TEST(UpstreamForRow, RefusesWhatTheRelayCannotSpeakWithAText) {
    const auto refusal = [](auto make) {
        try {
            make();
        } catch (const RelayError& error) {
            return std::string(error.what());
        }
        return std::string("(accepted)");
    };
    EXPECT_EQ(refusal([] { upstream_for_row("socks4", "h", 1080, "", ""); }),
              "Relay không hỗ trợ giao thức \"socks4\" (chỉ http, https, socks5).");
    EXPECT_NE(refusal([] { upstream_for_row("http", "h", 0, "", ""); }), "(accepted)");
    EXPECT_NE(refusal([] { upstream_for_row("http", "h", 65536, "", ""); }), "(accepted)");
    EXPECT_NE(refusal([] { upstream_for_row("http", "h/x", 80, "", ""); }), "(accepted)");
    EXPECT_NE(refusal([] { upstream_for_row("http", "h", 80, "u\r\nX: y", ""); }), "(accepted)");
    EXPECT_NE(refusal([] { upstream_for_row("socks5", "h", 80, std::string(256, 'u'), "p"); }), "(accepted)");
    EXPECT_NE(refusal([] { upstream_for_row("socks5", "h", 80, "", "p"); }), "(accepted)");
    EXPECT_EQ(refusal([] { upstream_for_row("http", "h", 80, std::string(256, 'u'), "p"); }), "(accepted)");
}

}  // namespace
}  // namespace korvane
