#include "watch/single_check.h"

#include <chrono>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include "app/checks_strip/check_settings.h"
#include "app/checks_strip/check_ways.h"
#include "app/table/proxy_table_model.h"

namespace korvane_pc {

SingleCheck::SingleCheck(QObject* context, Done done) : context_(context), done_(std::move(done)) {}

SingleCheck::~SingleCheck() {
    if (inbox_) inbox_->close();
    runner_.reset();
}

bool SingleCheck::start(const ProxyRow& row, const WindowSettings& settings) {
    if (row.cell_count() < ProxyTableModel::kCellCount) return false;
    CheckBatch batch;
    batch.add(check_job(row, CheckKind::ThroughProxy));

    // The last check's runner has handed over its end; its thread is ending.
    runner_.reset();
    runner_ = std::make_unique<CheckRunner>();
    inbox_ = std::make_shared<CheckInbox>();
    CheckCallbacks callbacks = callbacks_into(inbox_, [context = context_, inbox = inbox_, done = done_] {
        QMetaObject::invokeMethod(
            context,
            [inbox, done] {
                CheckInbox::Taken taken;
                inbox->take(taken);
                for (const CheckResult& result : taken.results) done(result);
            },
            Qt::QueuedConnection);
    });
    CheckSettings check = check_settings(settings);
    check.proxy_in_flight = 1;
    return runner_->start(std::move(batch), std::move(callbacks), check) == StartResult::Started;
}

void tick_every_second(QTimer& timer, QObject* context, std::function<void()> tick) {
    timer.setInterval(std::chrono::seconds(1));
    QObject::connect(&timer, &QTimer::timeout, context, std::move(tick));
    timer.start();
}

}  // namespace korvane_pc
