// List answer normalisation of any JSON value against a plain reference of
// the shapes and the member fallbacks. On the way, the one parser of
// outside JSON against nlohmann's own: the same values, with every number
// that is no 64-bit integer kept as the very text it was written with; and
// the streamed reading of the same text (items handed on as they are read)
// against the plain one.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "client/korvane_error.h"
#include "client/operation_errors.h"
#include "client/proxy_list_answer.h"
#include "client/streamed_list_answer.h"
#include "common/json_value.h"
#include "fuzz/fuzz_check.h"

using korvane::Json;
using korvane_client::ProxyRecord;

namespace {

Json member_or_null(const Json& item, const char* name) {
    return item.contains(name) ? item.at(name) : Json(nullptr);
}

Json first_filled_or(const Json& item, std::initializer_list<const char*> names, const Json& fallback) {
    for (const char* name : names) {
        if (item.contains(name) && korvane::is_filled(item.at(name))) return item.at(name);
    }
    return fallback;
}

ProxyRecord reference_record(const Json& item) {
    ProxyRecord record;
    record.raw = item;
    record.order_id = member_or_null(item, "order_id");
    record.id = first_filled_or(item, {"id", "proxy_id"}, record.order_id);
    record.ip = first_filled_or(item, {"ip"}, member_or_null(item, "host"));
    record.port = member_or_null(item, "port");
    record.protocol = first_filled_or(item, {"protocol", "scheme"}, "http");
    record.username = first_filled_or(item, {"username"}, member_or_null(item, "user"));
    record.password = first_filled_or(item, {"password"}, member_or_null(item, "pass"));
    record.proxyType = first_filled_or(item, {"proxyType", "proxy_type", "type"}, 0);
    return record;
}

enum class Outcome { Records, KorvaneError, ShapeError };

struct Expected {
    Outcome outcome = Outcome::Records;
    std::vector<ProxyRecord> records;
};

Expected reference(const Json& answer) {
    Expected expected;
    const Json* chosen = nullptr;
    if (answer.is_array()) {
        chosen = &answer;
    } else if (answer.is_object()) {
        for (const char* name : {"data", "list", "proxies"}) {
            if (answer.contains(name) && korvane::is_filled(answer.at(name))) {
                chosen = &answer.at(name);
                break;
            }
        }
    } else {
        expected.outcome = Outcome::KorvaneError;
        return expected;
    }
    if (chosen == nullptr) return expected;
    if (korvane::is_number(*chosen) || chosen->is_boolean()) {
        expected.outcome = Outcome::ShapeError;
        return expected;
    }
    if (!chosen->is_array()) return expected;  // names of an object, characters of a text: no objects
    for (const Json& element : *chosen) {
        if (element.is_object()) expected.records.push_back(reference_record(element));
    }
    return expected;
}

// Same value and same JSON type: a port 80 is not a port "80", nor 80.0.
bool same(const Json& a, const Json& b) { return a.type() == b.type() && a == b; }

bool same(const ProxyRecord& a, const ProxyRecord& b) {
    return same(a.raw, b.raw) && same(a.order_id, b.order_id) && same(a.id, b.id) && same(a.ip, b.ip) &&
           same(a.port, b.port) && same(a.protocol, b.protocol) && same(a.username, b.username) &&
           same(a.password, b.password) && same(a.proxyType, b.proxyType);
}

// ours is what parse_json made of a text, plain what nlohmann made of it.
bool same_as_plain(const Json& ours, const Json& plain) {
    if (korvane::is_number_text(ours)) {
        const std::string_view text = korvane::number_text(ours);
        if (plain.is_number_integer()) return plain == 0 && text == "-0";
        if (!plain.is_number_float()) return false;
        double value = 0;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
        if (read.ptr != text.data() + text.size()) return false;
        // Out of range here is an underflow (an overflow fails both parses):
        // the plain parse reads it with strtod, to zero or a subnormal.
        if (read.ec == std::errc::result_out_of_range) {
            value = std::strtod(std::string(text).c_str(), nullptr);
        } else if (read.ec != std::errc()) {
            return false;
        }
        return value == plain.get<double>() && std::signbit(value) == std::signbit(plain.get<double>());
    }
    if (ours.type() != plain.type() || ours.size() != plain.size()) return false;
    if (ours.is_object()) {
        auto mine = ours.begin();
        for (auto theirs = plain.begin(); theirs != plain.end(); ++theirs, ++mine) {
            if (mine.key() != theirs.key() || !same_as_plain(*mine, *theirs)) return false;
        }
        return true;
    }
    if (ours.is_array()) {
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (!same_as_plain(ours[i], plain[i])) return false;
        }
        return true;
    }
    return ours == plain;
}

