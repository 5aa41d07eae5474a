#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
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

// The key of one login at an address: a gateway serves many users on one
// address and port, each its own proxy. The user name compares exactly, as
// the row holds it; it is never empty (a proxy without one has a ProxyKey
// alone).
struct ProxyLoginKey {
    std::string_view address;
    std::int64_t port = 0;
    std::string_view user;
    bool operator==(const ProxyLoginKey&) const = default;
    ProxyKey proxy_key() const { return {address, port}; }
};

// The hashes of keys, shared by every set of keys.
std::uint64_t proxy_key_hash(const ProxyKey& key);
std::uint64_t proxy_login_key_hash(const ProxyLoginKey& key);
// The same from the hash of the login's ProxyKey, which it extends.
std::uint64_t proxy_login_key_hash(std::uint64_t proxy_key_hash, std::string_view user);

// A set of keys that views their texts: they must outlive it. Each key gets
// a number, the count of keys inserted before it, so that a caller keeps
// what it knows of a key in a vector beside the set. One flat
// open-addressing table: a key costs no allocation of its own.
template <class Key>
class KeySet {
public:
    explicit KeySet(std::size_t expected = 0);

    // The hash the set files a key under; the calls that take it spare a
    // caller that asks about one key several times hashing it again.
    static std::uint64_t hash(const Key& key);

    std::size_t size() const { return keys_.size(); }
    bool contains(const Key& key) const { return find(key).has_value(); }
    bool contains(const Key& key, std::uint64_t key_hash) const { return find(key, key_hash).has_value(); }
    // The key's number, or nothing.
    std::optional<std::size_t> find(const Key& key) const { return find(key, hash(key)); }
    std::optional<std::size_t> find(const Key& key, std::uint64_t key_hash) const;
    // Adds the key unless an equal one is there; true when it was added.
    bool insert(const Key& key) { return emplace(key).second; }
    bool insert(const Key& key, std::uint64_t key_hash) { return emplace(key, key_hash).second; }
    // The key's number, and whether it was added now.
    std::pair<std::size_t, bool> emplace(const Key& key) { return emplace(key, hash(key)); }
    std::pair<std::size_t, bool> emplace(const Key& key, std::uint64_t key_hash);
    // Asks for the memory where a key of this hash would be found, ahead of
    // a search.
    void prefetch(std::uint64_t key_hash) const;
    // Takes back the key inserted last, as if it never was (a change that
    // could not be finished).
    void pop_back();

private:
    // The slot that holds the key, or the empty slot where it belongs.
    std::size_t find_slot(const Key& key, std::uint64_t key_hash) const;
    void grow();

    // A key's number plus one (0 = empty) and the high half of its hash, so
    // that a probe passes other keys without reading them.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t tag = 0;
    };
    static std::uint32_t tag_of(std::uint64_t key_hash) { return static_cast<std::uint32_t>(key_hash >> 32); }

    std::vector<Key> keys_;
    std::vector<std::uint64_t> hashes_;
    std::vector<Slot> slots_;
};

using ProxyKeySet = KeySet<ProxyKey>;
using ProxyLoginKeySet = KeySet<ProxyLoginKey>;

extern template class KeySet<ProxyKey>;
extern template class KeySet<ProxyLoginKey>;

}  // namespace korvane_pc
