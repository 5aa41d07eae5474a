#include "watch/single_check.h"

#include <mutex>
#include <utility>

#include <QMetaObject>
#include <QObject>

#include "app/checks_strip/check_settings.h"
#include "app/checks_strip/check_ways.h"
#include "app/table/proxy_table_model.h"

namespace korvane_pc {

// The check's thread hands its result over here; closed once the check's
// owner goes, so that nothing is queued to it any more.
struct SingleCheck::Inbox {
    std::mutex mutex;
    bool closed = false;
};

SingleCheck::SingleCheck(QObject* context, Done done) : context_(context), done_(std::move(done)) {}

SingleCheck::~SingleCheck() {
    if (inbox_) {
        const std::lock_guard lock(inbox_->mutex);
        inbox_->closed = true;
    }
    runner_.reset();
}

bool SingleCheck::start(const ProxyRow& row, const WindowSettings& settings) {
    if (row.cell_count() < ProxyTableModel::kCellCount) return false;
    CheckBatch batch;
    batch.add(check_job(row, CheckKind::ThroughProxy));

    // The last check's runner has handed over its end; its thread is ending.
    runner_.reset();
    runner_ = std::make_unique<CheckRunner>();
    inbox_ = std::make_shared<Inbox>();
    const auto inbox = inbox_;
    const auto hand_over = [context = context_, done = done_, inbox](const CheckResult& result) {
        const std::lock_guard lock(inbox->mutex);
        if (inbox->closed) return;
        QMetaObject::invokeMethod(
            context, [done, result] { done(result); }, Qt::QueuedConnection);
    };
    CheckCallbacks callbacks{hand_over, [](const BatchSummary&) {}};
    CheckSettings check = check_settings(settings);
    check.proxy_in_flight = 1;
    return runner_->start(std::move(batch), std::move(callbacks), check) == StartResult::Started;
}

}  // namespace korvane_pc
