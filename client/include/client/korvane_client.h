#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/call_stopped.h"
#include "client/http_message.h"
#include "client/korvane_error.h"
#include "client/proxy_record.h"
#include "client/streamed_list_answer.h"
#include "common/json_value.h"
#include "system_proxy/direct_route_guard.h"

namespace korvane_client {

// The folder that holds the program, and the two files of this module in it.
std::filesystem::path BASE_DIR();
std::filesystem::path DEFAULT_CONFIG_FILE();
std::filesystem::path LOG_FILE();

// The service's API base when nothing else is configured.
inline constexpr std::string_view DEFAULT_API_BASE = "https://api.korvane.com";

// One client log line, "[{local date and time}] {msg}", to standard output
// and the client log; never fails. What KorvaneClient::_log writes.
void write_client_log(std::string_view msg) noexcept;

// The direct route guard of this process on a platform, logging to the
// client log and keeping its journal beside the program (or in the
// per-user folder). The application makes one and hands it to its client.
std::shared_ptr<korvane::DirectRouteGuard> make_direct_route_guard(
    std::shared_ptr<korvane::SystemProxyPlatform> platform);

// Decodes an answer body into answer as korvane::parse_json would; false
// when it is not JSON, holds a NUL byte or nests deeper than
// korvane::kMaxJsonNesting.
using AnswerParse = std::function<bool(std::string_view text, Json& answer)>;

class KorvaneClient {
public:
    explicit KorvaneClient(const std::string& api_base = std::string(DEFAULT_API_BASE),
                           const std::string& api_token = {}, Json order_id = nullptr,
                           std::optional<std::string> cookie = std::nullopt,
                           std::optional<std::filesystem::path> config_file = std::nullopt);
    // Calls on other threads may be using it: it stays where it was made.
    KorvaneClient(const KorvaneClient&) = delete;
    KorvaneClient& operator=(const KorvaneClient&) = delete;
    KorvaneClient(KorvaneClient&&) = delete;
    KorvaneClient& operator=(KorvaneClient&&) = delete;

    // Settings, read by every call at the moment it is made. order_id and
    // cookie hold whatever the configuration file gave (null = absent).
    //
    // Calls may run on several threads at once; each reads the settings
    // once, under settings_lock(). Whoever changes them directly while calls
    // may run holds that lock for the change (load_config and save_config
    // take it themselves); reading them on the thread that changes them
    // needs no lock.
    std::string api_base;
    std::string api_token;
    Json order_id;
    Json cookie;
    std::filesystem::path config_file;

    [[nodiscard]] std::unique_lock<std::mutex> settings_lock() const {
        return std::unique_lock<std::mutex>(settings_mutex_);
    }

    // One client log line; never fails, not even when the program's folder
    // cannot be found.
    void _log(std::string_view msg) const noexcept;
    void load_config();
    // Why the last load_config could not read an existing configuration
    // file (the "Load config error" text), or nothing when it could or there
    // was none. While this is set, the next save first keeps that file as
    // config_backup_file(), and fails rather than lose it.
    const std::optional<std::string>& config_load_error() const { return load_error_; }
    std::filesystem::path config_backup_file() const;
    void save_config(std::optional<std::string> api_base = std::nullopt,
                     std::optional<std::string> api_token = std::nullopt,
                     std::optional<std::string> order_id = std::nullopt,
                     std::optional<std::string> cookie = std::nullopt);

    HeaderMap _headers(bool hide = false) const;

    // Keeps the system proxy switched off until the hold ends, across as
    // many calls as are made meanwhile (a batch of checks): the first of
    // overlapping holds switches it off, the last puts it back.
    korvane::DirectRouteHold hold_direct_route() { return guard()->hold(); }

    template <class Func>
    decltype(auto) _with_system_proxy_disabled(Func&& func) {
        if (unguarded()) return std::forward<Func>(func)();
        const korvane::DirectRouteHold hold = hold_direct_route();
        return std::forward<Func>(func)();
    }

    // Calls made without the guard: the HTTP client is told to use no proxy
    // at all, so they go direct while the system proxy stays as it is for
    // every other program (a batch of checks, minutes long).
    void set_unguarded(bool unguarded);
    bool unguarded() const;

    // parse, when given, decodes the answer instead of korvane::parse_json.
    // A stop of stop ends the call at once with CallStopped.
    Json _post(std::string_view path, const Json& payload = nullptr, const AnswerParse& parse = {},
               std::stop_token stop = {});

    std::vector<ProxyRecord> list_proxies();
    // list_proxies without holding every item at once: each object item goes
    // to sink as the answer is read (read it in place with
    // proxy_item_fields). The same request, log lines and failures. Gives
    // the source whose items are the records, nullopt when there are none.
    // A stop of stop ends the call at once with CallStopped.
    std::optional<ItemSource> list_proxies(ProxyItemSink& sink, std::stop_token stop = {});
    Json rotate_proxy(const Json& order_id, const Json& port, std::stop_token stop = {});
    Json status_proxy(const Json& order_id, const Json& port, std::stop_token stop = {});

    // The direct route guard that every call runs through: the process's
    // one, which the application hands over before any call. Without one,
    // the client makes its own on the native platform at its first call.
    void set_direct_route_guard(std::shared_ptr<korvane::DirectRouteGuard> guard);
    // Seam for tests: the limit on connecting and on each wait for data
    // (15 s in production).
    void set_request_timeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds request_timeout() const;
    // Seam for tests: the one authority that verifies an HTTPS service (a
    // PEM file). Production leaves it unset and uses the system's authorities.
    void set_ca_file(std::filesystem::path ca_file);
    std::optional<std::filesystem::path> ca_file() const;

private:
    // What one call reads of the client, read at once.
    struct CallSettings {
        std::string api_base;
        std::string api_token;
        Json order_id;
        Json cookie;
        std::chrono::milliseconds request_timeout{};
        std::optional<std::filesystem::path> ca_file;
    };
    CallSettings call_settings() const;
    static HeaderMap headers_of(const CallSettings& settings, bool hide);

    std::shared_ptr<korvane::DirectRouteGuard> guard();
    void keep_unreadable_config();

    std::optional<std::string> load_error_;

    // Guards the settings, the seams below and the guard's pointer.
    mutable std::mutex settings_mutex_;
    std::shared_ptr<korvane::DirectRouteGuard> guard_;
    bool unguarded_ = false;
    std::chrono::milliseconds request_timeout_{std::chrono::seconds(15)};
    std::optional<std::filesystem::path> ca_file_;
};

// The journal file of the direct route guard, beside the program.
std::filesystem::path GUARD_JOURNAL_FILE();
// Where the journal goes when the program's folder cannot be written: the
// per-user folder (%LOCALAPPDATA%\Korvane on Windows).
std::filesystem::path GUARD_JOURNAL_FALLBACK_FILE();
// Both places, as the guard and the start-up repair use them; the second is
// left empty when the system names no per-user folder.
korvane::GuardJournalFiles guard_journal_files();

}  // namespace korvane_client
