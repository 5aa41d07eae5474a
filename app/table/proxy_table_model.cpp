/*
 * Keeps the proxy rows in one vector and serves them to Qt views through the QAbstractTableModel
 * calls at the end. Every row gets a growing number when it is added, so the vector stays sorted
 * by that number and a row can be found by binary search, from its text id or from a check result.
 * Edits build a fresh Row with RowWriter and pass through replace_row(), which keeps the key index
 * in step and carries over what belongs to the row's identity. The methods that change rows
 * announce it themselves, merging neighbouring rows into ranges to keep the signals few.
 */
#include "app/table/proxy_table_model.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

#include <QColor>

#include "app/desktop/ui_colours.h"
#include "app/qt_text.h"

namespace korvane_pc {

namespace {

constexpr char kIdPrefix = 'I';
// Shown in place of a password that is not empty; an empty one shows as empty.
const QString kMaskedPassword = QStringLiteral("****");
const QString kPendingText = QStringLiteral("...");

// Removing more separate runs of rows than this tells the views to start
// afresh: each removal signal costs them a pass over every row.
constexpr std::size_t kMaxRemovalSignals = 16;
// Changed rows in more separate runs than this are announced as one range.
constexpr std::size_t kMaxChangeSignals = 8;

// data() compares the Live cell with these same two spellings to choose its colour, so both places
// must change together.
const std::string_view kLiveText = "Live";
const std::string_view kDeadText = "Die";

}  // namespace

ProxyTableModel::ProxyTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// The prefix and the row's number, so number 7 gives "I7". The position is not checked: the caller
// must pass a row that exists.
std::string ProxyTableModel::iid_at(int row) const {
    return kIdPrefix + std::to_string(rows_[static_cast<std::size_t>(row)].id_);
}

// Reverses iid_at(). Digits must fill everything after the prefix: "I12" is looked up as 12, while
// "I", "12" and "I12x" give nothing, as does a number too large for 64 bits.
std::optional<int> ProxyTableModel::row_of(std::string_view iid) const {
    if (iid.size() < 2 || iid.front() != kIdPrefix) return std::nullopt;
    std::uint64_t number = 0;
    const auto* begin = iid.data() + 1;
    const auto* end = iid.data() + iid.size();
    const auto [last, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || last != end) return std::nullopt;
    return row_of_id(number);
}

// The binary search relies on rows_ being in ascending order of id_. Appending hands out rising
// numbers, replacing keeps the old number and removing keeps the order of the rest; a reordering
// of rows_ would break every lookup.
std::optional<int> ProxyTableModel::row_of_id(std::uint64_t id) const {
    const auto found = std::lower_bound(rows_.begin(), rows_.end(), id,
                                        [](const Row& row, std::uint64_t wanted) { return row.id_ < wanted; });
    if (found == rows_.end() || found->id_ != id) return std::nullopt;
    return static_cast<int>(found - rows_.begin());
}

// Takes over the built rows, numbers them and puts them at the end. An empty buffer returns before
// anything is announced.
void ProxyTableModel::append_rows(RowBuffer&& rows) {
    std::vector<Row>& built = rows.rows_;
    if (built.empty()) return;
    // Qt counts rows in int. Subtracting on the right side, rather than adding the two sizes,
    // keeps the comparison itself from overflowing.
    if (built.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - rows_.size())
        throw std::length_error("too many table rows");
    const std::size_t first = rows_.size();
    const std::size_t needed = first + built.size();
    // Room is made before the table announces anything, and at least
    // doubles, so that the rows already there move only now and then.
    if (needed > rows_.capacity()) rows_.reserve(std::max(needed, 2 * rows_.capacity()));
    if (keys_.built()) keys_.reserve(built.size());
    // Qt wants the last new row, not one past it: 3 rows added to 10 are announced as 10 to 12.
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(needed) - 1);
    for (Row& row : built) {
        row.id_ = next_id_++;
        rows_.push_back(std::move(row));
    }
    // Runs after the loop because the index is handed the finished vector and the position where
    // the new rows start.
    if (keys_.built()) keys_.appended(rows_, first);
    built.clear();
    endInsertRows();
}

