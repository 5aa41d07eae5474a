#include "app/window/window_calls.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

#include "window/diagnostics.h"

namespace korvane_pc {

struct WindowCalls::Running {
    std::uint64_t id = 0;
    Call call;
    std::stop_source stop;
    std::thread thread;
    bool abandoned = false;
};

WindowCalls::WindowCalls(StatusReport status) : status_(std::move(status)) {}

WindowCalls::~WindowCalls() {
    for (const auto& running : calls_) {
        running->stop.request_stop();
        if (running->call.wake) running->call.wake();
    }
    for (const auto& running : calls_) {
        if (running->thread.joinable()) running->thread.join();
    }
}

void WindowCalls::start(Call call) {
    auto running = std::make_unique<Running>();
    running->id = next_id_++;
    running->call = std::move(call);
    const std::uint64_t id = running->id;
    running->thread =
        std::thread([this, id, inbox = ended_, work = running->call.work, token = running->stop.get_token()] {
            std::exception_ptr failure;
            try {
                work(token);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                // What work wrote is seen by the GUI thread through this lock.
                const std::lock_guard lock(inbox->mutex);
                inbox->calls.emplace_back(id, failure);
            }
            // Dropped by Qt if the window is gone by then; the destructor waits
            // for this thread first.
            QMetaObject::invokeMethod(
                this, [this, id] { ended(id); }, Qt::QueuedConnection);
        });
    calls_.push_back(std::move(running));
    tell_changed();
}

bool WindowCalls::running(std::string_view key) const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [key](const auto& running) { return !running->abandoned && running->call.key == key; });
}

bool WindowCalls::busy() const {
    return std::any_of(calls_.begin(), calls_.end(), [](const auto& running) { return !running->abandoned; });
}

bool WindowCalls::abandon_all() {
    bool any = false;
    for (const auto& running : calls_) {
        if (running->abandoned) continue;
        any = true;
        running->abandoned = true;
        running->stop.request_stop();
        if (running->call.wake) running->call.wake();
        if (running->call.abandoned) running->call.abandoned();
        status_.info(running->call.abandoned_text);
    }
    if (any) tell_changed();
    return any;
}

bool WindowCalls::wait_until_idle(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (!calls_.empty() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return calls_.empty();
}

void WindowCalls::ended(std::uint64_t id) {
    std::exception_ptr failure;
    {
        const std::lock_guard lock(ended_->mutex);
        auto& calls = ended_->calls;
        const auto it =
            std::find_if(calls.begin(), calls.end(), [id](const auto& call) { return call.first == id; });
        if (it == calls.end()) return;
        failure = it->second;
        calls.erase(it);
    }
    const auto it =
        std::find_if(calls_.begin(), calls_.end(), [id](const auto& running) { return running->id == id; });
    if (it == calls_.end()) return;
    std::unique_ptr<Running> running = std::move(*it);
    calls_.erase(it);
    running->thread.join();
    // Out of the list first: finish may start the next call.
    if (!running->abandoned && running->call.finish) {
        run_handler("window call", [&] { running->call.finish(failure); });
    }
    tell_changed();
}

QWidget* WindowCalls::make_cue(QWidget* parent) {
    if (cue_) return cue_;
    cue_ = new QWidget(parent);
    cue_->setObjectName(QStringLiteral("call_cue"));
    auto* layout = new QHBoxLayout(cue_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(cue_);
    // No end is known: the bar runs to and fro.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(bar->fontMetrics().averageCharWidth() * 10);
    bar->setMaximumHeight(bar->fontMetrics().height());
    auto* cancel = new QPushButton(QString::fromUtf8("Huỷ"), cue_);
    cancel->setObjectName(QStringLiteral("cancel_call_button"));
    cancel->setToolTip(QString::fromUtf8("Bỏ chờ kết quả (Esc)"));
    layout->addWidget(bar);
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this,
            [this] { run_handler("on_cancel_call", [this] { abandon_all(); }); });
    cue_->setVisible(busy());
    return cue_;
}

void WindowCalls::disable_while(QWidget* widget, std::string key) {
    disabled_.emplace_back(widget, std::move(key));
    tell_changed();
}

void WindowCalls::busy_pointer_over(QWidget* widget) {
    pointers_.emplace_back(widget);
    tell_changed();
}

void WindowCalls::tell_changed() {
    const bool any = busy();
    if (cue_) {
        // The focus leaves the button before it hides, or it would be lost.
        if (!any && cue_->isAncestorOf(QApplication::focusWidget())) cue_->parentWidget()->setFocus();
        cue_->setVisible(any);
    }
    for (const auto& [widget, key] : disabled_) {
        if (widget) widget->setEnabled(!running(key));
    }
    for (const auto& widget : pointers_) {
        if (!widget) continue;
        if (any) {
            widget->setCursor(Qt::BusyCursor);
        } else {
            widget->unsetCursor();
        }
    }
    if (changed) changed();
}

}  // namespace korvane_pc
