/*
 * Turns pasted text into new proxies, leaving out those already in the table or earlier in the
 * paste. read_pasted_list trims and counts the lines and hands each to read_line, which parses
 * address and port and looks for the key through in_table and in a ProxyKeySet. That set is an
 * open-addressing hash table: keys_ and hashes_ run in parallel, and slots_ holds positions in
 * them plus one, 0 marking a free slot. A line that throws a std::exception becomes a log line and
 * the reading goes on.
 */
#include "app/pasted_list.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "common/text.h"

namespace korvane_pc {

namespace {

constexpr std::string_view kBadPort = "port không hợp lệ";

std::string parse_failure(std::size_t position, std::string_view reason) {
    std::string line = "[PARSE] Lỗi dòng ";
    line += std::to_string(position);
    line += ": ";
    line += reason;
    return line;
}

// The reason names the kind of failure only; what() of an arbitrary failure
// might quote the line.
std::string_view failure_reason(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "không đủ bộ nhớ";
    return "không xử lý được dòng";
}

// Handles one trimmed, non-empty line.
void read_line(std::string_view line, std::size_t position, const std::function<bool(const ProxyKey&)>& in_table,
               ProxyKeySet& keys, PastedList& result) {
    const std::size_t first_colon = line.find(':');
    if (first_colon == std::string_view::npos) return;  // fewer than two fields
    const std::string_view address = line.substr(0, first_colon);
    // Without a second colon, find gives npos and substr keeps the whole rest, so "h:80" and
    // "h:80:u:p" both yield "80".
    std::string_view port_field = line.substr(first_colon + 1);
    port_field = port_field.substr(0, port_field.find(':'));

    const std::optional<std::int64_t> port = korvane::read_whole_number(port_field);
    if (!port) {
        result.log_lines.push_back(parse_failure(position, kBadPort));
        return;
    }
    const ProxyKey key{address, *port};
    if (in_table(key) || keys.contains(key)) {
        ++result.skipped;
        return;
    }
    // Remembered as soon as its line is taken, so that a later copy of the
    // line is skipped; a line that could not be taken is not remembered.
    result.added.push_back({address, *port});
    try {
        keys.insert(key);
    } catch (...) {
        // Keeps the list and the set in step: without this the proxy would be listed as added
        // although its line is logged as failed.
        result.added.pop_back();
        throw;
    }
}

}  // namespace

// Rounds the slots up to a power of two, at least 16 and at least twice the expected keys: 9 keys
// give 32 slots. That many keys then fit without growing.
ProxyKeySet::ProxyKeySet(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.assign(capacity, 0);
    keys_.reserve(expected);
    hashes_.reserve(expected);
}

// Equal keys must hash alike, because find_slot compares the stored hash before it looks at the
// key itself.
std::uint64_t proxy_key_hash(const ProxyKey& key) {
    const std::uint64_t address = std::hash<std::string_view>{}(key.address);
    const std::uint64_t port = static_cast<std::uint64_t>(key.port) * 0x9E3779B97F4A7C15ULL;
    return address ^ (port + 0x7F4A7C159E3779B9ULL + (address << 6) + (address >> 2));
}

// Returns the slot that holds the key or, when it is absent, the free slot where it would go. The
// mask stands in for a remainder, so the slot count must be a power of two. The loop has no other
// end than a match or a free slot, which is why insert keeps the table at most half full.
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
    // An entry is a position plus one in 32 bits, so the number of keys must stay within that
    // range.
    if (keys_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::length_error("too many keys");
    // At most half full, so that probe runs stay short.
    if (2 * (keys_.size() + 1) > slots_.size()) {
        grow();
        // Growing replaces the slots, so the slot found before no longer applies.
        slot = find_slot(key, key_hash);
    }
    keys_.push_back(key);
    hashes_.push_back(key_hash);
    // The size after the push is the new position plus one: the first key stores 1, never the 0 of
    // a free slot.
    slots_[slot] = static_cast<std::uint32_t>(keys_.size());
    return true;
}

// Doubles the slots and places every entry again by its stored hash. The keys are already
// distinct, so a free slot is all that is looked for; keys_ and hashes_ stay as they are.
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

PastedList read_pasted_list(std::string_view text, const std::function<bool(const ProxyKey&)>& in_table) {
    PastedList result;
    // Most pastes break their lines with LF: a size for the set that spares
    // it growing (it grows all the same when the guess is short).
    const auto expected = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    ProxyKeySet keys(expected);
    result.added.reserve(expected);
    korvane::LineReader lines(text);
    std::size_t position = 0;
    for (std::string_view raw; lines.next(raw);) {
        const std::string_view line = korvane::trim_view(raw);
        if (line.empty()) continue;
        ++position;
        try {
            read_line(line, position, in_table, keys, result);
        } catch (const std::exception& error) {
            result.log_lines.push_back(parse_failure(position, failure_reason(error)));
        }
    }
    return result;
}

// Loads the table's keys into a set first, so that each pasted line costs a hash lookup instead of
// a walk through the table.
PastedList read_pasted_list(std::string_view text, const std::vector<ProxyKey>& table_keys) {
    ProxyKeySet table(table_keys.size());
    for (const ProxyKey& key : table_keys) table.insert(key);
    return read_pasted_list(text, [&table](const ProxyKey& key) { return table.contains(key); });
}

std::string added_message(std::size_t added, std::size_t skipped) {
    std::string message = "Đã thêm " + std::to_string(added) + " proxy mới";
    if (skipped != 0) message += ", bỏ qua " + std::to_string(skipped) + " bản trùng";
    message += '.';
    return message;
}

}  // namespace korvane_pc
