#include "app/watch/rotate_timer.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QActionGroup>
#include <QDateTime>
#include <QMenu>

#include "app/qt_text.h"
#include "rows/cell_texts.h"
#include "rows/row_rules.h"
#include "watch/single_check.h"

namespace korvane_pc {

namespace {

// The choices of the row menu; a hand-edited value is offered beside them.
constexpr std::array kMenuMinutes = {5, 10, 15, 30, 60, 120, 360, 720, 1440};

constexpr std::string_view kUnknownIp = "chưa biết";

std::string or_unknown(const std::string& ip) { return ip.empty() ? std::string(kUnknownIp) : ip; }

// A row the timer may rotate: whole, of a rotating type and of an order the
// service knows.
bool rotatable(const ProxyRow& row) {
    return row.cell_count() == ProxyTableModel::kCellCount && is_rotate_type(row.cell(ProxyTableModel::Ptype)) &&
           !is_checked_directly(row.cell(ProxyTableModel::OrderId));
}

}  // namespace

RotateTimer::RotateTimer(Window window, Clock clock)
    : window_(std::move(window)),
      clock_(std::move(clock)),
      check_(std::make_unique<SingleCheck>(this, [this](const CheckResult& result) { take(result); })) {
    tick_every_second(timer_, this, [this] { tick(); });
}

RotateTimer::~RotateTimer() = default;

std::shared_ptr<void> RotateTimer::hold() {
    if (auto held = holds_.lock()) return held;
    auto held = std::make_shared<int>(0);
    holds_ = held;
    return held;
}

std::map<std::string, int, std::less<>> RotateTimer::all_minutes() const {
    std::map<std::string, int, std::less<>> all;
    // "order_id:minutes"; an entry that does not read so is passed over.
    for (const QString& entry : window_.settings.texts(setting::kRotateEvery)) {
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        bool number = false;
        const int minutes = entry.mid(colon + 1).trimmed().toInt(&number);
        const QString order_id = entry.left(colon).trimmed();
        if (colon <= 0 || !number || order_id.isEmpty()) continue;
        all[order_id.toStdString()] = std::clamp(minutes, kMinMinutes, kMaxMinutes);
    }
    return all;
}

std::optional<int> RotateTimer::minutes(std::string_view order_id) const {
    const auto all = all_minutes();
    if (const auto found = all.find(order_id); found != all.end()) return found->second;
    return std::nullopt;
}

void RotateTimer::set_minutes(std::string_view order_id, std::optional<int> minutes) {
    auto all = all_minutes();
    if (minutes) {
        all[std::string(order_id)] = std::clamp(*minutes, kMinMinutes, kMaxMinutes);
    } else if (const auto found = all.find(order_id); found != all.end()) {
        all.erase(found);
    }
    QStringList entries;
    for (const auto& [order, every] : all)
        entries << to_qstring(order) + QLatin1Char(':') + QString::number(every);
    window_.settings.set(setting::kRotateEvery, entries);
    // Counted afresh from now.
    due_.erase(std::string(order_id));
    if (minutes)
        due_[std::string(order_id)] = {all[std::string(order_id)], clock_() + std::chrono::minutes(*minutes)};
}

void RotateTimer::tick() {
    if (rotating_) {
        follow();
        return;
    }
    if (!holds_.expired()) return;
    queue_due(clock_());
    start_next();
}

void RotateTimer::queue_due(std::chrono::steady_clock::time_point now) {
    const auto all = all_minutes();
    std::erase_if(due_, [&](const auto& entry) { return !all.contains(entry.first); });
    std::vector<std::string> due_orders;
    for (const auto& [order_id, every] : all) {
        const auto found = due_.find(order_id);
        if (found == due_.end() || found->second.minutes != every) {
            // New, or changed by hand: the first rotation is a period away.
            due_[order_id] = {every, now + std::chrono::minutes(every)};
        } else if (now >= found->second.at) {
            // From now, so that a period missed is not made up for twice.
            found->second.at = now + std::chrono::minutes(every);
            due_orders.push_back(order_id);
        }
    }
    if (due_orders.empty()) return;
    const ProxyTableModel& model = window_.model;
    for (int r = 0; r < model.row_count(); ++r) {
        const ProxyRow& row = model.row_at(r);
        if (!rotatable(row)) continue;
        const std::string_view order_id = row.cell(ProxyTableModel::OrderId);
        if (std::find(due_orders.begin(), due_orders.end(), order_id) == due_orders.end()) continue;
        std::string iid = model.iid_at(r);
        if (std::find(queue_.begin(), queue_.end(), iid) == queue_.end()) queue_.push_back(std::move(iid));
    }
}

void RotateTimer::start_next() {
    const ProxyTableModel& model = window_.model;
    while (!queue_.empty()) {
        // A Rotate of the user's own still under way: after it.
        for (int r = 0; r < model.row_count(); ++r) {
            const ProxyRow& row = model.row_at(r);
            if (row.cell_count() == ProxyTableModel::kCellCount &&
                row.cell(ProxyTableModel::Rotate) == kWaitingText)
                return;
        }
        const std::string iid = std::move(queue_.front());
        queue_.pop_front();
        const auto found = model.row_of(iid);
        if (!found) continue;
        const ProxyRow& row = model.row_at(*found);
        // Changed since it was queued: no longer of a timed order.
        if (!rotatable(row) || !minutes(row.cell(ProxyTableModel::OrderId))) continue;
        rotating_ = Rotation{iid, std::string(row.cell(ProxyTableModel::OrderId)),
                             std::string(row.cell(ProxyTableModel::Port)),
                             row.check_detail() ? row.check_detail()->exit_ip : std::string()};
        window_.rotate_row(iid);
        follow();
        return;
    }
}

void RotateTimer::follow() {
    if (!rotating_ || rotating_->checking) return;
    const auto found = window_.model.row_of(rotating_->iid);
    if (!found) {
        finish({}, false);
        return;
    }
    const ProxyRow& row = window_.model.row_at(*found);
    const std::string_view rotated = row.cell(ProxyTableModel::Rotate);
    // The call is still under way.
    if (rotated == kWaitingText) return;
    if (rotated != kRotateDone) {
        finish({}, false);
        return;
    }
    if (check_->start(row, window_.settings)) {
        rotating_->checking = true;
    } else {
        finish({}, true);
    }
}

void RotateTimer::take(const CheckResult& result) {
    if (!rotating_ || !rotating_->checking) return;
    if (window_.model.row_of_id(result.row_id)) window_.model.apply_check_results(std::span(&result, 1));
    finish(result.outcome == CheckOutcome::Live ? result.exit_ip : std::string(), true);
}

void RotateTimer::finish(const std::string& after, bool rotated) {
    const Rotation done = std::move(*rotating_);
    rotating_.reset();
    const std::string at = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
    const std::string what = "Order " + done.order_id + " port " + done.port;
    if (rotated) {
        window_.model.set_rotate_note(done.iid, "Xoay tự động lúc " + at + ": IP ra trước " +
                                                    or_unknown(done.before) + ", sau " + or_unknown(after) + ".");
        window_.log("[ROTATE auto] " + what + ": OK, IP ra " + or_unknown(done.before) + " -> " +
                    or_unknown(after));
    } else {
        window_.model.set_rotate_note(
            done.iid, "Xoay tự động lúc " + at + " thất bại: IP ra vẫn là " + or_unknown(done.before) + ".");
        window_.log("[ROTATE auto] " + what + ": FAIL, IP ra " + or_unknown(done.before));
    }
}

void RotateTimer::add_menu_entries(QMenu& menu, const std::vector<std::string>& iids) {
    std::vector<std::string> orders;
    for (const std::string& iid : iids) {
        const auto found = window_.model.row_of(iid);
        if (!found || !rotatable(window_.model.row_at(*found))) continue;
        std::string order_id(window_.model.row_at(*found).cell(ProxyTableModel::OrderId));
        if (std::find(orders.begin(), orders.end(), order_id) == orders.end())
            orders.push_back(std::move(order_id));
    }
    const std::optional<int> current = orders.empty() ? std::nullopt : minutes(orders.front());

    QMenu* every = menu.addMenu(QString::fromUtf8("Xoay tự động mỗi ... phút"));
    every->menuAction()->setObjectName(QStringLiteral("menu_rotate_every"));
    every->setEnabled(!orders.empty());
    auto* group = new QActionGroup(every);
    const auto add = [&](const QString& text, const QString& name, std::optional<int> choice) {
        QAction* action = every->addAction(text);
        action->setObjectName(name);
        action->setCheckable(true);
        action->setChecked(choice == current);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, orders, choice] {
            for (const std::string& order_id : orders) set_minutes(order_id, choice);
        });
    };
    add(QString::fromUtf8("Tắt"), QStringLiteral("menu_rotate_off"), std::nullopt);
    std::vector<int> choices(kMenuMinutes.begin(), kMenuMinutes.end());
    if (current && std::find(choices.begin(), choices.end(), *current) == choices.end()) {
        choices.insert(std::upper_bound(choices.begin(), choices.end(), *current), *current);
    }
    for (const int choice : choices) {
        add(QString::fromUtf8("%1 phút").arg(choice), QStringLiteral("menu_rotate_every_%1").arg(choice), choice);
    }
}

}  // namespace korvane_pc