// The new row goes to the end, so the last position gives its id. Values beyond kCellCount are
// dropped.
std::string ProxyTableModel::insert_row(const Cells& cells) {
    append_rows(1, [&cells](std::size_t, RowWriter& row) {
        row.keep_cells(static_cast<int>(std::min<std::size_t>(cells.size(), kCellCount)));
        for (std::size_t i = 0; i < cells.size() && i < kCellCount; ++i) row.set(static_cast<int>(i), cells[i]);
    });
    return iid_at(row_count() - 1);
}

// Swaps in new cells for a row that stays the same row to the outside. No signal is sent here; the
// callers announce the change.
void ProxyTableModel::replace_row(std::size_t row, Row&& replacement) {
    if (keys_.built()) {
        keys_.reserve(1);
        // The old row must leave the index while its cells are still in place, since the index is
        // given rows_ to read from. The new one enters after the assignment below.
        keys_.unindex(rows_, row);
    }
    Row& old = rows_[row];
    replacement.tags_ = old.tags_;
    // Without the old number the row could no longer be found by its id, and the ascending order
    // that row_of_id() needs would be lost.
    replacement.id_ = old.id_;
    // A check still running stays marked across an edit. apply_check_results() therefore clears
    // the flag before it calls this.
    replacement.flags_ |= old.flags_ & Row::kPending;
    // A check's ping and exit IP belong to its verdict on this proxy.
    const bool same_check = old.cell(Ip) == replacement.cell(Ip) && old.cell(Port) == replacement.cell(Port) &&
                            old.cell(Live) == replacement.cell(Live);
    // An edit of other cells keeps the ping and the detail. If the address, the port or the
    // verdict differs, say "Live" becoming "Die", they are not carried over.
    if (same_check) {
        replacement.ping_ms_ = old.ping_ms_;
        replacement.detail_ = std::move(old.detail_);
    }
    old = std::move(replacement);
    if (keys_.built()) keys_.index(rows_, row);
}

// next_id_ is left as it is, so an id handed out before the clearing does not match a row added
// afterwards.
void ProxyTableModel::remove_all_rows() {
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    keys_.drop();
    endResetModel();
}

// Accepts positions in any order; duplicates and positions outside the table are dropped, and
// nothing is announced if none remain.
void ProxyTableModel::remove_rows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int row) { return row < 0 || row >= row_count(); }),
               rows.end());
    if (rows.empty()) return;

    // Runs of neighbouring rows, last first, so that positions ahead stay valid.
    std::vector<std::pair<int, int>> runs;
    // Joins neighbours into inclusive ranges: 2, 3, 4, 8 become (2, 4) and (8, 8). This needs the
    // sorted, duplicate-free list made above.
    for (const int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row) {
            runs.back().second = row;
        } else {
            runs.emplace_back(row, row);
        }
    }
    // Dropped before any row moves, because the index is addressed by row position and removal
    // shifts the positions.
    keys_.drop();
    if (runs.size() > kMaxRemovalSignals) {
        beginResetModel();
        std::size_t kept = 0;
        // Rows and runs both ascend, so this cursor moves forward alone and one pass over the
        // table settles every row.
        std::size_t next_run = 0;
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            while (next_run < runs.size() && static_cast<std::size_t>(runs[next_run].second) < row) ++next_run;
            const bool removed = next_run < runs.size() && static_cast<std::size_t>(runs[next_run].first) <= row;
            if (!removed) rows_[kept++] = std::move(rows_[row]);
        }
        // Cuts off the tail left behind by the rows that moved up. The rest keep their relative
        // order, and with it their ascending ids.
        rows_.resize(kept);
        endResetModel();
        return;
    }
    // Last run first, so the earlier runs keep their row numbers.
    std::reverse(runs.begin(), runs.end());
    for (const auto& [first, last] : runs) {
        // beginRemoveRows() takes an inclusive last row while erase() takes one past the end,
        // hence the + 1 below.
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }
}

