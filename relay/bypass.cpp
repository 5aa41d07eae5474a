#include "relay/bypass.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "asio_config.h"
#include "common/text.h"

namespace korvane {

namespace {

// A name as matched: lower case, without the root's trailing dot.
std::string match_name(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return ascii_lower(host);
}

// The 16 bytes of an address, IPv4 ones mapped into IPv6 (::ffff:a.b.c.d),
// so that one range check serves both forms.
bool address_bytes(std::string_view text, unsigned char (&bytes)[16], bool& v6) {
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(std::string(text), error);
    if (error) return false;
    asio::ip::address_v6 as_v6;
    if (address.is_v4()) {
        as_v6 = asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4());
        v6 = false;
    } else {
        as_v6 = address.to_v6();
        if (as_v6.scope_id() != 0) return false;
        v6 = !as_v6.is_v4_mapped();
    }
    const auto raw = as_v6.to_bytes();
    std::memcpy(bytes, raw.data(), 16);
    return true;
}

bool in_range(const unsigned char (&address)[16], const unsigned char (&network)[16], int prefix_bits) {
    for (int bit = 0; bit < prefix_bits; ++bit) {
        const int byte = bit / 8;
        const int mask = 0x80 >> (bit % 8);
        if ((address[byte] & mask) != (network[byte] & mask)) return false;
    }
    return true;
}

struct LocalRange {
    const char* network;
    int prefix;  // of the 128 bits, IPv4 ones mapped
};
constexpr LocalRange kLocalRanges[] = {
    {"127.0.0.0", 96 + 8},    {"10.0.0.0", 96 + 8}, {"172.16.0.0", 96 + 12}, {"192.168.0.0", 96 + 16},
    {"169.254.0.0", 96 + 16}, {"::1", 128},         {"fc00::", 7},           {"fe80::", 10},
};

bool address_of(const Destination& destination, unsigned char (&bytes)[16]) {
    if (destination.type == Destination::Type::Name) return false;
    bool v6 = false;
    return address_bytes(destination.host, bytes, v6);
}

}  // namespace

BypassList::Parsed BypassList::parse(std::string_view text) {
    Parsed parsed;
    std::size_t start = 0;
    const auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';';
    };
    while (start < text.size()) {
        while (start < text.size() && separator(text[start])) ++start;
        std::size_t end = start;
        while (end < text.size() && !separator(text[end])) ++end;
        if (end == start) break;
        const std::string_view entry = text.substr(start, end - start);
        start = end;

        BypassList& list = parsed.list;
        std::string_view address = entry;
        int prefix = -1;
        if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
            address = entry.substr(0, slash);
            const std::string_view bits = entry.substr(slash + 1);
            prefix = 0;
            const auto [at, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
            if (error != std::errc() || at != bits.data() + bits.size() || bits.empty()) prefix = -2;
        }
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
        Range range;
        if (prefix != -2 && address_bytes(address, range.bytes, range.v6)) {
            const int most = range.v6 ? 128 : 32;
            if (prefix == -1) prefix = most;
            if (prefix >= 0 && prefix <= most) {
                range.prefix = range.v6 ? prefix : 96 + prefix;
                list.ranges_.push_back(range);
                list.entries_.emplace_back(entry);
                continue;
            }
        } else if (prefix == -1) {
            const bool wildcard = entry.starts_with("*.");
            const std::string_view name = wildcard ? entry.substr(2) : entry;
            if (const auto host = destination_from_host(name, 1); host && host->type == Destination::Type::Name) {
                if (wildcard) {
                    list.suffixes_.push_back("." + match_name(name));
                } else {
                    list.names_.push_back(match_name(name));
                }
                list.entries_.emplace_back(entry);
                continue;
            }
        }
        parsed.rejected.emplace_back(entry);
    }
    return parsed;
}

bool BypassList::matches(const Destination& destination) const {
    if (destination.type == Destination::Type::Name) {
        const std::string name = match_name(destination.host);
        if (std::find(names_.begin(), names_.end(), name) != names_.end()) return true;
        return std::any_of(suffixes_.begin(), suffixes_.end(), [&](const std::string& suffix) {
            return name.size() > suffix.size() && name.ends_with(suffix);
        });
    }
    unsigned char bytes[16];
    if (!address_of(destination, bytes)) return false;
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [&](const Range& range) { return in_range(bytes, range.bytes, range.prefix); });
}

bool is_local_destination(const Destination& destination) {
    if (destination.type == Destination::Type::Name) {
        const std::string name = match_name(destination.host);
        return name.find('.') == std::string::npos;
    }
    unsigned char bytes[16];
    if (!address_of(destination, bytes)) return false;
    for (const LocalRange& local : kLocalRanges) {
        unsigned char network[16];
        bool v6 = false;
        address_bytes(local.network, network, v6);
        if (in_range(bytes, network, local.prefix)) return true;
    }
    return false;
}

}  // namespace korvane
