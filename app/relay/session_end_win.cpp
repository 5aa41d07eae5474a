#include <windows.h>

#include <utility>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include "relay/session_end.h"

namespace korvane_pc {

namespace {

class SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(std::function<void()> ended) : ended_(std::move(ended)) {}
    ~SessionEndFilter() override {
        if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    SessionEndFilter(const SessionEndFilter&) = delete;
    SessionEndFilter& operator=(const SessionEndFilter&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        if (type != "windows_generic_MSG" || message == nullptr) return false;
        const MSG& msg = *static_cast<const MSG*>(message);
        // wParam TRUE: the session does end; Windows may end the process as
        // soon as the message has been answered. Every top-level window
        // gets it: the call is made once.
        if (msg.message == WM_ENDSESSION && msg.wParam != FALSE && !done_) {
            done_ = true;
            ended_();
        }
        return false;
    }

private:
    std::function<void()> ended_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<QAbstractNativeEventFilter> watch_session_end(const std::function<void()>& ended) {
    if (QCoreApplication::instance() == nullptr) return nullptr;
    auto filter = std::make_unique<SessionEndFilter>(ended);
    QCoreApplication::instance()->installNativeEventFilter(filter.get());
    return filter;
}

}  // namespace korvane_pc