// Gives as many values as the row has cells, and nothing for an unknown id. The password comes
// back as stored here, unlike in data(), which masks it.
std::optional<ProxyTableModel::Cells> ProxyTableModel::read_cells(std::string_view iid) const {
    const auto row = row_of(iid);
    if (!row) return std::nullopt;
    const Row& r = rows_[static_cast<std::size_t>(*row)];
    Cells cells;
    cells.reserve(static_cast<std::size_t>(r.cell_count()));
    for (int column = 0; column < r.cell_count(); ++column) cells.emplace_back(r.cell(column));
    return cells;
}

// An unknown id is ignored without a word. The signal spans all columns because replace_row() may
// also change the ping and exit IP.
void ProxyTableModel::write_cells(std::string_view iid, const Cells& cells) {
    const auto row = row_of(iid);
    if (!row) return;
    RowWriter writer;
    writer.keep_cells(static_cast<int>(std::min<std::size_t>(cells.size(), kCellCount)));
    for (std::size_t i = 0; i < cells.size() && i < kCellCount; ++i) writer.set(static_cast<int>(i), cells[i]);
    replace_row(static_cast<std::size_t>(*row), writer.make_row());
    emit dataChanged(index(*row, 0), index(*row, kColumnCount - 1));
}

// The tags affect the background of the whole row and UsingRole, so the signal names just those
// two roles and views need not fetch the texts again.
void ProxyTableModel::set_tags(std::string_view iid, std::uint8_t tags) {
    const auto row = row_of(iid);
    if (!row) return;
    rows_[static_cast<std::size_t>(*row)].tags_ = tags;
    emit dataChanged(index(*row, 0), index(*row, kColumnCount - 1), {Qt::BackgroundRole, UsingRole});
}

void ProxyTableModel::clear_using_all() {
    RowWriter writer;
    for (Row& row : rows_) {
        row.tags_ = NoTags;
        // A row this short ends before the Using column, so resetting its tags was enough.
        if (row.cell_count_ <= Using) continue;
        // Rewriting the cells is the costly part; rows with neither flag skip it.
        if (!(row.flags_ & (Row::kUsingText | Row::kNeedsNormalising))) continue;
        // Writing the read values back stores their text forms. The keys
        // are made of text forms too, so the key index stays as it is.
        writer.clear();
        writer.keep_cells(row.cell_count_);
        for (int column = 0; column < row.cell_count_; ++column) {
            // Using is left unset in the cleared writer, and that is what empties it in the
            // rewritten row.
            if (column != Using) writer.set(column, normalised_cell(row.cell(column)));
        }
        Row rewritten = writer.make_row();
        // Only the cell storage and the flags are taken over, so the number, ping and check detail
        // stay. The pending mark is added back by hand, as this path does not go through
        // replace_row().
        row.block_ = std::move(rewritten.block_);
        row.flags_ = static_cast<std::uint8_t>(rewritten.flags_ | (row.flags_ & Row::kPending));
    }
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(row_count() - 1, kColumnCount - 1));
}

// Expects ascending positions without duplicates; otherwise neighbours would not be joined and the
// combined range below could miss rows.
void ProxyTableModel::rows_changed(const std::vector<int>& rows) {
    if (rows.empty()) return;
    std::vector<std::pair<int, int>> runs;
    for (const int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row) {
            runs.back().second = row;
        } else {
            runs.emplace_back(row, row);
        }
    }
    // Rows 0, 2, 4 and so on up to 16 make nine runs, so one range 0 to 16 is announced. It also
    // covers the unchanged rows between, which costs a repaint but leaves nothing stale.
    if (runs.size() > kMaxChangeSignals) runs = {{runs.front().first, runs.back().second}};
    for (const auto& [first, last] : runs) emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

// Marks rows whose check is under way. The stored verdict is not touched: data() shows the pending
// text over it until the mark goes.
void ProxyTableModel::set_check_pending(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int row) { return row < 0 || row >= row_count(); }),
               rows.end());
    for (const int row : rows) rows_[static_cast<std::size_t>(row)].flags_ |= Row::kPending;
    rows_changed(rows);
}

// Walks the table from the top, so the collected positions are already in the order rows_changed()
// needs.
void ProxyTableModel::clear_check_pending() {
    std::vector<int> cleared;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if ((rows_[row].flags_ & Row::kPending) == 0) continue;
        rows_[row].flags_ &= static_cast<std::uint8_t>(~Row::kPending);
        cleared.push_back(static_cast<int>(row));
    }
    rows_changed(cleared);
}

