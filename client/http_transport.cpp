#include "client/http_transport.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "client/call_stopped.h"
#include "common/text.h"
#include "korvane_curl/curl_layer.h"

namespace korvane_client {

namespace {

namespace curl = korvane_curl;

// The scheme before "://", letter case kept; empty when there is none.
std::string_view scheme_of(std::string_view url) {
    std::size_t end = 0;
    while (end < url.size()) {
        const char c = url[end];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(end > 0 && other)) break;
        ++end;
    }
    return end > 0 && url.substr(end).starts_with("://") ? url.substr(0, end) : std::string_view{};
}

void check_url(const std::string& url) {
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        throw HttpClientError("Invalid URL: it holds a control character");
    }
    const std::string_view scheme = scheme_of(url);
    if (scheme.empty()) {
        throw HttpClientError("Invalid URL '" + url + "': No scheme supplied. Perhaps you meant https://" + url +
                              "?");
    }
    const std::string lower = korvane::ascii_lower(scheme);
    if (lower != "http" && lower != "https") {
        throw HttpClientError("Invalid URL '" + url + "': the scheme '" + std::string(scheme) +
                              "' is not supported; only http:// and https:// are");
    }
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Builds the header lines; a value that could end its line early is refused
// before anything is sent, and never echoed.
curl::Slist header_list(const HeaderMap& headers) {
    curl::Slist list;
    for (const auto& [name, value] : headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) {
            throw HttpClientError("Invalid header name '" + korvane::to_valid_utf8(name) + "'");
        }
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            throw HttpClientError("Invalid header value for '" + name +
                                  "': a line break or NUL character is not allowed");
        }
        // "Name;" is libcurl's way to send a header with an empty value.
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        curl::append(list, line);
    }
    return list;
}

// The value of a Content-Length header: decimal digits only.
std::optional<std::size_t> content_length(std::string_view value) {
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size() || value.empty()) return std::nullopt;
    return length;
}

// What one exchange's callbacks fill in while libcurl runs it.
struct Exchange {
    using Clock = std::chrono::steady_clock;

    char error_text[CURL_ERROR_SIZE] = "";  // libcurl's own words for a failure
    HttpResponse response;
    std::size_t max_body_bytes = 0;
    bool body_too_large = false;
    // The body's length as the answer announces it, so that the body is
    // made room for once rather than grown and copied as it arrives. Only a
    // hint: a body that turns out longer or shorter is taken as it comes.
    std::optional<std::size_t> announced_length;

    // The watchdog of each wait for data: it starts once the connection
    // stands (connecting has its own limit) and is reset by every byte that
    // moves either way.
    std::chrono::milliseconds idle_limit{0};
    bool connected = false;
    Clock::time_point last_activity = Clock::now();
    curl_off_t uploaded = 0;
    bool timed_out = false;

    void touch() { last_activity = Clock::now(); }

    static int on_connected(void* user, char*, char*, int, int) {
        auto& self = *static_cast<Exchange*>(user);
        self.connected = true;
        self.touch();
        return CURL_PREREQFUNC_OK;
    }

    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded_now) {
        auto& self = *static_cast<Exchange*>(user);
        if (uploaded_now != self.uploaded) {
            self.uploaded = uploaded_now;
            self.touch();
        }
        if (self.connected && Clock::now() - self.last_activity > self.idle_limit) {
            self.timed_out = true;
            return 1;  // aborts the transfer
        }
        return 0;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Exchange*>(user);
        self.touch();
        const std::size_t length = size * count;
        if (length > self.max_body_bytes - self.response.body.size()) {
            self.body_too_large = true;
            return 0;  // aborts the transfer
        }
        if (self.announced_length && self.response.body.empty()) {
            const std::size_t room = std::min(*self.announced_length, self.max_body_bytes);
            self.announced_length.reset();
            try {
                self.response.body.reserve(room);
            } catch (const std::exception&) {
                // Nothing may leave a libcurl callback; the body then grows as it comes.
            }
        }
        self.response.body.append(data, length);
        return length;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Exchange*>(user);
        self.touch();
        const std::size_t length = size * count;
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new answer begins (after an interim 1xx one): only the last counts.
            self.response.headers.clear();
            self.announced_length.reset();
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!self.response.headers.empty()) {
                self.response.headers.back().second += ' ';
                self.response.headers.back().second += korvane::trim(line);
            }
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            const std::string_view name = line.substr(0, colon);
            if (korvane::ascii_lower(name) == "content-length") self.announced_length = content_length(value);
            self.response.headers.emplace_back(std::string(name), std::string(value));
        }
        return length;
    }
};

