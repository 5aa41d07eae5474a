#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane_pc {

enum class CheckKind : std::uint8_t {
    // A TCP connection to the proxy itself, opened and closed at once.
    Direct,
    // The service's status of the proxy (rows with an order id).
    Service,
    // An HTTP GET of the check URL through the proxy itself, with the row's
    // user name and password: whether it carries traffic, how fast, and from
    // which address it goes out.
    ThroughProxy,
    // What the proxy speaks: http, https (its CONNECT, else TLS to it) or
    // socks5, found out and then checked through the proxy that way; the
    // row's protocol cell is not read.
    DetectProtocol,
};

// One row to check, its cells' texts as the table holds them.
struct CheckJob {
    // The caller's identity of the row, handed back with its result.
    std::uint64_t row_id = 0;
    CheckKind kind = CheckKind::Direct;
    std::string_view address;
    std::string_view port;
    std::string_view protocol;
    std::string_view user;
    std::string_view password;
    std::string_view order_id;
};

// The rows of one batch. Their texts are copied into one block, so that a
// batch of 100,000 rows costs a few megabytes and no allocation per row.
class CheckBatch {
public:
    void reserve(std::size_t jobs, std::size_t text_bytes = 0);
    void add(const CheckJob& job);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Views into the batch, valid until the next add.
    CheckJob operator[](std::size_t index) const;

private:
    static constexpr std::size_t kTexts = 6;
    struct Entry {
        std::uint64_t row_id;
        std::uint32_t offset;  // of the first text in texts_
        std::array<std::uint32_t, kTexts> lengths;
        CheckKind kind;
    };
    std::vector<Entry> entries_;
    std::string texts_;
};

}  // namespace korvane_pc
