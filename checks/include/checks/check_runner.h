#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "checks/check_batch.h"
#include "checks/check_result.h"
#include "common/json_value.h"

namespace korvane_pc {

// The range of a setting of checks run at once, and its default. A batch
// takes a value out of range as the nearest end of it.
struct InFlightRange {
    std::size_t min;
    std::size_t max;
    std::size_t default_value;

    constexpr std::size_t clamp(std::size_t value) const { return value < min ? min : value > max ? max : value; }
};

// Direct checks: a socket each, one thread multiplexing them all.
inline constexpr InFlightRange kDirectInFlight{1, 10000, 1000};
// Service calls: the service is one peer, asked politely.
inline constexpr InFlightRange kServiceInFlight{1, 32, 4};
// Checks through the proxy: transfers on one curl multi handle.
inline constexpr InFlightRange kProxyInFlight{1, 2000, 256};

struct CheckSettings {
    // Direct checks in flight at once, each refilled as it ends.
    std::size_t direct_in_flight = kDirectInFlight.default_value;
    // Service calls in flight at once.
    std::size_t service_in_flight = kServiceInFlight.default_value;
    // Limit on each connection attempt of a direct check, per address tried.
    std::chrono::milliseconds address_timeout{std::chrono::seconds(5)};

    // Checks through the proxy (and detections) in flight at once, each
    // refilled as it ends.
    std::size_t proxy_in_flight = kProxyInFlight.default_value;
    // What a check through the proxy fetches: an http:// or https:// URL
    // that answers the caller's IP address as plain text.
    std::string check_url = "https://api.ipify.org";
    // Limit on the whole of one check through the proxy, every exchange it
    // takes (a detection's included).
    std::chrono::milliseconds proxy_timeout{std::chrono::seconds(10)};
    // Tests only: the one authority that verifies an https check URL (and
    // an https proxy). Otherwise the system's trusted authorities do.
    std::optional<std::filesystem::path> ca_file;
};

// How service checks reach the service; the window binds them to its client.
struct ServiceCalls {
    // status_proxy(order_id, port) as the double-click's Check makes it;
    // throws on failure. The token is stopped when the batch is stopped.
    std::function<korvane::Json(const korvane::Json& order_id, const korvane::Json& port, std::stop_token stop)>
        status;
    // Taken once before a batch's first service check and released when
    // the batch ends (the direct route guard held for the whole batch). May
    // be empty.
    std::function<std::shared_ptr<void>()> hold_direct_route;
};

// Called on the batch's own threads, one call at a time. They may call
// stop(), but must not start, wait for or destroy the runner.
struct CheckCallbacks {
    // Each row's result as it comes; none once the batch is stopped.
    std::function<void(const CheckResult&)> result;
    // Once, as the batch's last act, after every other thread of the batch
    // has ended.
    std::function<void(const BatchSummary&)> finished;
    // At most once, before the first result, when the settings cannot be
    // honoured as they stand (the summary holds the same numbers). May be
    // empty.
    std::function<void(const ConcurrencyNotice&)> limited = {};
};

enum class StartResult : std::uint8_t {
    Started,
    // A batch is running: one at a time.
    Busy,
};

// Checks batches of rows off the calling thread, many at once: direct
// checks multiplexed on one thread, service checks on a few workers, checks
// through the proxy on one thread over one curl multi handle. The
// batch owns every thread it starts, and none outlives it.
class CheckRunner {
public:
    explicit CheckRunner(ServiceCalls service = {});
    // Stops a running batch and waits for its threads.
    ~CheckRunner();
    CheckRunner(const CheckRunner&) = delete;
    CheckRunner& operator=(const CheckRunner&) = delete;

    // Refused while a batch runs. A batch with service jobs needs
    // ServiceCalls::status (std::invalid_argument otherwise).
    StartResult start(CheckBatch batch, CheckCallbacks callbacks, const CheckSettings& settings = {});
    // Ends the running batch at once: no job starts, those under way are
    // abandoned, no result is handed on. From any thread; never waits.
    void stop();
    bool running() const;
    // Until the last batch's last thread has ended.
    void wait();

private:
    struct Batch;
    void run_batch(Batch& batch);

    ServiceCalls service_;
    mutable std::mutex mutex_;
    bool running_ = false;
    // The running batch's, or the last one's.
    std::shared_ptr<Batch> batch_;
    std::thread thread_;
};

}  // namespace korvane_pc
