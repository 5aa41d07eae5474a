#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane_pc {

// A duplicate key: an address text and a port number. Two keys are equal
// exactly when their texts address + ":" + port in decimal are: a decimal
// port holds no ":", so the text's last ":" always parts the two. Keys
// compare exactly, letter case included.
struct ProxyKey {
    std::string_view address;
    std::int64_t port = 0;
    bool operator==(const ProxyKey&) const = default;
};

// The hash of a key, shared by every set of keys.
std::uint64_t proxy_key_hash(const ProxyKey& key);

// A set of keys that views its texts: they must outlive it. One flat
// open-addressing table, so that a key costs no allocation of its own.
class ProxyKeySet {
public:
    explicit ProxyKeySet(std::size_t expected = 0);

    bool contains(const ProxyKey& key) const;
    // Adds the key unless an equal one is there; true when it was added.
    bool insert(const ProxyKey& key);

private:
    // The slot that holds the key, or the empty slot where it belongs.
    std::size_t find_slot(const ProxyKey& key, std::uint64_t key_hash) const;
    void grow();

    std::vector<ProxyKey> keys_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::uint32_t> slots_;  // 0 = empty, else index into keys_ plus one
};

}  // namespace korvane_pc
