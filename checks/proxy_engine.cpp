#include "proxy_engine.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "exit_ip.h"
#include "korvane_curl/curl_layer.h"
#include "protocol_probe.h"
#include "proxy_failure.h"
#include "resolver_pool.h"
#include "result_sink.h"

namespace korvane_pc {

namespace {

namespace curl = korvane_curl;
using Clock = std::chrono::steady_clock;

// The most of an answer that is read: an IP address is far shorter.
constexpr std::size_t kMaxBody = 64;
// Only a bound on each wait: a stop or any activity ends it sooner.
constexpr std::chrono::milliseconds kPoll(1000);
// Threads that resolve proxies given by name, for the probes (libcurl
// resolves its own).
constexpr std::size_t kResolverThreads = 2;

enum class Stage : std::uint8_t { Free, Resolving, Probing, Transferring };

// One check in flight, from its first exchange to its result; reused from
// check to check.
struct Slot {
    std::size_t index = 0;  // among the run's slots
    Stage stage = Stage::Free;
    // Tells a lookup's late answer for an earlier check of this slot.
    std::size_t serial = 0;
    ProxyTarget target;
    Clock::time_point deadline{};
    ProxyWay way = ProxyWay::Http;
    ProtocolProbe probe;
    // The failure of the first exchange, kept while the probe finds out
    // what the proxy speaks.
    std::optional<CheckResult> held;

    curl::Easy easy;
    std::string body;
    // The answer passed kMaxBody. The row can still be live, but its body gives no exit IP.
    bool too_long = false;
    // libcurl writes here while the transfer runs, so a Transfer must not move; ProxyRun keeps
    // each behind a unique_ptr.
    char error[CURL_ERROR_SIZE] = "";

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Slot*>(user);
        const std::size_t length = size * count;
        if (length > kMaxBody - self.body.size()) {
            self.too_long = true;
            return 0;  // ends the transfer: nothing past the limit is read
        }
        self.body.append(data, length);
        return length;
    }
};

// libcurl decodes %XX in the proxy's user name and password: every byte but
// letters and digits goes encoded, so that each arrives as the row holds it.
std::string login_text(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Each byte becomes three at most: "a:b" gives "a%3Ab".
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            encoded += c;
            continue;
        }
        // char may be signed: without the cast a byte such as 0xC3 would be negative and index
        // outside kHex. With it the result is "%C3".
        const auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += kHex[byte >> 4U];
        encoded += kHex[byte & 0xFU];
    }
    return encoded;
}

// Zero stands for "not known", which the callers rely on: a response code of 0 means that no
// answer came.
long info_long(CURL* handle, CURLINFO info) {
    long value = 0;
    if (curl_easy_getinfo(handle, info, &value) != CURLE_OK) return 0;
    return value;
}

// For errors of the multi handle, which concern the whole run and not one row: the exception
// leaves go(), and ProxyRun's destructor still detaches the busy transfers.
void check(CURLMcode code) {
    if (code != CURLM_OK) throw std::runtime_error(std::string("libcurl: ") + curl_multi_strerror(code));
}

// What a detection reports for the way that answered.
ProxyProtocol protocol_of(ProxyWay way) {
    switch (way) {
    case ProxyWay::Http: return ProxyProtocol::Http;
    case ProxyWay::HttpsConnect:
    case ProxyWay::HttpsTls: return ProxyProtocol::Https;
    case ProxyWay::Socks5: return ProxyProtocol::Socks5;
    }
    return ProxyProtocol::None;
}

HttpsWay https_way_of(ProxyWay way) {
    return way == ProxyWay::HttpsConnect ? HttpsWay::Connect
           : way == ProxyWay::HttpsTls   ? HttpsWay::Tls
                                         : HttpsWay::None;
}

