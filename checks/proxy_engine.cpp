/*
 * Fetches one URL through many proxies on a single curl multi handle, driven by the thread that
 * calls run. Each run builds a ProxyRun with a fixed set of slots, and its go() loops: refill()
 * takes targets by index and starts them in idle slots, curl moves the transfers on, and collect()
 * turns the ended ones into results for the sink and frees their slots. A target that cannot start
 * is reported dead without using up a slot. The loop ends when no slot is busy after a refill, or
 * on a stop, and the destructor detaches what is still under way.
 */
#include "proxy_engine.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "curl_handles.h"
#include "exit_ip.h"
#include "proxy_failure.h"
#include "result_sink.h"

namespace korvane_pc {

namespace curl {

// The function-local static makes the global initialisation run once per process, even when
// several threads come here together. Its code is kept, so after a failure each later call throws
// as well.
void ensure_ready() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw SetupError(std::string("libcurl cannot start: ") + curl_easy_strerror(code));
}

}  // namespace curl

namespace {

// The most of an answer that is read: an IP address is far shorter.
constexpr std::size_t kMaxBody = 64;
constexpr const char* kUserAgent = "korvane-pc/0.1";
// Only a bound on each wait: a stop or any activity ends it sooner.
constexpr int kPollMilliseconds = 1000;

// One slot of the multi handle, reused from check to check.
struct Transfer {
    // Made when the slot is first used, then reset and reused by prepare().
    curl::Easy easy;
    // True only while the easy handle is attached to the multi handle; the destructor detaches
    // handles by this flag.
    bool busy = false;
    std::uint64_t row_id = 0;
    // Lets status_text tell the proxy's own 401 or 407 from an answer of the check URL.
    bool http_proxy = false;
    // Kept to be sure that no text handed on holds them.
    std::string user;
    std::string password;
    std::string body;
    // The answer passed kMaxBody. The row can still be live, but its body gives no exit IP.
    bool too_long = false;
    // libcurl writes here while the transfer runs, so a Transfer must not move; ProxyRun keeps
    // each behind a unique_ptr.
    char error[CURL_ERROR_SIZE] = "";

