#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client/korvane_client.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

namespace korvane::testing {

// The client log's lines without their "[YYYY-MM-DD HH:MM:SS] " prefix. A
// line without a well-formed prefix fails the test, and is kept whole
// behind "NO TIMESTAMP: ", so that a comparison shows it too.
std::vector<std::string> client_log_lines();

// The direct route guard's two client log lines around every exchange, on a
// system where the guard switches the real system proxy (Windows, where the
// tests run on Wine's registry); none elsewhere.
std::vector<std::string> guard_lines();

// Compares log lines; an expected line that ends in "*" only needs to be a
// prefix of its line.
void expect_lines(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

// True when text matches the pattern in the same sense.
bool matches(const std::string& text, const std::string& pattern);

// A loopback port on which nothing listens: connecting is refused. Held
// (bound, never listening) for the lifetime of this object so no one else
// takes it.
class RefusingPort : public HeldLoopbackSocket {
public:
    RefusingPort() : HeldLoopbackSocket(std::nullopt) {}
};

// A loopback port that takes connections and answers them only when told.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return listener_.port(); }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }
    // Waits until a client has connected and sent its first bytes; false
    // only when none has after a minute (a hang guard).
    bool wait_for_request();
    // Sends these bytes on every connection taken and not yet answered.
    void answer(const std::string& raw);

private:
    HeldLoopbackSocket listener_{8};
    std::vector<std::uintptr_t> accepted_;
    std::size_t answered_ = 0;
};

// One client in its own program folder, pointed at one local service with a
// 20-character token, no order id and no cookie.
struct ClientAgainstService {
    static constexpr const char* kToken = "tok_1234567890abcdef";

    explicit ClientAgainstService(local_service::Scheme scheme = local_service::Scheme::Http);

    // The three request lines of a call to path with this payload text.
    std::vector<std::string> request_lines(const std::string& path, const std::string& payload = "{}") const;
    // Those, and then the guard's lines: everything logged before the answer.
    std::vector<std::string> exchange_lines(const std::string& path, const std::string& payload = "{}") const;

    TempProgramDir dir;
    local_service::LocalService service;
    korvane_client::KorvaneClient client;
};

}  // namespace korvane::testing