class ProxyRun : private EngineRun<ProxyEngine::Targets, ProxyCheckSettings> {
public:
    ProxyRun(const ProxyEngine::Targets& targets, std::size_t count, const ProxyCheckSettings& settings,
             ResultSink& sink, std::stop_token stop)
        : EngineRun(targets, count, settings, sink, std::move(stop)), multi_(curl::new_multi()) {
        const std::size_t slots = std::min(std::max<std::size_t>(settings.in_flight, 1), count);
        slots_.reserve(slots);
        free_.reserve(slots);
        for (std::size_t i = slots; i > 0; --i) free_.push_back(i - 1);
        for (std::size_t i = 0; i < slots; ++i) {
            slots_.push_back(std::make_unique<Slot>());
            slots_.back()->index = i;
            slots_.back()->body.reserve(kMaxBody);
        }
    }

    // Abandons the checks under way, however the run ended; the easy
    // handles go before the multi handle, the resolvers before the slots.
    ~ProxyRun() {
        resolvers_.reset();
        for (const auto& slot : slots_) {
            if (slot->stage == Stage::Transferring) curl_multi_remove_handle(multi_.get(), slot->easy.get());
        }
        slots_.clear();
    }
    ProxyRun(const ProxyRun&) = delete;
    ProxyRun& operator=(const ProxyRun&) = delete;

    void go(StopBell& bell) {
        // Ended before the multi handle is cleaned up: a stop from another
        // thread never wakes a handle that is gone.
        const StopBell::Hook wake_on_stop(bell, [this] { curl_multi_wakeup(multi_.get()); });
        while (!stop_.stop_requested()) {
            refill();
            if (free_.size() == slots_.size() && next_ >= count_) break;  // every job done
            int running = 0;
            check(curl_multi_perform(multi_.get(), &running));
            if (collect() + take_resolved() + check_times() > 0) continue;  // refill before waiting
            wait_once();
        }
    }

private:
    void refill() {
        while (!free_.empty() && next_ < count_ && !stop_.stop_requested()) {
            ProxyTarget target = targets_(next_++);
            if (target.error) {
                report_dead(target, *target.error);
                continue;
            }
            const std::size_t i = free_.back();
            free_.pop_back();
            begin(i, std::move(target));
        }
    }

    void begin(std::size_t i, ProxyTarget target) {
        Slot& slot = *slots_[i];
        slot.target = std::move(target);
        slot.deadline = Clock::now() + settings_.timeout;
        slot.held.reset();
        ++slot.serial;
        switch (slot.target.protocol) {
        case ProxyProtocol::Http: return transfer(i, ProxyWay::Http);
        case ProxyProtocol::Https: return transfer(i, ProxyWay::HttpsConnect);
        // A SOCKS5 greeting to an HTTP or TLS proxy would wait out the
        // time-out: ask first what it speaks.
        case ProxyProtocol::Socks5:
        case ProxyProtocol::None: return probe(i);
        }
    }

    void probe(std::size_t i) {
        Slot& slot = *slots_[i];
        if (auto unavailable = tcp::sockets_unavailable()) return finish_dead(i, std::move(*unavailable));
        if (auto endpoints = tcp::literal_endpoints(slot.target.host, slot.target.port)) {
            return start_probe(i, std::move(*endpoints));
        }
        if (!resolvers_) {
            resolvers_ = std::make_unique<ResolverPool>(kResolverThreads,
                                                        [multi = multi_.get()] { curl_multi_wakeup(multi); });
        }
        slot.stage = Stage::Resolving;
        resolvers_->submit(slot.serial * slots_.size() + i, slot.target.host, slot.target.port);
    }

    void start_probe(std::size_t i, std::vector<tcp::Endpoint> endpoints) {
        Slot& slot = *slots_[i];
        slot.stage = Stage::Probing;
        slot.probe.start(std::move(endpoints));
        if (slot.probe.done()) probed(i);
    }

