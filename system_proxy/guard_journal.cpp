#include "system_proxy/guard_journal.h"

#include <fstream>
#include <iterator>
#include <limits>

#include "common/json_value.h"

namespace korvane {

namespace {

// Version 1 named no writer; version 2 adds it.
constexpr int kJournalVersion = 2;
// A journal holds two registry values; anything far larger is not one.
constexpr std::uintmax_t kMaxJournalSize = 1 << 20;

constexpr char kHex[] = "0123456789abcdef";

// Two digits for a byte, high half first: 10 becomes "0a".
std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    return out;
}

// Takes just the lower-case digits that to_hex writes: "1f" gives 1 * 16 + 15 = 31, while "1F" or
// an odd length gives nothing. Empty text gives an empty vector, so a raw value without bytes
// survives the round trip.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace

Json registry_value_json(const RegistryValue& value) {
    if (const auto* number = std::get_if<std::uint64_t>(&value)) return Json{{"number", *number}};
    if (const auto* text = std::get_if<std::string>(&value)) return Json{{"text", *text}};
    const auto& raw = std::get<RawRegistryValue>(value);
    return Json{{"type", raw.type}, {"bytes", to_hex(raw.bytes)}};
}

std::optional<RegistryValue> registry_value_from_json(const Json& json) {
    if (!json.is_object() || json.size() == 0) return std::nullopt;
    if (json.size() == 1 && json.contains("number") && json["number"].is_number_unsigned()) {
        return RegistryValue(json["number"].get<std::uint64_t>());
    }
    if (json.size() == 1 && json.contains("text") && json["text"].is_string()) {
        return RegistryValue(json["text"].get<std::string>());
    }
    if (json.size() == 2 && json.contains("type") && json["type"].is_number_unsigned() &&
        json["type"].get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max() && json.contains("bytes") &&
        json["bytes"].is_string()) {
        auto bytes = from_hex(json["bytes"].get<std::string>());
        if (!bytes) return std::nullopt;
        return RegistryValue(RawRegistryValue{json["type"].get<std::uint32_t>(), std::move(*bytes)});
    }
    return std::nullopt;
}

std::string journal_text(const SavedProxySetting& saved, const ProcessIdentity& writer) {
    const Json journal{
        {"version", kJournalVersion},
        {"ProxyEnable", registry_value_json(saved.enable)},
        {"ProxyServer", registry_value_json(saved.server)},
        {"writer", Json{{"process_id", writer.id}, {"started", writer.started}}},
    };
    return journal.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<GuardJournal> parse_journal(std::string_view text) {
    const Json journal = Json::parse(text, nullptr, false);
    if (!journal.is_object() || !journal.contains("version") || !journal["version"].is_number_integer()) {
        return std::nullopt;
    }
    const auto version = journal["version"].get<std::int64_t>();
    const std::size_t members = version == 1 ? 3 : version == 2 ? 4 : 0;
    if (journal.size() != members || !journal.contains("ProxyEnable") || !journal.contains("ProxyServer")) {
        return std::nullopt;
    }
    auto enable = registry_value_from_json(journal["ProxyEnable"]);
    auto server = registry_value_from_json(journal["ProxyServer"]);
    if (!enable || !server) return std::nullopt;
    GuardJournal parsed{SavedProxySetting{std::move(*enable), std::move(*server)}, std::nullopt};
    if (version == 2) {
        const Json& writer = journal.contains("writer") ? journal["writer"] : Json();
        if (!writer.is_object() || writer.size() != 2 || !writer.contains("process_id") ||
            !writer["process_id"].is_number_unsigned() || !writer.contains("started") ||
            !writer["started"].is_number_unsigned()) {
            return std::nullopt;
        }
        parsed.writer =
            ProcessIdentity{writer["process_id"].get<std::uint64_t>(), writer["started"].get<std::uint64_t>()};
    }
    return parsed;
}

std::optional<GuardJournal> read_journal(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // Checked before reading, so an oversized file is not loaded into memory.
    if (error || size > kMaxJournalSize) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return parse_journal(text);
}

}  // namespace korvane
