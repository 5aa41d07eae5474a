// The answer path of a service call after the transport: any status, any
// Content-Type and any body through the log lines, the snippet, the status
// and JSON checks. A second mode builds a JSON answer whose passwords carry a
// marker and checks that no marker reaches the log or an "API HTTP" failure.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/answer_reading.h"
#include "client/korvane_client.h"
#include "common/json_value.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"

using korvane::Json;
using korvane_client::HttpResponse;
using korvane_client::KorvaneError;

namespace {

constexpr std::string_view kMarker = "S3CR3T-MARK";

const char* const kHeaderNames[] = {"Content-Type", "content-type", "CONTENT-TYPE", "Content-Length", "X-Other"};
const char* const kContentTypes[] = {
    "application/json",
    "application/json; charset=utf-8",
    "application/json; charset=UTF-8",
    "application/json;charset=\"utf-8\"",
    "application/json; charset=iso-8859-1",
    "application/json; charset=utf-16",
    "application/json; charset=x-unknown",
    "text/html",
    "text/plain; charset=windows-1252",
    "",
};

bool reads_false(const Json& answer, const char* name) {
    const auto it = answer.find(name);
    if (it == answer.end()) return false;
    if (it->is_boolean()) return !it->get<bool>();
    return it->is_string() && korvane::ascii_lower(it->get_ref<const std::string&>()) == "false";
}

// Every string value of a "password" or "pass" member, at any depth, becomes
// the marker (numbered so that none is a copy of another).
void plant_markers(Json& value, std::size_t& planted) {
    if (value.is_object()) {
        for (auto& [name, member] : value.items()) {
            if ((name == "password" || name == "pass") && member.is_string()) {
                member = std::string(kMarker) + std::to_string(planted++);
            } else {
                plant_markers(member, planted);
            }
        }
    } else if (value.is_array()) {
        for (Json& element : value) plant_markers(element, planted);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    HttpResponse response;
    response.status = input.ConsumeBool() ? 200 : input.ConsumeIntegralInRange<long>(-1, 1000);
    const std::size_t headers = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    for (std::size_t i = 0; i < headers; ++i) {
        const char* name = input.PickValueInArray(kHeaderNames);
        std::string value = input.ConsumeBool() ? std::string(input.PickValueInArray(kContentTypes))
                                                : input.ConsumeRandomLengthString(64);
        response.headers.emplace_back(name, std::move(value));
    }
    const bool planted_mode = input.ConsumeBool();
    const int indent = input.ConsumeIntegralInRange<int>(-1, 2);
    response.body = input.ConsumeRemainingBytesAsString();

    std::size_t planted = 0;
    if (planted_mode) {
        if (korvane::json_nesting_exceeds(response.body)) return 0;
        Json built = Json::parse(response.body, nullptr, false);
        if (built.is_discarded()) return 0;
        plant_markers(built, planted);
        response.body = built.dump(indent, ' ', false, Json::error_handler_t::replace);
    }

    std::vector<std::string> lines;
    std::string failure;
    bool failed = false;
    Json answer;
    try {
        answer = korvane_client::read_answer(response, [&](std::string_view line) { lines.emplace_back(line); });
    } catch (const KorvaneError& error) {
        failed = true;
        failure = error.what();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "not a KorvaneError: %s\n", error.what());
        FUZZ_CHECK(false);
    }

    // Always the two response lines, whatever happens after them.
    FUZZ_CHECK(lines.size() == 2);
    const std::string status_line = "RESPONSE HTTP " + std::to_string(response.status) + " Content-Type=";
    FUZZ_CHECK(lines[0].starts_with(status_line));
    FUZZ_CHECK(lines[1].starts_with("RESPONSE Body snippet: "));
    const std::string snippet = lines[1].substr(std::string_view("RESPONSE Body snippet: ").size());
    for (const std::string& line : lines) FUZZ_CHECK(korvane::is_valid_utf8(line));
    FUZZ_CHECK(snippet.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(korvane::character_count(snippet) <= 1000);

    if (response.status != 200) {
        FUZZ_CHECK(failed);
        // what() of the failure ends at a NUL byte of the snippet.
        const std::string expected = "API HTTP " + std::to_string(response.status) + ": " + snippet;
        FUZZ_CHECK(failure == expected.substr(0, expected.find('\0')));
    } else if (!failed) {
        // A value came back: never an object that marks itself failed.
        FUZZ_CHECK(!answer.is_object() || (!reads_false(answer, "status") && !reads_false(answer, "success")));
    }

    if (planted > 0) {
        for (const std::string& line : lines) FUZZ_CHECK(line.find(kMarker) == std::string::npos);
        if (response.status != 200) FUZZ_CHECK(failure.find(kMarker) == std::string::npos);
    }
    return 0;
}