    std::size_t take_resolved() {
        if (!resolvers_) return 0;
        answers_.clear();
        resolvers_->take_answers(answers_);
        std::size_t taken = 0;
        for (ResolverPool::Answer& answer : answers_) {
            const std::size_t i = answer.tag % slots_.size();
            Slot& slot = *slots_[i];
            if (slot.stage != Stage::Resolving || answer.tag / slots_.size() != slot.serial) continue;
            ++taken;
            if (answer.resolution.error) {
                finish_dead(i, "không tìm thấy tên máy của proxy");
            } else {
                start_probe(i, std::move(answer.resolution.endpoints));
            }
        }
        return taken;
    }

    // Ends the lookups and probes past their deadlines.
    std::size_t check_times() {
        const Clock::time_point now = Clock::now();
        std::size_t ended = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            Slot& slot = *slots_[i];
            if ((slot.stage != Stage::Resolving && slot.stage != Stage::Probing) || now < slot.deadline) continue;
            ++ended;
            slot.probe.reset();
            finish_dead(i, "hết thời gian chờ sau " + duration_text(settings_.timeout));
        }
        return ended;
    }

    void wait_once() {
        waits_.clear();
        waiting_.clear();
        Clock::time_point until = Clock::now() + kPoll;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const Slot& slot = *slots_[i];
            if (slot.stage == Stage::Resolving) until = std::min(until, slot.deadline);
            if (slot.stage != Stage::Probing || !slot.probe.running()) continue;
            until = std::min(until, slot.deadline);
            waits_.push_back({static_cast<curl_socket_t>(slot.probe.socket()),
                              static_cast<short>(slot.probe.wants_write() ? CURL_WAIT_POLLOUT : CURL_WAIT_POLLIN),
                              0});
            waiting_.push_back(i);
        }
        const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        check(curl_multi_poll(multi_.get(), waits_.data(), static_cast<unsigned>(waits_.size()),
                              static_cast<int>(std::max<std::int64_t>(wait_ms, 0)), nullptr));
        for (std::size_t k = 0; k < waits_.size(); ++k) {
            if (waits_[k].revents == 0) continue;
            const std::size_t i = waiting_[k];
            slots_[i]->probe.advance();
            if (slots_[i]->probe.done()) probed(i);
        }
    }

    // What the probe found decides the next exchange, or the result.
    void probed(std::size_t i) {
        Slot& slot = *slots_[i];
        const ProbeAnswer answer = slot.probe.answer();
        const int error = slot.probe.error();
        slot.probe.reset();
        const ProxyProtocol row = slot.target.protocol;
        std::optional<ProxyProtocol> spoke;
        if (answer == ProbeAnswer::Http) spoke = ProxyProtocol::Http;
        if (answer == ProbeAnswer::Tls) spoke = ProxyProtocol::Https;
        if (answer == ProbeAnswer::Socks5) spoke = ProxyProtocol::Socks5;

        if (slot.held) {
            // An HTTP or HTTPS row whose proxy gave no HTTP answer.
            if (row == ProxyProtocol::Https && spoke == ProxyProtocol::Https)
                return transfer(i, ProxyWay::HttpsTls);
            if (spoke && *spoke != ProxyProtocol::Http) return finish_mismatch(i, *spoke);
            CheckResult held = std::move(*slot.held);
            return finish(i, std::move(held));
        }
        if (answer == ProbeAnswer::Silent)
            return finish_dead(i, "hết thời gian chờ sau " + duration_text(settings_.timeout));
        if (answer == ProbeAnswer::Unreachable) {
            return finish_dead(
                i, unreachable_text(error).value_or("không kết nối được tới proxy: " + tcp::failure_text(error)));
        }
        if (row == ProxyProtocol::Socks5) {
            if (spoke && *spoke != ProxyProtocol::Socks5) return finish_mismatch(i, *spoke);
            // SOCKS5, or words of no protocol: libcurl says what is wrong.
            return transfer(i, ProxyWay::Socks5);
        }
        // A detection.
        if (!spoke) return finish_dead(i, "proxy không trả lời như HTTP, HTTPS hay SOCKS5");
        const ProxyWay way = *spoke == ProxyProtocol::Socks5  ? ProxyWay::Socks5
                             : *spoke == ProxyProtocol::Https ? ProxyWay::HttpsTls
                                                              : ProxyWay::Http;
        transfer(i, way);
    }

    void transfer(std::size_t i, ProxyWay way) {
        Slot& slot = *slots_[i];
        slot.way = way;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(slot.deadline - Clock::now());
        if (left.count() <= 0) return finish_dead(i, "hết thời gian chờ sau " + duration_text(settings_.timeout));
        try {
            prepare(slot, left);
        } catch (const curl::SetupError& error) {
            return finish_dead(i, error.what());
        }
        if (const CURLMcode added = curl_multi_add_handle(multi_.get(), slot.easy.get()); added != CURLM_OK) {
            return finish_dead(i, std::string("không bắt đầu được lượt check: ") + curl_multi_strerror(added));
        }
        slot.stage = Stage::Transferring;
    }

    void prepare(Slot& slot, std::chrono::milliseconds left) {
        if (slot.easy) {
            curl_easy_reset(slot.easy.get());
        } else {
            slot.easy = curl::new_easy();
        }
        slot.body.clear();
        slot.too_long = false;
        slot.error[0] = '\0';

        CURL* handle = slot.easy.get();
        const ProxyTarget& target = slot.target;
        curl::set(handle, CURLOPT_ERRORBUFFER, slot.error);
        curl::set(handle, CURLOPT_NOSIGNAL, 1L);
        curl::set(handle, CURLOPT_URL, settings_.check_url.c_str());
        curl::set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl::set(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl::set(handle, CURLOPT_HTTPGET, 1L);
        curl::set(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl::set(handle, CURLOPT_USERAGENT, curl::user_agent());
        curl::set(handle, CURLOPT_PROXY, target.proxy_url(slot.way).c_str());
        // An HTTPS proxy in the sense of Windows' "https=": it carries
        // everything through CONNECT, a plain check URL too.
        if (slot.way == ProxyWay::HttpsConnect) curl::set(handle, CURLOPT_HTTPPROXYTUNNEL, 1L);
        // Through the row's proxy whatever the environment's NO_PROXY says.
        curl::set(handle, CURLOPT_NOPROXY, "");
        if (!target.user.empty()) {
            // Given apart, never in the proxy's URL.
            curl::set(handle, CURLOPT_PROXYUSERNAME, login_text(target.user).c_str());
            curl::set(handle, CURLOPT_PROXYPASSWORD, login_text(target.password).c_str());
        }
        curl::set(handle, CURLOPT_FRESH_CONNECT, 1L);
        curl::set(handle, CURLOPT_FORBID_REUSE, 1L);
        curl::set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left.count(), 1)));
        curl::set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
        curl::set(handle, CURLOPT_WRITEFUNCTION, &Slot::on_body);
        curl::set(handle, CURLOPT_WRITEDATA, &slot);
        curl::set(handle, CURLOPT_PRIVATE, static_cast<void*>(&slot));
        curl::set_verification(handle, {settings_.ca_file, slot.way == ProxyWay::HttpsTls});
    }

    // Takes the result of each transfer that ended.
    std::size_t collect() {
        std::size_t ended = 0;
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* handle = message->easy_handle;
            const CURLcode code = message->data.result;
            char* owner = nullptr;
            if (curl_easy_getinfo(handle, CURLINFO_PRIVATE, &owner) != CURLE_OK || owner == nullptr) continue;
            Slot& slot = *reinterpret_cast<Slot*>(owner);
            if (slot.stage != Stage::Transferring) continue;
            const std::size_t i = slot.index;
            curl_multi_remove_handle(multi_.get(), handle);
            ++ended;
            CheckResult result = result_of(slot, code);
            // A detection asked already.
            const bool first_http_exchange = !slot.held && slot.target.kind != CheckKind::DetectProtocol &&
                                             (slot.way == ProxyWay::Http || slot.way == ProxyWay::HttpsConnect);
            if (first_http_exchange && result.outcome != CheckOutcome::Live && no_http_answer(code) &&
                info_long(handle, CURLINFO_RESPONSE_CODE) == 0 &&
                info_long(handle, CURLINFO_HTTP_CONNECTCODE) == 0 && Clock::now() < slot.deadline) {
                // Nothing an HTTP proxy says: ask what the proxy speaks.
                slot.held = std::move(result);
                probe(i);
                continue;
            }
            finish(i, std::move(result));
        }
        return ended;
    }

    CheckResult result_of(Slot& slot, CURLcode code) const {
        CURL* handle = slot.easy.get();
        CheckResult result;
        result.https_way = https_way_of(slot.way);
        if (slot.target.kind == CheckKind::DetectProtocol) result.detected = protocol_of(slot.way);
        if (code == CURLE_FILESIZE_EXCEEDED) slot.too_long = true;
        const long status = info_long(handle, CURLINFO_RESPONSE_CODE);
        const bool answered = status != 0 && (code == CURLE_OK || slot.too_long);
        if (!answered) {
            result.error =
                failure_text({code, info_long(handle, CURLINFO_HTTP_CONNECTCODE),
                              info_long(handle, CURLINFO_OS_ERRNO), info_long(handle, CURLINFO_PROXY_ERROR),
                              slot.error, slot.target.user, slot.target.password, settings_.timeout});
            return result;
        }
        if (status < 200 || status > 299) {
            result.error = status_text(status, slot.way != ProxyWay::Socks5);
            return result;
        }
        result.outcome = CheckOutcome::Live;
        curl_off_t total = 0;
        if (curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total) == CURLE_OK) {
            result.latency_ms = whole_milliseconds(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::microseconds(total)));
        }
        if (!slot.too_long) result.exit_ip = exit_ip_of(slot.body);
        return result;
    }

    void finish_mismatch(std::size_t i, ProxyProtocol spoke) {
        CheckResult result;
        result.error = mismatch_text(spoke, slots_[i]->target.protocol);
        result.detected = spoke;
        finish(i, std::move(result));
    }

    void finish_dead(std::size_t i, std::string error) {
        CheckResult result;
        result.error = std::move(error);
        finish(i, std::move(result));
    }

    // Hands on the result and frees the slot.
    void finish(std::size_t i, CheckResult result) {
        Slot& slot = *slots_[i];
        result.row_id = slot.target.row_id;
        result.kind = slot.target.kind;
        slot.stage = Stage::Free;
        slot.held.reset();
        // Kept no longer than the check needs them.
        slot.target.user.clear();
        slot.target.password.clear();
        free_.push_back(i);
        sink_.report(result);
    }

    void report_dead(const ProxyTarget& target, std::string error) {
        CheckResult result;
        result.row_id = target.row_id;
        result.kind = target.kind;
        result.error = std::move(error);
        sink_.report(result);
    }

    curl::Multi multi_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::size_t> free_;
    std::size_t next_ = 0;
    // Made at the first proxy given by name.
    std::unique_ptr<ResolverPool> resolvers_;
    // Kept between waits, so that a wait allocates nothing.
    std::vector<curl_waitfd> waits_;
    std::vector<std::size_t> waiting_;
    std::vector<ResolverPool::Answer> answers_;
};

}  // namespace

ProxyEngine::ProxyEngine(Targets targets, std::size_t count, ProxyCheckSettings settings)
    : targets_(std::move(targets)), count_(count), settings_(std::move(settings)) {}

void ProxyEngine::run(ResultSink& sink, std::stop_token stop, StopBell& bell) {
    if (count_ == 0) return;
    ProxyRun(targets_, count_, settings_, sink, std::move(stop)).go(bell);
}

}  // namespace korvane_pc