class CollectingSink final : public korvane_client::ProxyItemSink {
public:
    void take(korvane_client::ItemSource source, const Json& item) override {
        items[static_cast<std::size_t>(source)].push_back(item);
    }
    void drop(korvane_client::ItemSource source) override { items[static_cast<std::size_t>(source)].clear(); }
    std::vector<Json> items[korvane_client::kItemSourceCount];
};

// The streamed reading gives what the plain reading gives: the same records
// or failure, and the rest of the answer unchanged.
void check_streamed(const std::string& text, const Json& answer, const Expected& expected) {
    CollectingSink sink;
    korvane_client::ItemCounts counts{};
    Json streamed;
    const bool parsed = korvane_client::parse_list_answer(text, streamed, sink, counts);
    FUZZ_CHECK(parsed == !answer.is_discarded());
    if (!parsed) return;

    Json kept = answer;
    if (kept.is_array()) kept = Json::array();
    if (kept.is_object()) {
        for (const char* name : korvane_client::kItemMembers) {
            if (kept.contains(name) && kept.at(name).is_array()) kept[name] = Json::array();
        }
    }
    const auto text_of = [](const Json& value) {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    FUZZ_CHECK(text_of(streamed) == text_of(kept));

    Outcome outcome = Outcome::Records;
    std::optional<korvane_client::ItemSource> source;
    try {
        source = korvane_client::chosen_item_source(streamed, counts);
    } catch (const korvane_client::KorvaneError&) {
        outcome = Outcome::KorvaneError;
    } catch (const korvane_client::ProxyListShapeError&) {
        outcome = Outcome::ShapeError;
    }
    FUZZ_CHECK(outcome == expected.outcome);
    const std::vector<Json> none;
    const std::vector<Json>& items = source ? sink.items[static_cast<std::size_t>(*source)] : none;
    FUZZ_CHECK(items.size() == expected.records.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        FUZZ_CHECK(same(korvane_client::make_proxy_record(items[i]), expected.records[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (korvane::json_nesting_exceeds(text)) return 0;
    const Json discarded(Json::value_t::discarded);
    if (text.find('\0') != std::string::npos) {
        bool refused = false;
        try {
            korvane::parse_json(text);
        } catch (const korvane::JsonTextError&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        check_streamed(text, discarded, Expected{});
        return 0;
    }
    const Json plain = Json::parse(text, nullptr, false);
    Json answer;
    try {
        answer = korvane::parse_json(text);
    } catch (const korvane::JsonTextError&) {
        FUZZ_CHECK(plain.is_discarded());
        check_streamed(text, discarded, Expected{});
        return 0;
    }
    FUZZ_CHECK(!plain.is_discarded());
    FUZZ_CHECK(same_as_plain(answer, plain));
    // What is written out reads back as the same value.
    FUZZ_CHECK(korvane::parse_json(korvane::dump_one_line(answer, false)) == answer);

    const Expected expected = reference(answer);
    Outcome outcome = Outcome::Records;
    std::vector<ProxyRecord> records;
    try {
        records = korvane_client::proxy_records(answer);
    } catch (const korvane_client::KorvaneError& error) {
        FUZZ_CHECK(std::string(error.what()) == "Định dạng JSON không hợp lệ (không phải list / object).");
        outcome = Outcome::KorvaneError;
    } catch (const korvane_client::ProxyListShapeError&) {
        outcome = Outcome::ShapeError;
    }
    FUZZ_CHECK(outcome == expected.outcome);
    FUZZ_CHECK(records.size() == expected.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) FUZZ_CHECK(same(records[i], expected.records[i]));
    check_streamed(text, answer, expected);
    return 0;
}