std::string duration_text(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Where the request goes and what it sends: one POST straight to the URL,
// HTTP/1.1, the headers as given, no redirect followed.
void set_request(CURL* handle, const HttpPost& request, const curl::Slist& headers, Exchange& exchange) {
    curl::set(handle, CURLOPT_ERRORBUFFER, exchange.error_text);
    curl::set(handle, CURLOPT_NOSIGNAL, 1L);
    curl::set(handle, CURLOPT_URL, request.url.c_str());
    curl::set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl::set(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Straight to the service: no proxy from the environment either.
    curl::set(handle, CURLOPT_PROXY, "");
    // HTTP/2 would send the header names in lower case.
    curl::set(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl::set(handle, CURLOPT_USERAGENT, curl::user_agent());
    curl::set(handle, CURLOPT_HTTPHEADER, headers.get());
    curl::set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl::set(handle, CURLOPT_POSTFIELDS, request.body.c_str());
}

// The time-out bounds connecting and each silence, not the whole exchange:
// an answer that keeps arriving is never cut. (libcurl's low-speed limit
// averages over several seconds and so overshoots a silence by up to five.)
void set_time_limits(CURL* handle, std::chrono::milliseconds timeout, Exchange& exchange) {
    exchange.idle_limit = timeout;
    curl::set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl::set(handle, CURLOPT_PREREQFUNCTION, &Exchange::on_connected);
    curl::set(handle, CURLOPT_PREREQDATA, &exchange);
    curl::set(handle, CURLOPT_XFERINFOFUNCTION, &Exchange::on_progress);
    curl::set(handle, CURLOPT_XFERINFODATA, &exchange);
    curl::set(handle, CURLOPT_NOPROGRESS, 0L);
}

// The answer's headers and body go to the exchange.
void set_answer_callbacks(CURL* handle, Exchange& exchange) {
    // Larger reads than the 16 KiB default: a list of 100,000 proxies is
    // some 11 MB, which would otherwise take 700 reads and callbacks.
    curl::set(handle, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl::set(handle, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    curl::set(handle, CURLOPT_WRITEDATA, &exchange);
    curl::set(handle, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
    curl::set(handle, CURLOPT_HEADERDATA, &exchange);
}

// The easy handle inside a multi handle for as long as this lives.
class MultiMember {
public:
    MultiMember(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        const CURLMcode code = curl_multi_add_handle(multi, easy);
        if (code != CURLM_OK) {
            throw HttpClientError(std::string("cannot start the request: ") + curl_multi_strerror(code));
        }
    }
    ~MultiMember() { curl_multi_remove_handle(multi_, easy_); }
    MultiMember(const MultiMember&) = delete;
    MultiMember& operator=(const MultiMember&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

void check_multi(CURLMcode code) {
    if (code != CURLM_OK) throw HttpClientError(curl_multi_strerror(code));
}

// curl_easy_perform's own loop, looking at the stop between libcurl's steps
// and at least every kStopLook. Not a std::stop_callback that wakes the
// wait: its end waits on a semaphore that MinGW's libstdc++ 12 can leave
// asleep for good when the stop comes from another thread at that moment.
CURLcode perform_stoppable(CURL* handle, const std::stop_token& stop) {
    constexpr int kStopLook = 50;  // milliseconds
    const curl::Multi multi = curl::new_multi();
    const MultiMember member(multi.get(), handle);
    for (;;) {
        if (stop.stop_requested()) throw CallStopped();
        int running = 0;
        check_multi(curl_multi_perform(multi.get(), &running));
        if (running == 0) break;
        check_multi(curl_multi_poll(multi.get(), nullptr, 0, kStopLook, nullptr));
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) return message->data.result;
    }
    throw HttpClientError("libcurl gave no result for the request");
}

// Runs the exchange and tells its failures apart: a silence too long, an
// answer too large, anything libcurl reports; otherwise the answer.
HttpResponse perform(CURL* handle, const HttpPost& request, Exchange& exchange) {
    const CURLcode code =
        request.stop.stop_possible() ? perform_stoppable(handle, request.stop) : curl_easy_perform(handle);
    if (exchange.timed_out) {
        throw HttpClientError("Operation timed out: no data from the server for " +
                              duration_text(request.timeout));
    }
    if (exchange.body_too_large) {
        throw HttpClientError("the answer is larger than " + std::to_string(request.max_body_bytes) + " bytes");
    }
    if (code != CURLE_OK) {
        throw HttpClientError(exchange.error_text[0] != '\0' ? std::string(exchange.error_text)
                                                             : curl_easy_strerror(code));
    }
    long status = 0;
    const CURLcode info = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (info != CURLE_OK) throw HttpClientError(std::string("no status code: ") + curl_easy_strerror(info));
    exchange.response.status = status;
    return std::move(exchange.response);
}

}  // namespace

HttpResponse http_post(const HttpPost& request) {
    check_url(request.url);
    // Made before the handle and so gone after it: the handle points into it.
    Exchange exchange;
    exchange.max_body_bytes = request.max_body_bytes;
    try {
        const curl::Slist headers = header_list(request.headers);
        const curl::Easy easy = curl::new_easy();
        set_request(easy.get(), request, headers, exchange);
        set_time_limits(easy.get(), request.timeout, exchange);
        curl::set_verification(easy.get(), {request.ca_file, false});
        set_answer_callbacks(easy.get(), exchange);
        return perform(easy.get(), request, exchange);
    } catch (const curl::SetupError& error) {
        throw HttpClientError(error.what());
    }
}

}  // namespace korvane_client
