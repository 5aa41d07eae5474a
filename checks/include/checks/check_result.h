#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checks/check_batch.h"

namespace korvane_pc {

enum class CheckOutcome : std::uint8_t {
    Live,
    Dead,
    // The service call failed: the row's liveness is not known.
    Failed,
};

// The protocol a proxy speaks, as a row's protocol cell names it.
enum class ProxyProtocol : std::uint8_t {
    // Not known: nothing answered, or the check did not ask.
    None,
    Http,
    // An HTTPS row: an HTTP proxy that carries HTTPS, or a proxy spoken to
    // over TLS (HttpsWay says which).
    Https,
    Socks5,
};

// "http", "https", "socks5"; empty for None.
std::string_view protocol_text(ProxyProtocol protocol);

// How an https row's proxy was reached.
enum class HttpsWay : std::uint8_t {
    // Not an https row, or it never got so far.
    None,
    // Plain HTTP to the proxy, HTTPS carried through its CONNECT tunnel.
    Connect,
    // TLS to the proxy itself.
    Tls,
};

// "connect", "tls"; empty for None.
std::string_view https_way_text(HttpsWay way);

// The result of one row's check.
struct CheckResult {
    std::uint64_t row_id = 0;
    CheckOutcome outcome = CheckOutcome::Dead;
    // Whole milliseconds: to the successful connect of a direct check; the
    // round trip of an answered service call; the whole transfer of a live
    // check through the proxy. Nothing otherwise.
    std::optional<std::int64_t> latency_ms;
    // The address the proxy goes out from, where a check learns it.
    std::string exit_ip;
    // Why the row is dead or failed; empty when live. Never holds the row's
    // credentials.
    std::string error;
    // The kind of the job that made this result.
    CheckKind kind = CheckKind::Direct;
    // When the result was made (the system's clock).
    std::chrono::system_clock::time_point checked_at{};
    // Through the proxy: how an https row was reached (also for a detected
    // https proxy).
    HttpsWay https_way = HttpsWay::None;
    // Through the proxy: what the proxy answered as, where the check found
    // out: a detection's answer, or the protocol of a proxy that is not the
    // row's. None otherwise.
    ProxyProtocol detected = ProxyProtocol::None;
};

// How many checks of each kind a batch runs at once.
struct Concurrency {
    std::size_t direct = 0;
    std::size_t service = 0;
    std::size_t proxy = 0;

    friend bool operator==(const Concurrency&, const Concurrency&) = default;
};

// Told once, before the batch's first result, when its settings cannot be
// honoured: what was asked, what is used instead, and why.
struct ConcurrencyNotice {
    Concurrency asked;
    Concurrency used;
    std::string reason;
};

// How a batch ended.
struct BatchSummary {
    std::size_t jobs = 0;
    std::size_t live = 0;
    std::size_t dead = 0;
    std::size_t failed = 0;
    // Rows that got a result (live + dead + failed), and those that got none:
    // the rows a stopped batch did not reach or abandoned under way.
    std::size_t reached = 0;
    std::size_t unreached = 0;
    std::chrono::milliseconds elapsed{0};
    // Stopped before every row had its result.
    bool stopped = false;
    // The checks run at once, as used (see ConcurrencyNotice), for the kinds
    // the batch held; 0 for a kind it held none of.
    Concurrency in_flight;
};

}  // namespace korvane_pc
