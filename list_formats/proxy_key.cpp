#include "list_formats/proxy_key.h"

#include <functional>
#include <limits>
#include <stdexcept>

namespace korvane_pc {

ProxyKeySet::ProxyKeySet(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.assign(capacity, 0);
    keys_.reserve(expected);
    hashes_.reserve(expected);
}

std::uint64_t proxy_key_hash(const ProxyKey& key) {
    const std::uint64_t address = std::hash<std::string_view>{}(key.address);
    const std::uint64_t port = static_cast<std::uint64_t>(key.port) * 0x9E3779B97F4A7C15ULL;
    return address ^ (port + 0x7F4A7C159E3779B9ULL + (address << 6) + (address >> 2));
}

std::size_t ProxyKeySet::find_slot(const ProxyKey& key, std::uint64_t key_hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = key_hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0) return slot;
        if (hashes_[entry - 1] == key_hash && keys_[entry - 1] == key) return slot;
    }
}

bool ProxyKeySet::contains(const ProxyKey& key) const { return slots_[find_slot(key, proxy_key_hash(key))] != 0; }

bool ProxyKeySet::insert(const ProxyKey& key) {
    const std::uint64_t key_hash = proxy_key_hash(key);
    std::size_t slot = find_slot(key, key_hash);
    if (slots_[slot] != 0) return false;
    if (keys_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::length_error("too many keys");
    // At most half full, so that probe runs stay short.
    if (2 * (keys_.size() + 1) > slots_.size()) {
        grow();
        slot = find_slot(key, key_hash);
    }
    keys_.push_back(key);
    hashes_.push_back(key_hash);
    slots_[slot] = static_cast<std::uint32_t>(keys_.size());
    return true;
}

void ProxyKeySet::grow() {
    std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < hashes_.size(); ++i) {
        std::size_t slot = hashes_[i] & mask;
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    slots_ = std::move(slots);
}

}  // namespace korvane_pc
