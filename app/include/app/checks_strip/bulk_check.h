#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QObject>
#include <QTimer>

#include "app/table/proxy_table_model.h"
#include "checks/check_inbox.h"
#include "checks/check_runner.h"

namespace korvane_pc {

// Checks many rows of the table off the GUI thread, one batch at a time.
// The batch's threads hand each result over by a queued call into a buffer
// that a timer on the GUI thread writes into the table: at most one model
// update per kFlushInterval, however fast results come. Lives on the GUI
// thread; its end stops a running batch and waits for its threads.
class BulkCheck final : public QObject {
public:
    static constexpr std::chrono::milliseconds kFlushInterval{100};

    // Where the running batch stands, as the table shows it.
    struct Progress {
        std::size_t total = 0;
        std::size_t done = 0;
        std::size_t live = 0;
        std::size_t dead = 0;
        // Service calls that failed: the row's verdict stays as it was.
        std::size_t failed = 0;
    };

    struct Events {
        // After the table took more results, and when Stop was asked for.
        std::function<void()> progressed;
        // Once the table holds the batch's last result and the rows left
        // without one show their cells again.
        std::function<void(const BatchSummary&)> finished;
        // At most once a batch, before its first result: the batch runs
        // fewer checks at once than the settings ask.
        std::function<void(const ConcurrencyNotice&)> limited = {};
    };

    // The clock a batch's time is measured by (tests set one).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    BulkCheck(ProxyTableModel& model, Events events, QObject* parent = nullptr);
    ~BulkCheck() override;
    BulkCheck(const BulkCheck&) = delete;
    BulkCheck& operator=(const BulkCheck&) = delete;

    // Busy while a batch runs. rows: the model rows the batch's jobs stand
    // for, which show "..." until their result comes.
    StartResult start(CheckBatch batch, const std::vector<int>& rows, ServiceCalls service,
                      const CheckSettings& settings);
    // No result reaches the table after the ones already handed over; the
    // batch ends (finished) once its threads have.
    void stop();

    // From start until finished.
    bool running() const { return running_; }
    bool stopping() const { return stopping_; }
    const Progress& progress() const { return progress_; }
    // Since the running batch started, or how long the last one took.
    std::chrono::milliseconds elapsed() const;
    // Rows a second: over the last kRateWindow while the batch runs (a
    // batch's quick rows come first, its hanging ones last, so the mean
    // since the start would promise too much), over the whole batch once
    // it has ended.
    double rate() const;
    static constexpr std::chrono::seconds kRateWindow{10};
    void set_clock(Clock clock) { clock_ = std::move(clock); }

private:
    void take_inbox();
    void flush();
    void end(const BatchSummary& summary);

    ProxyTableModel& model_;
    Events events_;
    QTimer flush_timer_;
    std::shared_ptr<CheckInbox> inbox_;
    // Taken from the inbox, not yet in the table.
    std::vector<CheckResult> taken_;
    Progress progress_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point started_{};
    std::chrono::milliseconds took_{0};
    // (when, rows done) at each update of the running batch, the last
    // kRateWindow and one before.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::size_t>> samples_;
    bool running_ = false;
    bool stopping_ = false;
    // Last, so that its threads end before anything they hand results to.
    std::unique_ptr<CheckRunner> runner_;
};

}  // namespace korvane_pc
