#include "list_formats/proxy_key.h"

#include <functional>

namespace korvane_pc {

namespace {

std::uint64_t mixed(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x7F4A7C159E3779B9ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::uint64_t proxy_key_hash(const ProxyKey& key) {
    const std::uint64_t address = std::hash<std::string_view>{}(key.address);
    return mixed(address, static_cast<std::uint64_t>(key.port) * 0x9E3779B97F4A7C15ULL);
}

std::uint64_t proxy_login_key_hash(const ProxyLoginKey& key) {
    return proxy_login_key_hash(proxy_key_hash(key.proxy_key()), key.user);
}

std::uint64_t proxy_login_key_hash(std::uint64_t key_hash, std::string_view user) {
    return mixed(key_hash, std::hash<std::string_view>{}(user));
}

namespace {

std::uint64_t hash_of(const ProxyKey& key) { return proxy_key_hash(key); }
std::uint64_t hash_of(const ProxyLoginKey& key) { return proxy_login_key_hash(key); }

}  // namespace

template <class Key>
KeySet<Key>::KeySet(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.assign(capacity, Slot{});
    keys_.reserve(expected);
    hashes_.reserve(expected);
}

template <class Key>
std::size_t KeySet<Key>::find_slot(const Key& key, std::uint64_t key_hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = tag_of(key_hash);
    for (std::size_t slot = key_hash & mask;; slot = (slot + 1) & mask) {
        const Slot& s = slots_[slot];
        if (s.entry == 0) return slot;
        if (s.tag == tag && keys_[s.entry - 1] == key) return slot;
    }
}

template <class Key>
std::uint64_t KeySet<Key>::hash(const Key& key) {
    return hash_of(key);
}

template <class Key>
std::optional<std::size_t> KeySet<Key>::find(const Key& key, std::uint64_t key_hash) const {
    const std::uint32_t entry = slots_[find_slot(key, key_hash)].entry;
    if (entry == 0) return std::nullopt;
    return entry - 1;
}

template <class Key>
void KeySet<Key>::prefetch(std::uint64_t key_hash) const {
    __builtin_prefetch(&slots_[key_hash & (slots_.size() - 1)]);
}

template <class Key>
std::pair<std::size_t, bool> KeySet<Key>::emplace(const Key& key, std::uint64_t key_hash) {
    std::size_t slot = find_slot(key, key_hash);
    if (slots_[slot].entry != 0) return {slots_[slot].entry - 1, false};
    if (keys_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::length_error("too many keys");
    // At most half full, so that probe runs stay short.
    if (2 * (keys_.size() + 1) > slots_.size()) {
        grow();
        slot = find_slot(key, key_hash);
    }
    keys_.push_back(key);
    try {
        hashes_.push_back(key_hash);
    } catch (...) {
        keys_.pop_back();
        throw;
    }
    slots_[slot] = {static_cast<std::uint32_t>(keys_.size()), tag_of(key_hash)};
    return {keys_.size() - 1, true};
}

template <class Key>
void KeySet<Key>::pop_back() {
    if (keys_.empty()) return;
    // Emptying the slot of the newest key breaks no probe run: every key
    // beyond it in its run was placed before it, when the slot was empty,
    // so none of their runs passes through it.
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hashes_.back() & mask;
    while (slots_[slot].entry != keys_.size()) slot = (slot + 1) & mask;
    slots_[slot] = {};
    keys_.pop_back();
    hashes_.pop_back();
}

template <class Key>
void KeySet<Key>::grow() {
    std::vector<Slot> slots(slots_.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < hashes_.size(); ++i) {
        std::size_t slot = hashes_[i] & mask;
        while (slots[slot].entry != 0) slot = (slot + 1) & mask;
        slots[slot] = {static_cast<std::uint32_t>(i + 1), tag_of(hashes_[i])};
    }
    slots_ = std::move(slots);
}

template class KeySet<ProxyKey>;
template class KeySet<ProxyLoginKey>;

}  // namespace korvane_pc