    // libcurl calls this for each piece of the body, with the slot as its last argument. Returning
    // anything but the piece's length makes libcurl end the transfer with an error, which
    // result_of recognises by too_long.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        // Compared by subtraction, which cannot wrap because the body never grows past kMaxBody.
        // With 40 bytes held, a piece of 24 still fits and one of 25 ends the transfer.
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

// Certificates are always verified: against the one authority given, or
// the system's trusted ones.
void set_verification(CURL* handle, const std::optional<std::filesystem::path>& ca_file, bool tls_proxy) {
    curl::set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl::set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The TLS session with an https proxy is separate from the one with the check URL's server and
    // has its own options, so each setting is made twice.
    if (tls_proxy) {
        curl::set(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
        curl::set(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    }
    if (ca_file) {
        const std::string file = ca_file->string();
        curl::set(handle, CURLOPT_CAINFO, file.c_str());
        // Clears the default directory of authorities, which would otherwise be trusted besides
        // the given file.
        curl::set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        if (tls_proxy) {
            curl::set(handle, CURLOPT_PROXY_CAINFO, file.c_str());
            curl::set(handle, CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
        }
        return;
    }
#ifdef _WIN32
    curl::set(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    if (tls_proxy) curl::set(handle, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
}

// The state of one run. It holds references to the targets, settings and sink, so these must
// outlive it.
class ProxyRun {
public:
    ProxyRun(const ProxyEngine::Targets& targets, std::size_t count, const ProxyCheckSettings& settings,
             ResultSink& sink, std::stop_token stop)
        : targets_(targets), count_(count), settings_(settings), sink_(sink), stop_(std::move(stop)) {
        // Has to come before the first multi handle is made.
        curl::ensure_ready();
        multi_.reset(curl_multi_init());
        if (!multi_) throw curl::SetupError("libcurl cannot make a multi handle");
        // At least one slot, and no more than there are rows: 64 in flight with 3 rows gives 3
        // slots, 0 in flight gives 1.
        const std::size_t slots = std::min(std::max<std::size_t>(settings.in_flight, 1), count);
        transfers_.reserve(slots);
        free_.reserve(slots);
        for (std::size_t i = 0; i < slots; ++i) {
            auto transfer = std::make_unique<Transfer>();
            transfer->body.reserve(kMaxBody);
            free_.push_back(transfer.get());
            transfers_.push_back(std::move(transfer));
        }
    }

    // Abandons the transfers under way, however the run ended; the easy
    // handles go before the multi handle.
    ~ProxyRun() {
        // After a normal end no slot is busy; after a stop or an exception some may be.
        for (const auto& transfer : transfers_) {
            if (transfer->busy) curl_multi_remove_handle(multi_.get(), transfer->easy.get());
        }
        transfers_.clear();
    }
    ProxyRun(const ProxyRun&) = delete;
    ProxyRun& operator=(const ProxyRun&) = delete;

    void go() {
        // Ended before the multi handle is cleaned up: a stop from another
        // thread never wakes a handle that is gone.
        const std::stop_callback wake_on_stop(stop_, [this] { curl_multi_wakeup(multi_.get()); });
        while (!stop_.stop_requested()) {
            refill();
            // Tested after refill(), since before the first one all slots are free and the loop
            // would end with nothing done.
            if (free_.size() == transfers_.size()) break;  // every job done, or stopped
            int running = 0;
            check(curl_multi_perform(multi_.get(), &running));
            if (collect() > 0) continue;  // refill before waiting
            check(curl_multi_poll(multi_.get(), nullptr, 0, kPollMilliseconds, nullptr));
        }
    }

private:
    // Each index is taken once, whether its row starts or not. A row that fails here leaves the
    // slot free, so the loop tries the next row with it: three bad rows in succession are reported
    // without waiting for a transfer.
    void refill() {
        while (!free_.empty() && next_ < count_ && !stop_.stop_requested()) {
            const ProxyTarget target = targets_(next_++);
            if (target.error) {
                report_dead(target.row_id, *target.error);
                continue;
            }
            // The slot stays in free_ until its handle is attached, so the failure paths below
            // have nothing to put back.
            Transfer& transfer = *free_.back();
            try {
                prepare(transfer, target);
            } catch (const curl::SetupError& error) {
                forget_credentials(transfer);
                report_dead(target.row_id, error.what());
                continue;
            }
            if (const CURLMcode added = curl_multi_add_handle(multi_.get(), transfer.easy.get());
                added != CURLM_OK) {
                forget_credentials(transfer);
                report_dead(target.row_id, std::string("cannot start the check: ") + curl_multi_strerror(added));
                continue;
            }
            transfer.busy = true;
            free_.pop_back();
        }
    }

    void prepare(Transfer& transfer, const ProxyTarget& target) {
        if (transfer.easy) {
            // Drops the options of the slot's previous row. This matters for the login: a row
            // without a user name sets none, and would otherwise go out with the last row's.
            curl_easy_reset(transfer.easy.get());
        } else {
            transfer.easy.reset(curl_easy_init());
            if (!transfer.easy) throw curl::SetupError("libcurl cannot make a request handle");
        }
        transfer.row_id = target.row_id;
        transfer.http_proxy = target.http_proxy;
        transfer.user = target.user;
        transfer.password = target.password;
        transfer.body.clear();
        transfer.too_long = false;
        // An old message must not be taken for this row's; an empty one makes curl_words use the
        // text of the code.
        transfer.error[0] = '\0';

        CURL* handle = transfer.easy.get();
        curl::set(handle, CURLOPT_ERRORBUFFER, transfer.error);
        // Keeps libcurl from using signals for time-outs, which do not suit a program with several
        // threads.
        curl::set(handle, CURLOPT_NOSIGNAL, 1L);
        curl::set(handle, CURLOPT_URL, settings_.check_url.c_str());
        curl::set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl::set(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl::set(handle, CURLOPT_HTTPGET, 1L);
        curl::set(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl::set(handle, CURLOPT_USERAGENT, kUserAgent);
        curl::set(handle, CURLOPT_PROXY, target.proxy_url.c_str());
        // Through the row's proxy whatever the environment's NO_PROXY says.
        curl::set(handle, CURLOPT_NOPROXY, "");
        // Without a user name no login is set, even when the row has a password.
        if (!transfer.user.empty()) {
            // Given apart, never in the proxy's URL.
            curl::set(handle, CURLOPT_PROXYUSERNAME, login_text(transfer.user).c_str());
            curl::set(handle, CURLOPT_PROXYPASSWORD, login_text(transfer.password).c_str());
        }
        // A reset handle and the multi handle can keep connections, so reuse is ruled out both
        // ways: each check connects and logs in to its proxy anew, and its latency includes that.
        curl::set(handle, CURLOPT_FRESH_CONNECT, 1L);
        curl::set(handle, CURLOPT_FORBID_REUSE, 1L);
        // libcurl reads 0 as no limit, so a time-out of zero or less becomes 1 ms.
        curl::set(handle, CURLOPT_TIMEOUT_MS,
                  static_cast<long>(std::max<std::int64_t>(settings_.timeout.count(), 1)));
        // Ends a transfer whose announced length is over the limit; on_body bounds an answer that
        // announces none.
        curl::set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
        curl::set(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl::set(handle, CURLOPT_WRITEDATA, &transfer);
        set_verification(handle, settings_.ca_file, target.tls_proxy);
    }

    // Hands on the result of each transfer that ended and frees its slot.
    std::size_t collect() {
        std::size_t ended = 0;
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            // Both values are copied out first, because the message is no longer valid once its
            // handle is removed from the multi handle.
            CURL* handle = message->easy_handle;
            const CURLcode code = message->data.result;
            const auto found = std::find_if(transfers_.begin(), transfers_.end(), [handle](const auto& transfer) {
                return transfer->easy.get() == handle;
            });
            if (found == transfers_.end()) continue;
            Transfer& transfer = **found;
            // Built before the credentials are forgotten: failure_text needs them to keep them out
            // of the error text.
            const CheckResult result = result_of(transfer, code);
            curl_multi_remove_handle(multi_.get(), handle);
            transfer.busy = false;
            forget_credentials(transfer);
            free_.push_back(&transfer);
            // Reported last, with the slot already idle, so an exception from the sink leaves no
            // half-freed slot.
            sink_.report(result);
            ++ended;
        }
        return ended;
    }

    CheckResult result_of(Transfer& transfer, CURLcode code) const {
        CURL* handle = transfer.easy.get();
        CheckResult result{transfer.row_id, CheckOutcome::Dead, std::nullopt, {}, {}};
        if (code == CURLE_FILESIZE_EXCEEDED) transfer.too_long = true;
        const long status = info_long(handle, CURLINFO_RESPONSE_CODE);
        // A transfer cut off at the size limit still counts as answered, since the end was ours.
        // One that got a 200 and then timed out within the body does not, and goes to
        // failure_text.
        const bool answered = status != 0 && (code == CURLE_OK || transfer.too_long);
        if (!answered) {
            result.error =
                failure_text({code, info_long(handle, CURLINFO_HTTP_CONNECTCODE),
                              info_long(handle, CURLINFO_OS_ERRNO), info_long(handle, CURLINFO_PROXY_ERROR),
                              transfer.error, transfer.user, transfer.password, settings_.timeout});
            return result;
        }
        if (status < 200 || status > 299) {
            result.error = status_text(status, transfer.http_proxy);
            return result;
        }
        result.outcome = CheckOutcome::Live;
        curl_off_t total = 0;
        // The time comes in microseconds. If libcurl cannot give it, the row stays live without a
        // latency.
        if (curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total) == CURLE_OK) {
            result.latency_ms = whole_milliseconds(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::microseconds(total)));
        }
        // The pieces kept from a cut-off answer could read as an address by themselves, so they
        // are not tried.
        if (!transfer.too_long) result.exit_ip = exit_ip_of(transfer.body);
        return result;
    }

    static void forget_credentials(Transfer& transfer) {
        transfer.user.clear();
        transfer.password.clear();
    }

    void report_dead(std::uint64_t row_id, std::string error) {
        sink_.report({row_id, CheckOutcome::Dead, std::nullopt, {}, std::move(error)});
    }

    const ProxyEngine::Targets& targets_;
    const std::size_t count_;
    const ProxyCheckSettings& settings_;
    ResultSink& sink_;
    const std::stop_token stop_;
    // Declared before transfers_, so it is destroyed after the easy handles.
    curl::Multi multi_;
    std::vector<std::unique_ptr<Transfer>> transfers_;
    // The idle slots among transfers_, not owned here; the one freed last is used first.
    std::vector<Transfer*> free_;
    std::size_t next_ = 0;
};

}  // namespace

ProxyEngine::ProxyEngine(Targets targets, std::size_t count, ProxyCheckSettings settings)
    : targets_(std::move(targets)), count_(count), settings_(std::move(settings)) {}

void ProxyEngine::run(ResultSink& sink, std::stop_token stop) {
    // With no rows there would be no slots either, and libcurl need not be started.
    if (count_ == 0) return;
    // The temporary lives until go() returns or throws, so its references to this engine's members
    // stay valid. Setup errors and multi handle errors pass on to the caller.
    ProxyRun(targets_, count_, settings_, sink, std::move(stop)).go();
}

}  // namespace korvane_pc
