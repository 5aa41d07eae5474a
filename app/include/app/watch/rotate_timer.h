#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QTimer>

#include "app/settings/window_settings.h"
#include "app/table/proxy_table_model.h"
#include "checks/check_result.h"

class QMenu;

namespace korvane_pc {

class SingleCheck;

// Rotation on a timer of the rotating rows of the orders that ask for it
// ("Xoay tự động mỗi ... phút"): when an order is due, its rotating rows
// are rotated one after the other by the row's own Rotate, never two at
// once and never while a load runs; after a rotation that worked, a check
// through the proxy finds the new exit IP. The row's Rotate and Exit IP
// tooltips give the exit IP before and after, and the application log one
// line per timed rotation. Lives on the GUI thread; its end stops a check
// under way and waits for its thread.
class RotateTimer final : public QObject {
public:
    static constexpr int kMinMinutes = 5;
    static constexpr int kMaxMinutes = 1440;

    struct Window {
        ProxyTableModel& model;
        WindowSettings& settings;
        // The row's Rotate, as its label, its menu entry and the
        // double-click run it: the same call, texts and log lines.
        std::function<void(const std::string& iid)> rotate_row;
        // A line of the application log.
        std::function<void(std::string_view line)> log;
    };

    // The timer's clock; tests drive it and call tick().
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RotateTimer(
        Window window, Clock clock = [] { return std::chrono::steady_clock::now(); });
    ~RotateTimer() override;
    RotateTimer(const RotateTimer&) = delete;
    RotateTimer& operator=(const RotateTimer&) = delete;

    // One step: starts the rotation that is due, if nothing holds it back,
    // and follows the one under way. A timer calls it every second.
    void tick();

    // No timed rotation starts while a hold is kept (a load of the table);
    // one that is due waits for the first step after the last hold went.
    std::shared_ptr<void> hold();

    // The minutes an order is rotated every, if it is.
    std::optional<int> minutes(std::string_view order_id) const;
    // Nothing: not rotated on a timer. Minutes outside the range are taken
    // as its nearest end. Its first rotation is that long from now.
    void set_minutes(std::string_view order_id, std::optional<int> minutes);

    // "Xoay tự động mỗi ... phút" for the orders of these rows' rotating
    // rows, for the row menu.
    void add_menu_entries(QMenu& menu, const std::vector<std::string>& iids);

    // While a timed rotation, or the check after it, is under way.
    bool busy() const { return rotating_.has_value(); }

private:
    // The rotation under way: its row, the exit IP before, and whether it
    // is past the call and checking.
    struct Rotation {
        std::string iid;
        std::string order_id;
        std::string port;
        std::string before;
        bool checking = false;
    };

    std::map<std::string, int, std::less<>> all_minutes() const;
    void queue_due(std::chrono::steady_clock::time_point now);
    void start_next();
    void follow();
    void take(const CheckResult& result);
    void finish(const std::string& after, bool rotated);

    Window window_;
    Clock clock_;
    QTimer timer_;
    std::weak_ptr<void> holds_;
    // When each order is next due, and the minutes that was counted with.
    struct Due {
        int minutes = 0;
        std::chrono::steady_clock::time_point at{};
    };
    std::map<std::string, Due, std::less<>> due_;
    std::deque<std::string> queue_;
    std::optional<Rotation> rotating_;
    // Last, so that its thread ends before anything it hands results to.
    std::unique_ptr<SingleCheck> check_;
};

}  // namespace korvane_pc
