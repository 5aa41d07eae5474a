#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QTimer>

#include "app/settings/window_settings.h"
#include "app/table/proxy_table_model.h"
#include "app/window/status_report.h"
#include "checks/check_runner.h"

namespace korvane_pc {

class SingleCheck;

// Watches the row in use: a check through its proxy every interval, off
// the GUI thread. After a run of failed checks the tray and the status line
// say since when it is dead, once; with the choice "Tự chuyển sang proxy
// sống" it moves Use to the fastest live row of the same order id (or of the
// same pasted list), at most once an interval and never back to a row that
// failed in the last ten minutes. One status line per notice or switch,
// none per check. Lives on the GUI thread; its end stops a check under way
// and waits for its thread.
class ProxyWatch final : public QObject {
public:
    // A row that failed within this long is no row to switch to.
    static constexpr std::chrono::minutes kFailedRowRest{10};

    struct Window {
        ProxyTableModel& model;
        WindowSettings& settings;
        StatusReport status;
        // A notice in the tray, where there is one.
        std::function<void(const QString& title, const QString& text)> notify;
        // Makes this row the one in use, as its Use does (through the
        // relay's upstream where the relay carries the system proxy).
        std::function<void(const std::string& iid)> use_row;
        // Whether two rows came with the same pasted list. Empty: not known,
        // and rows of the same order id stand in for it.
        std::function<bool(const std::string& a, const std::string& b)> same_list = {};
    };

    // The watch's clock; tests drive it and call tick().
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ProxyWatch(
        Window window, Clock clock = [] { return std::chrono::steady_clock::now(); });
    ~ProxyWatch() override;
    ProxyWatch(const ProxyWatch&) = delete;
    ProxyWatch& operator=(const ProxyWatch&) = delete;

    // One step: follows the row in use and starts its check when one is
    // due. A timer calls it every second.
    void tick();

    // While a check of the row in use is under way.
    bool checking() const { return checking_; }
    // Failed checks in a row of the row watched.
    int failures() const { return failures_; }
    const std::string& watched() const { return watched_; }

private:
    void start_check(std::chrono::steady_clock::time_point now);
    void take(const CheckResult& result);
    void dead(const CheckResult& result);
    // Moves Use on when the choice is on and a row is there to move to.
    void maybe_switch(std::chrono::steady_clock::time_point now);
    std::optional<int> fastest_live_row(int current, std::chrono::steady_clock::time_point now) const;

    Window window_;
    Clock clock_;
    QTimer timer_;
    std::string watched_;
    std::chrono::steady_clock::time_point next_check_{};
    bool checking_ = false;
    int failures_ = 0;
    // When the current run of failures began (wall time, as shown), and
    // whether it has been told.
    std::optional<std::chrono::system_clock::time_point> dead_since_;
    bool told_ = false;
    std::optional<std::chrono::steady_clock::time_point> last_switch_;
    // Rows by identifier and when a watch check of theirs last failed.
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> failed_at_;
    // Last, so that its thread ends before anything it hands results to.
    std::unique_ptr<SingleCheck> check_;
};

}  // namespace korvane_pc
