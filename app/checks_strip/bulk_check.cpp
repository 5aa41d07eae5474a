#include "app/checks_strip/bulk_check.h"

#include <optional>
#include <utility>

namespace korvane_pc {

BulkCheck::BulkCheck(ProxyTableModel& model, Events events, QObject* parent)
    : QObject(parent), model_(model), events_(std::move(events)) {
    flush_timer_.setInterval(kFlushInterval);
    connect(&flush_timer_, &QTimer::timeout, this, [this] { flush(); });
}

BulkCheck::~BulkCheck() {
    if (inbox_) inbox_->close();
    // Stops the batch and waits for its threads.
    runner_.reset();
}

StartResult BulkCheck::start(CheckBatch batch, const std::vector<int>& rows, ServiceCalls service,
                             const CheckSettings& settings) {
    if (running_) return StartResult::Busy;
    // The last batch's runner has handed over its end; its thread is ending.
    runner_.reset();
    runner_ = std::make_unique<CheckRunner>(std::move(service));

    auto inbox = std::make_shared<CheckInbox>();
    // From the batch's threads: this object outlives them (the runner is
    // its member), and Qt allows posting to it from any thread.
    CheckCallbacks callbacks = callbacks_into(inbox, [this] {
        QMetaObject::invokeMethod(
            this, [this] { take_inbox(); }, Qt::QueuedConnection);
    });
    const std::size_t total = batch.size();
    if (runner_->start(std::move(batch), std::move(callbacks), settings) != StartResult::Started) {
        return StartResult::Busy;
    }
    // No result can reach the table before this returns: they come by
    // queued calls.
    inbox_ = std::move(inbox);
    taken_.clear();
    progress_ = Progress{total};
    started_ = clock_();
    samples_.assign(1, {started_, 0});
    running_ = true;
    stopping_ = false;
    model_.set_check_pending(rows);
    flush_timer_.start();
    return StartResult::Started;
}

std::chrono::milliseconds BulkCheck::elapsed() const {
    if (!running_) return took_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - started_);
}

double BulkCheck::rate() const {
    const auto per_second = [](std::size_t rows, std::chrono::steady_clock::duration took) {
        const double seconds = std::chrono::duration<double>(took).count();
        return seconds > 0 ? static_cast<double>(rows) / seconds : 0.0;
    };
    if (!running_) return per_second(progress_.done, took_);
    const auto now = clock_();
    // The latest update at least a window ago, or the start.
    auto base = samples_.front();
    for (const auto& sample : samples_) {
        if (sample.first > now - kRateWindow) break;
        base = sample;
    }
    return per_second(progress_.done - base.second, now - base.first);
}

void BulkCheck::stop() {
    if (!running_ || stopping_) return;
    stopping_ = true;
    runner_->stop();
    if (events_.progressed) events_.progressed();
}

void BulkCheck::take_inbox() {
    if (!inbox_) return;
    CheckInbox::Taken taken{std::move(taken_), std::nullopt, std::nullopt};
    inbox_->take(taken);
    taken_ = std::move(taken.results);
    const std::optional<BatchSummary>& summary = taken.summary;
    const std::optional<ConcurrencyNotice>& notice = taken.notice;
    if (notice && events_.limited) events_.limited(*notice);
    if (summary) {
        flush();
        end(*summary);
    }
}

void BulkCheck::flush() {
    if (taken_.empty()) return;
    model_.apply_check_results(taken_);
    for (const CheckResult& result : taken_) {
        switch (result.outcome) {
        case CheckOutcome::Live: ++progress_.live; break;
        case CheckOutcome::Dead: ++progress_.dead; break;
        case CheckOutcome::Failed: ++progress_.failed; break;
        }
    }
    progress_.done += taken_.size();
    taken_.clear();
    const auto now = clock_();
    samples_.emplace_back(now, progress_.done);
    while (samples_.size() > 2 && samples_[1].first <= now - kRateWindow) samples_.pop_front();
    if (events_.progressed) events_.progressed();
}

void BulkCheck::end(const BatchSummary& summary) {
    flush_timer_.stop();
    running_ = false;
    stopping_ = false;
    inbox_.reset();
    took_ = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - started_);
    // The rows a stopped batch left without a result keep what they held,
    // shown as no longer current.
    model_.clear_check_pending(summary.stopped);
    progress_ = {summary.jobs, summary.live + summary.dead + summary.failed, summary.live, summary.dead,
                 summary.failed};
    if (events_.finished) events_.finished(summary);
}

}  // namespace korvane_pc
