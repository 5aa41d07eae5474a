#include "app/table/proxy_table_model.h"

#include <algorithm>
#include <chrono>

#include <QColor>
#include <QDateTime>
#include <QPalette>

#include "app/desktop/ui_colours.h"
#include "app/qt_text.h"
#include "app/table/check_age.h"
#include "rows/cell_texts.h"

namespace korvane_pc {

namespace {

const QString kMaskedPassword = QStringLiteral("****");
const QString kPendingText = to_qstring(kWaitingText);

// Removing more separate runs of rows than this tells the views to start
// afresh: each removal signal costs them a pass over every row.
constexpr std::size_t kMaxRemovalSignals = 16;
// Changed rows in more separate runs than this are announced as one range.
constexpr std::size_t kMaxChangeSignals = 8;

RowCheck::Outcome outcome_of(CheckOutcome outcome) {
    switch (outcome) {
    case CheckOutcome::Live: return RowCheck::Outcome::Live;
    case CheckOutcome::Dead: return RowCheck::Outcome::Dead;
    case CheckOutcome::Failed: break;
    }
    return RowCheck::Outcome::Failed;
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

QString local_time_text(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The Live cell's tooltip: why the row is dead, how a live https row was
// reached, or that the result shown is an old one.
QString live_tooltip(const ProxyRow& row) {
    const RowCheckDetail* detail = row.check_detail();
    QString tip;
    if (detail != nullptr && !detail->error.empty()) {
        tip = to_qstring(detail->error);
    } else if (detail != nullptr && detail->https_way == https_way_text(HttpsWay::Connect)) {
        tip = QString::fromUtf8("Live qua CONNECT của proxy HTTP");
    } else if (detail != nullptr && detail->https_way == https_way_text(HttpsWay::Tls)) {
        tip = QString::fromUtf8("Live qua TLS tới proxy");
    }
    if (row.check_stale()) {
        const QString old = QString::fromUtf8("Lượt check lại đã dừng: kết quả cũ lúc %1")
                                .arg(local_time_text(row.checked_at_ms()));
        tip = tip.isEmpty() ? old : old + u'\n' + tip;
    }
    return tip;
}

}  // namespace

ProxyTableModel::ProxyTableModel(QObject* parent) : QAbstractTableModel(parent) {}

std::optional<int> ProxyTableModel::row_of(std::string_view iid) const {
    const auto row = rows_.row_of(iid);
    return row ? std::optional<int>(static_cast<int>(*row)) : std::nullopt;
}

std::optional<int> ProxyTableModel::row_of_id(std::uint64_t id) const {
    const auto row = rows_.row_of_id(id);
    return row ? std::optional<int>(static_cast<int>(*row)) : std::nullopt;
}

bool ProxyTableModel::append_rows(RowBuffer&& rows) {
    if (rows.size() == 0) return true;
    // Room is made before the table announces anything.
    rows_.make_room(rows.size());
    const int first = row_count();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    const bool kept = rows_.append(std::move(rows));
    endInsertRows();
    return kept;
}

std::vector<ProxyTableModel::Row> ProxyTableModel::take_rows(std::vector<int> rows) {
    const std::vector<RowRun> runs = row_runs(rows_.existing(std::move(rows)));
    if (runs.empty()) return {};
    if (runs.size() > kMaxRemovalSignals) {
        beginResetModel();
        std::vector<Row> taken = rows_.take(runs);
        endResetModel();
        return taken;
    }
    // Last run first, so the earlier runs keep their row numbers.
    std::vector<Row> taken;
    for (std::size_t i = runs.size(); i-- > 0;) {
        beginRemoveRows({}, runs[i].first, runs[i].last);
        std::vector<Row> run = rows_.take(std::span(&runs[i], 1));
        endRemoveRows();
        taken.insert(taken.begin(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
    }
    return taken;
}

std::size_t ProxyTableModel::put_back(std::vector<Row> rows) {
    if (rows.empty()) return 0;
    beginResetModel();
    const std::size_t back = rows_.put_back(std::move(rows));
    endResetModel();
    return back;
}

std::vector<ProxyTableModel::Row> ProxyTableModel::replace_origin(RowOrigin origin, RowBuffer&& rows) {
    beginResetModel();
    std::vector<Row> replaced = rows_.replace_origin(origin, std::move(rows));
    endResetModel();
    return replaced;
}

std::string ProxyTableModel::insert_row(const Cells& cells, RowOrigin origin) {
    RowBuffer row;
    row.add_cells(cells, origin);
    append_rows(std::move(row));
    return iid_at(row_count() - 1);
}

void ProxyTableModel::remove_all_rows() {
    beginResetModel();
    rows_.clear();
    rotate_notes_.clear();
    endResetModel();
}

void ProxyTableModel::remove_rows(std::vector<int> rows) { take_rows(std::move(rows)); }

std::optional<ProxyTableModel::Cells> ProxyTableModel::read_cells(std::string_view iid) const {
    const auto row = rows_.row_of(iid);
    if (!row) return std::nullopt;
    return rows_.cells(*row);
}

void ProxyTableModel::write_cells(std::string_view iid, const Cells& cells) {
    const auto row = row_of(iid);
    if (!row) return;
    rows_.write_cells(static_cast<std::size_t>(*row), cells);
    emit dataChanged(index(*row, 0), index(*row, kColumnCount - 1));
}

void ProxyTableModel::set_tags(std::string_view iid, std::uint8_t tags) {
    const auto row = row_of(iid);
    if (!row) return;
    rows_.set_tags(static_cast<std::size_t>(*row), tags);
    emit dataChanged(index(*row, 0), index(*row, kColumnCount - 1), {Qt::BackgroundRole, UsingRole});
}

void ProxyTableModel::clear_using_all() {
    rows_.clear_using_all();
    if (rows_.empty()) return;
    // The Using cells' words, and every cell's background: nothing else
    // moved, so views need not read the other columns again.
    emit dataChanged(index(0, Using), index(row_count() - 1, Using));
    emit dataChanged(index(0, 0), index(row_count() - 1, kColumnCount - 1), {Qt::BackgroundRole, UsingRole});
}

void ProxyTableModel::rows_changed(const std::vector<int>& rows) {
    std::vector<RowRun> runs = row_runs(rows);
    if (runs.size() > kMaxChangeSignals) runs = {{runs.front().first, runs.back().last}};
    for (const RowRun& run : runs) emit dataChanged(index(run.first, 0), index(run.last, kColumnCount - 1));
}

void ProxyTableModel::set_check_pending(std::vector<int> rows) {
    rows = rows_.existing(std::move(rows));
    rows_.set_check_pending(rows);
    rows_changed(rows);
}

void ProxyTableModel::clear_check_pending(bool stale) { rows_changed(rows_.clear_check_pending(stale)); }

void ProxyTableModel::set_checked_at(std::string_view iid, std::chrono::system_clock::time_point when) {
    const auto row = row_of(iid);
    if (!row) return;
    rows_.set_checked_at(static_cast<std::size_t>(*row), epoch_ms(when));
    emit dataChanged(index(*row, 0), index(*row, kColumnCount - 1));
}

HttpsWay ProxyTableModel::https_way(std::string_view iid) const {
    const auto row = rows_.row_of(iid);
    const RowCheckDetail* detail = row ? rows_[*row].check_detail() : nullptr;
    if (detail == nullptr) return HttpsWay::None;
    if (detail->https_way == https_way_text(HttpsWay::Connect)) return HttpsWay::Connect;
    if (detail->https_way == https_way_text(HttpsWay::Tls)) return HttpsWay::Tls;
    return HttpsWay::None;
}

void ProxyTableModel::set_rotate_note(std::string_view iid, std::string note) {
    const auto row = row_of(iid);
    if (!row) return;
    rotate_notes_[row_at(*row).id()] = std::move(note);
    emit dataChanged(index(*row, Rotate), index(*row, ExitIp));
}

void ProxyTableModel::apply_check_results(std::span<const CheckResult> results) {
    std::vector<int> changed;
    changed.reserve(results.size());
    for (const CheckResult& result : results) {
        const auto found = rows_.row_of_id(result.row_id);
        if (!found) continue;
        changed.push_back(static_cast<int>(*found));
        // A detection names the protocol it found; a check that met another
        // protocol than the row's only says so.
        const std::string_view detected =
            result.kind == CheckKind::DetectProtocol ? protocol_text(result.detected) : std::string_view();
        rows_.record_check(*found, {outcome_of(result.outcome), result.latency_ms, result.exit_ip, result.error,
                                    epoch_ms(result.checked_at), https_way_text(result.https_way), detected});
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    rows_changed(changed);
}

bool ProxyTableModel::holds_key(std::string_view address, std::int64_t port) const {
    return rows_.holds_key(address, port);
}

// --- QAbstractTableModel

int ProxyTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : row_count(); }

int ProxyTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ProxyTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        // The password stays in the cell for the row actions; the screen
        // never shows it.
        case Pwd: return row.cell(column).empty() ? QString() : kMaskedPassword;
        case Live: return row.check_pending() ? kPendingText : to_qstring(row.cell(column));
        case Ping: return row.ping_ms() == Row::kNoPing ? QString() : QString::number(row.ping_ms());
        case ExitIp: return row.check_detail() ? to_qstring(row.check_detail()->exit_ip) : QString();
        case CheckedAt:
            if (row.checked_at_ms() == Row::kNeverChecked) return QString();
            return to_qstring(age_text(epoch_ms(clock_()) - row.checked_at_ms()));
        default: return to_qstring(row.cell(column));
        }
    case Qt::ToolTipRole:
        switch (column) {
        case Live: {
            const QString tip = live_tooltip(row);
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        case CheckedAt:
            if (row.checked_at_ms() == Row::kNeverChecked) return {};
            return local_time_text(row.checked_at_ms());
        case Rotate:
        case ExitIp:
            if (const auto note = rotate_notes_.find(row.id()); note != rotate_notes_.end())
                return to_qstring(note->second);
            return {};
        case Protocol:
            if (!row.check_detail() || row.check_detail()->detected.empty()) return {};
            return QString::fromUtf8("Dò giao thức: proxy trả lời như %1")
                .arg(to_qstring(row.check_detail()->detected));
        default: return {};
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(kProxyColumns[static_cast<std::size_t>(column)].alignment);
    case Qt::BackgroundRole:
        if (row.tags() & TagUsing) return current_ui_colours().using_background;
        return {};
    case Qt::ForegroundRole:
        // An old result whose re-check was stopped: shown, but not as news.
        if (row.check_stale() && !row.check_pending() &&
            (column == Live || column == Ping || column == ExitIp || column == CheckedAt))
            return QPalette().color(QPalette::Disabled, QPalette::Text);
        if (column == Live && !row.check_pending()) {
            const std::string_view verdict = row.cell(column);
            if (verdict == kLiveVerdict) return current_ui_colours().live;
            if (verdict == kDeadVerdict) return current_ui_colours().die;
        }
        return {};
    case UsingRole: return (row.tags() & TagUsing) != 0;
    default: return {};
    }
}

QVariant ProxyTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headings and sections out of range go to Qt's default, which numbers the sections from
    // 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const ProxyColumn& column = kProxyColumns[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return to_qstring(column.heading);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.alignment);
    return {};
}

}  // namespace korvane_pc
