#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/window/status_report.h"

namespace korvane_pc {

// The window's long calls (a list load, a rotation, a row's check) off the
// GUI thread, so that the window keeps drawing and answering while they
// wait: the handler does its steps before the call, the call runs on a
// thread of its own, and its end is handed back to the GUI thread, where
// the handler's steps after the call run exactly as they would have run in
// it. Each call is about one thing, its key (the list, or a row's
// identifier); one call per key at a time.
class WindowCalls final : public QObject {
public:
    struct Call {
        // What the call is about: kListKey or a row's identifier.
        std::string key;
        // Shown with the prefix "INFO" when the user abandons the call.
        std::string abandoned_text;
        // Off the GUI thread: touches no Qt object and nothing the GUI
        // thread changes meanwhile. A stop of the token asks it to end.
        std::function<void(std::stop_token)> work;
        // On the GUI thread when work has ended, with the failure that
        // escaped it, if any. Not run for an abandoned call.
        std::function<void(std::exception_ptr)> finish;
        // On the GUI thread when the user abandons the call: puts back what
        // the handler showed for the call. Optional.
        std::function<void()> abandoned;
        // Wakes work at once when it waits on something the token cannot
        // wake; called from the GUI thread. Optional.
        std::function<void()> wake;
    };

    static constexpr std::string_view kListKey = "list";

    explicit WindowCalls(StatusReport status);
    // Stops every call and waits for its thread.
    ~WindowCalls() override;
    WindowCalls(const WindowCalls&) = delete;
    WindowCalls& operator=(const WindowCalls&) = delete;

    void start(Call call);
    // Whether a call about key runs and has not been abandoned.
    bool running(std::string_view key) const;
    bool busy() const;
    // Whether no call's thread runs, abandoned ones included.
    bool idle() const { return calls_.empty(); }
    // Esc or "Huỷ": abandons every running call; false when none ran. An
    // abandoned call's thread ends in its own time (its direct route guard
    // puts the system proxy back then) and its result is dropped.
    bool abandon_all();

    // Told on the GUI thread whenever a call starts or ends.
    std::function<void()> changed;

    // The busy cues. A busy bar and a "Huỷ" button (which abandons), shown
    // while a call runs; made once.
    QWidget* make_cue(QWidget* parent);
    // widget is disabled while a call about key runs: the control that
    // starts such a call, and those that would undo what it brings.
    void disable_while(QWidget* widget, std::string key);
    // widget shows the busy pointer while any call runs.
    void busy_pointer_over(QWidget* widget);

    // For tests and tools: runs the event loop until no call runs or the
    // limit passes; whether none runs.
    bool wait_until_idle(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    struct Running;
    // Between a call's thread and the GUI thread: the calls that ended.
    struct Ended {
        std::mutex mutex;
        std::vector<std::pair<std::uint64_t, std::exception_ptr>> calls;
    };

    void ended(std::uint64_t id);
    void tell_changed();

    StatusReport status_;
    QPointer<QWidget> cue_;
    std::vector<std::pair<QPointer<QWidget>, std::string>> disabled_;
    std::vector<QPointer<QWidget>> pointers_;
    std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
    std::vector<std::unique_ptr<Running>> calls_;
    std::uint64_t next_id_ = 1;
};

}  // namespace korvane_pc
