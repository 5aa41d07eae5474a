#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "relay/destination.h"

namespace korvane {

// Destinations that the relay connects to directly, never through the
// upstream: host names ("intranet.example", or "*.example" for every name
// under it) and address ranges ("10.1.0.0/16", "fd00::/8", one address).
class BypassList {
public:
    struct Parsed;
    // Entries apart by blanks, commas, semicolons or line breaks; what is
    // not an entry is listed in Parsed::rejected and left out.
    static Parsed parse(std::string_view text);

    bool matches(const Destination& destination) const;
    bool empty() const { return names_.empty() && suffixes_.empty() && ranges_.empty(); }
    // The entries as the list holds them, one text each.
    const std::vector<std::string>& entries() const { return entries_; }

private:
    struct Range {
        bool v6 = false;
        unsigned char bytes[16] = {};
        int prefix = 0;
    };
    std::vector<std::string> names_;     // exact, lower case
    std::vector<std::string> suffixes_;  // ".example", lower case
    std::vector<Range> ranges_;
    std::vector<std::string> entries_;
};

struct BypassList::Parsed {
    BypassList list;
    std::vector<std::string> rejected;
};

// The destinations that never leave the PC or its network: loopback,
// private and link-local addresses (127/8, 10/8, 172.16/12, 192.168/16,
// 169.254/16, ::1, fc00::/7, fe80::/10, and IPv4 ones written as IPv6),
// and single-label host names ("localhost", "nas").
bool is_local_destination(const Destination& destination);

}  // namespace korvane
