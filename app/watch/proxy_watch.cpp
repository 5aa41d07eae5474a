#include "app/watch/proxy_watch.h"

#include <utility>

#include <QDateTime>

#include "app/qt_text.h"
#include "rows/cell_texts.h"
#include "watch/single_check.h"

namespace korvane_pc {

namespace {

std::string address_of(const ProxyRow& row) {
    return std::string(row.cell(ProxyTableModel::Ip)) + ":" + std::string(row.cell(ProxyTableModel::Port));
}

std::string clock_time(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")).toStdString();
}

// The row carrying the in-use mark, if any: the one watched first.
std::optional<int> row_in_use(const ProxyTableModel& model, const std::string& watched) {
    if (const auto row = model.row_of(watched); row && (model.row_at(*row).tags() & ProxyRow::TagUsing))
        return row;
    for (int row = 0; row < model.row_count(); ++row) {
        if (model.row_at(row).tags() & ProxyRow::TagUsing) return row;
    }
    return std::nullopt;
}

}  // namespace

ProxyWatch::ProxyWatch(Window window, Clock clock)
    : window_(std::move(window)),
      clock_(std::move(clock)),
      check_(std::make_unique<SingleCheck>(this, [this](const CheckResult& result) { take(result); })) {
    tick_every_second(timer_, this, [this] { tick(); });
}

ProxyWatch::~ProxyWatch() = default;

void ProxyWatch::tick() {
    const auto now = clock_();
    const auto row = row_in_use(window_.model, watched_);
    const std::string iid = row ? window_.model.iid_at(*row) : std::string();
    if (iid != watched_) {
        // Another row in use (or none): its watch starts afresh, its first
        // check an interval from now.
        watched_ = iid;
        failures_ = 0;
        dead_since_.reset();
        told_ = false;
        next_check_ = now + std::chrono::seconds(window_.settings.number(setting::kWatchIntervalSeconds));
        return;
    }
    if (watched_.empty() || checking_ || now < next_check_) return;
    start_check(now);
}

void ProxyWatch::start_check(std::chrono::steady_clock::time_point now) {
    if (!check_->start(window_.model.row_at(*window_.model.row_of(watched_)), window_.settings)) return;
    checking_ = true;
    next_check_ = now + std::chrono::seconds(window_.settings.number(setting::kWatchIntervalSeconds));
}

void ProxyWatch::take(const CheckResult& result) {
    checking_ = false;
    const auto row = window_.model.row_of_id(result.row_id);
    // The row went, or another is in use now: the result is an answer to
    // nobody's question but the row's own.
    if (row) window_.model.apply_check_results(std::span(&result, 1));
    if (!row || window_.model.iid_at(*row) != watched_) return;
    if (result.outcome == CheckOutcome::Live) {
        if (told_) window_.status.ok("Proxy đang dùng " + address_of(window_.model.row_at(*row)) + " sống lại.");
        failures_ = 0;
        dead_since_.reset();
        told_ = false;
        return;
    }
    if (result.outcome == CheckOutcome::Dead) dead(result);
}

void ProxyWatch::dead(const CheckResult& result) {
    const auto now = clock_();
    failed_at_[watched_] = now;
    if (failures_++ == 0) dead_since_ = result.checked_at;
    if (failures_ < window_.settings.number(setting::kWatchFailures)) return;
    if (!told_) {
        told_ = true;
        const std::string address = address_of(window_.model.row_at(*window_.model.row_of(watched_)));
        const std::string since = clock_time(*dead_since_);
        const std::string text = "Proxy đang dùng " + address + " không hoạt động từ " + since + " (" +
                                 std::to_string(failures_) + " lần check liên tiếp thất bại: " + result.error +
                                 ").";
        if (window_.notify) window_.notify(QString::fromUtf8("Proxy đang dùng đã chết"), to_qstring(text));
        window_.status.fail(text);
    }
    maybe_switch(now);
}

void ProxyWatch::maybe_switch(std::chrono::steady_clock::time_point now) {
    if (!window_.settings.flag(setting::kWatchAutoSwitch) || !window_.use_row) return;
    const auto interval = std::chrono::seconds(window_.settings.number(setting::kWatchIntervalSeconds));
    // Flapping is worse than a dead proxy for a while: once an interval.
    if (last_switch_ && now - *last_switch_ < interval) return;
    const auto current = window_.model.row_of(watched_);
    if (!current) return;
    const auto next = fastest_live_row(*current, now);
    if (!next) return;
    last_switch_ = now;
    const std::string from = address_of(window_.model.row_at(*current));
    const ProxyRow& to = window_.model.row_at(*next);
    const std::string text = "Tự chuyển sang proxy sống " + address_of(to) + " (Ping " +
                             std::to_string(to.ping_ms()) + " ms) thay cho " + from + " (không hoạt động từ " +
                             clock_time(*dead_since_) + ").";
    const std::string iid = window_.model.iid_at(*next);
    window_.use_row(iid);
    // A Use that failed has said why on the status line; that stays.
    const auto used = window_.model.row_of(iid);
    if (used && (window_.model.row_at(*used).tags() & ProxyRow::TagUsing)) window_.status.ok(text);
}

std::optional<int> ProxyWatch::fastest_live_row(int current, std::chrono::steady_clock::time_point now) const {
    const ProxyTableModel& model = window_.model;
    const ProxyRow& in_use = model.row_at(current);
    const bool by_list =
        window_.settings.text(setting::kWatchSwitchWithin) == u"list" && static_cast<bool>(window_.same_list);
    const std::string current_iid = model.iid_at(current);
    std::optional<int> best;
    for (int r = 0; r < model.row_count(); ++r) {
        const ProxyRow& row = model.row_at(r);
        if (r == current || row.cell(ProxyTableModel::Live) != kLiveVerdict || row.check_pending() ||
            row.check_stale() || row.ping_ms() == ProxyRow::kNoPing)
            continue;
        if (best && model.row_at(*best).ping_ms() <= row.ping_ms()) continue;
        const std::string iid = model.iid_at(r);
        if (const auto failed = failed_at_.find(iid);
            failed != failed_at_.end() && now - failed->second < kFailedRowRest)
            continue;
        const bool related = by_list ? window_.same_list(current_iid, iid)
                                     : row.cell(ProxyTableModel::OrderId) == in_use.cell(ProxyTableModel::OrderId);
        if (related) best = r;
    }
    return best;
}

}  // namespace korvane_pc
