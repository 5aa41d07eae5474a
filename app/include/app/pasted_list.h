#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading a pasted list of proxies, one per line, into new table rows. Kept
// free of Qt and of the table so that it can be fuzzed on its own.
namespace korvane_pc {

// A duplicate key: an address text and a port number. Two keys are equal
// exactly when their texts address + ":" + port in decimal are, as long as
// one of them is a pasted key, whose address holds no ":" (a decimal port
// holds none either). Keys compare exactly, letter case included.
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

struct PastedProxy {
    std::string_view address;  // the line's first field, unchanged: a view of the pasted text
    std::int64_t port = 0;
};

struct PastedList {
    std::vector<PastedProxy> added;  // new proxies, in the order of their lines
    std::size_t skipped = 0;         // lines whose key was already known
    // "[PARSE] Lỗi dòng {n}: {reason}" for lines that could not be read, in
    // order. They never hold any part of the pasted text: a line may carry a
    // password.
    std::vector<std::string> log_lines;
};

// Splits text into lines at every line break, trims each and drops the empty
// ones; a line's position counts only the lines kept. A line is address, ":",
// port, with further ":" fields ignored; a line without ":" is left out
// silently. A proxy whose key the table holds (in_table), or that stands on
// an earlier line, is skipped. The result views the text: it must outlive
// the result.
PastedList read_pasted_list(std::string_view text, const std::function<bool(const ProxyKey&)>& in_table);
// The same against a list of the table's keys.
PastedList read_pasted_list(std::string_view text, const std::vector<ProxyKey>& table_keys);

// "Đã thêm {added} proxy mới[, bỏ qua {skipped} bản trùng]."
std::string added_message(std::size_t added, std::size_t skipped);

}  // namespace korvane_pc