// Results name rows by number rather than position, so rows added or removed while a check ran do
// not send a verdict to the wrong proxy.
void ProxyTableModel::apply_check_results(std::span<const CheckResult> results) {
    std::vector<int> changed;
    changed.reserve(results.size());
    RowWriter writer;
    for (const CheckResult& result : results) {
        const auto found = row_of_id(result.row_id);
        // The row was removed in the meantime; its result is dropped.
        if (!found) continue;
        const auto at = static_cast<std::size_t>(*found);
        changed.push_back(*found);
        rows_[at].flags_ &= static_cast<std::uint8_t>(~Row::kPending);

        if (result.outcome == CheckOutcome::Failed) {
            // As a failed single Check: the verdict shown stays, the reason
            // is told.
            Row& row = rows_[at];
            if (!row.detail_) row.detail_ = std::make_unique<RowCheckDetail>();
            // Only the reason is replaced; the ping and exit IP of the earlier check stay beside
            // the verdict they belong to.
            row.detail_->error = result.error;
            continue;
        }
        const std::string_view live = result.outcome == CheckOutcome::Live ? kLiveText : kDeadText;
        // What _update_row writes: eleven cells in their text form.
        const Row& old = rows_[at];
        // A row that already has all its cells in text form and shows this verdict skips the
        // rewrite, and with it the work on the key index.
        if (old.cell_count_ != kCellCount || (old.flags_ & Row::kNeedsNormalising) != 0 ||
            old.cell(Live) != live) {
            writer.clear();
            for (int column = 0; column < kCellCount; ++column) {
                writer.set(column, column == Live ? std::string(live) : normalised_cell(old.cell(column)));
            }
            replace_row(at, writer.make_row());
        }
        Row& row = rows_[at];
        // The Ping of a live proxy alone: a dead one's time is the
        // service's answer, not the proxy's.
        row.ping_ms_ = Row::kNoPing;
        if (result.outcome == CheckOutcome::Live && result.latency_ms) {
            // Fits a 64-bit time into the 32-bit field: -5 becomes 0, and 3000000000 becomes
            // 2147483647.
            row.ping_ms_ = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(*result.latency_ms, 0, std::numeric_limits<std::int32_t>::max()));
        }
        // A row with nothing to tell holds no detail object, which is why data() tests the pointer
        // before reading it.
        if (result.exit_ip.empty() && result.error.empty()) {
            row.detail_.reset();
        } else {
            row.detail_ = std::make_unique<RowCheckDetail>(RowCheckDetail{result.exit_ip, result.error});
        }
    }
    // Results come in any order and two may concern the same row, while rows_changed() needs a
    // sorted list without repeats.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    rows_changed(changed);
}

bool ProxyTableModel::holds_key(std::string_view address, std::int64_t port) const {
    return keys_.holds(rows_, address, port);
}

// --- QAbstractTableModel

int ProxyTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : row_count(); }

int ProxyTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ProxyTableModel::data(const QModelIndex& index, int role) const {
    // Past this check the row and column are within the table, so the lookups below need no bounds
    // tests of their own.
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
        case Ping: return row.ping_ms_ == Row::kNoPing ? QString() : QString::number(row.ping_ms_);
        case ExitIp: return row.detail_ ? to_qstring(row.detail_->exit_ip) : QString();
        default: return to_qstring(row.cell(column));
        }
    case Qt::ToolTipRole:
        if (column == Live && row.detail_ && !row.detail_->error.empty()) return to_qstring(row.detail_->error);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(kProxyColumns[static_cast<std::size_t>(column)].alignment);
    case Qt::BackgroundRole:
        if (row.tags_ & TagUsing) return current_ui_colours().using_background;
        return {};
    case Qt::ForegroundRole:
        // While a check is pending the cell shows the placeholder, so the colour of the old
        // verdict is held back too.
        if (column == Live && !row.check_pending()) {
            const std::string_view verdict = row.cell(column);
            if (verdict == "Live") return current_ui_colours().live;
            if (verdict == "Die") return current_ui_colours().die;
        }
        return {};
    case UsingRole: return (row.tags_ & TagUsing) != 0;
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
