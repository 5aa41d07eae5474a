/*
 * Converts answers and recorded requests to flat byte records and back. Writer appends
 * length-prefixed fields and Reader takes them off the front in the same order; the records carry
 * no field names or version, so each encode function and its decode counterpart must change
 * together. Lists are preceded by their count. Decoding is all or nothing: a malformed field, a
 * missing one or bytes left over give nullopt.
 */
#include "tools/local_service/control_protocol.h"

#include <charconv>
#include <cstdint>

namespace korvane::local_service {

namespace {

// Fields are netstrings ("5:hello"): any bytes, NUL and invalid UTF-8
// included, come through unchanged, which JSON text could not promise.
class Writer {
public:
    // Returns the writer so that calls can be chained. The length counts bytes, not characters,
    // and an empty value becomes "0:".
    Writer& text(std::string_view value) {
        out_ += std::to_string(value.size());
        out_ += ':';
        out_ += value;
        return *this;
    }
    Writer& number(std::int64_t value) { return text(std::to_string(value)); }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Holds only a view, and text() returns views into the same bytes, so these must outlive the
// reader and whatever it returned. The decoders copy into strings before they return.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    std::optional<std::string_view> text() {
        const std::size_t colon = rest_.find(':');
        // 20 digits are enough for the largest 64-bit length, so a colon further on cannot end a
        // valid prefix.
        if (colon == std::string_view::npos || colon == 0 || colon > 20) return std::nullopt;
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + colon, length);
        // The prefix must be digits up to the colon. Comparing length with what is left, rather
        // than adding it to colon, cannot overflow. In "5:hello2:-1" colon is 1, 9 bytes follow
        // it, and after "hello" the rest is "2:-1".
        if (error != std::errc() || end != rest_.data() + colon || rest_.size() - colon - 1 < length) {
            return std::nullopt;
        }
        const std::string_view value = rest_.substr(colon + 1, length);
        rest_.remove_prefix(colon + 1 + length);
        return value;
    }
    std::optional<std::int64_t> number() {
        const auto field = text();
        if (!field) return std::nullopt;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
        // The whole field must be the number: "-1" passes, while "+1", "1 " and an empty field do
        // not. The field has been consumed even when this fails.
        if (error != std::errc() || end != field->data() + field->size()) return std::nullopt;
        return value;
    }
    bool done() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// One header A with value b becomes "1:1" "1:A" "1:b": the count first, then name and value in
// turn.
void write_headers(Writer& out, const HeaderList& headers) {
    out.number(static_cast<std::int64_t>(headers.size()));
    for (const auto& [name, value] : headers) out.text(name).text(value);
}

std::optional<HeaderList> read_headers(Reader& in) {
    const auto count = in.number();
    if (!count || *count < 0) return std::nullopt;
    HeaderList headers;
    // No space is reserved from the count, which is just a claim in the input; one that is too
    // high ends at the first missing field.
    for (std::int64_t i = 0; i < *count; ++i) {
        const auto name = in.text();
        const auto value = in.text();
        if (!name || !value) return std::nullopt;
        headers.emplace_back(*name, *value);
    }
    return headers;
}

}  // namespace

std::string encode_answer(const Answer& answer) {
    Writer out;
    out.number(answer.status);
    write_headers(out, answer.headers);
    out.text(answer.body_text());
    out.number(answer.delay.count());
    // -1 stands for no break, since 0 is a real position: a break before the first byte.
    out.number(answer.break_at ? static_cast<std::int64_t>(*answer.break_at) : -1);
    out.number(answer.pause.count());
    out.number(answer.close_at_break ? 1 : 0);
    // The flag keeps an absent raw apart from an empty one, as both write "0:" in the next field.
    // That field is written either way, so the number of fields after the headers is fixed.
    out.number(answer.raw ? 1 : 0);
    out.text(answer.raw.value_or(std::string()));
    return out.take();
}

std::optional<Answer> decode_answer(std::string_view bytes) {
    Reader in(bytes);
    Answer answer;
    // All fields are read before any is checked. After a failed read the later ones may hold
    // nonsense, but that one failure already rejects the record, so none of it reaches the answer.
    const auto status = in.number();
    auto headers = read_headers(in);
    const auto body = in.text();
    const auto delay = in.number();
    const auto break_at = in.number();
    const auto pause = in.number();
    const auto close_at_break = in.number();
    const auto has_raw = in.number();
    const auto raw = in.text();
    if (!status || !headers || !body || !delay || !break_at || !pause || !close_at_break || !has_raw || !raw ||
        !in.done()) {
        return std::nullopt;
    }
    answer.status = static_cast<int>(*status);
    answer.headers = std::move(*headers);
    answer.body = std::string(*body);
    answer.delay = std::chrono::milliseconds(*delay);
    // A negative position leaves break_at as a new Answer has it.
    if (*break_at >= 0) answer.break_at = static_cast<std::size_t>(*break_at);
    answer.pause = std::chrono::milliseconds(*pause);
    answer.close_at_break = *close_at_break != 0;
    if (*has_raw != 0) answer.raw = std::string(*raw);
    return answer;
}

std::string encode_requests(const std::vector<RecordedRequest>& requests) {
    Writer out;
    out.number(static_cast<std::int64_t>(requests.size()));
    for (const RecordedRequest& request : requests) {
        out.text(request.method).text(request.target);
        write_headers(out, request.headers);
        out.text(request.body);
    }
    return out.take();
}

// An empty list is encoded as "1:0" and decodes to an empty vector, which callers can tell from
// the nullopt of a bad record.
std::optional<std::vector<RecordedRequest>> decode_requests(std::string_view bytes) {
    Reader in(bytes);
    const auto count = in.number();
    if (!count || *count < 0) return std::nullopt;
    std::vector<RecordedRequest> requests;
    for (std::int64_t i = 0; i < *count; ++i) {
        RecordedRequest request;
        const auto method = in.text();
        const auto target = in.text();
        auto headers = read_headers(in);
        const auto body = in.text();
        // One bad request drops the whole list, including those already decoded, so a caller never
        // takes a shortened list for the full one.
        if (!method || !target || !headers || !body) return std::nullopt;
        request.method = std::string(*method);
        request.target = std::string(*target);
        request.headers = std::move(*headers);
        request.body = std::string(*body);
        requests.push_back(std::move(request));
    }
    if (!in.done()) return std::nullopt;
    return requests;
}

}  // namespace korvane::local_service
