#include "rows/proxy_rows.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <stdexcept>

#include "rows/cell_texts.h"

namespace korvane_pc {

namespace {

constexpr char kIdPrefix = 'I';

}  // namespace

std::vector<RowRun> row_runs(const std::vector<int>& sorted_rows) {
    std::vector<RowRun> runs;
    for (const int row : sorted_rows) {
        if (!runs.empty() && runs.back().last + 1 == row) {
            runs.back().last = row;
        } else {
            runs.push_back({row, row});
        }
    }
    return runs;
}

std::string ProxyRows::iid_at(std::size_t row) const { return kIdPrefix + std::to_string(rows_[row].id_); }

std::optional<std::size_t> ProxyRows::row_of(std::string_view iid) const {
    if (iid.size() < 2 || iid.front() != kIdPrefix) return std::nullopt;
    std::uint64_t number = 0;
    const auto* begin = iid.data() + 1;
    const auto* end = iid.data() + iid.size();
    const auto [last, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || last != end) return std::nullopt;
    return row_of_id(number);
}

std::optional<std::size_t> ProxyRows::row_of_id(std::uint64_t id) const {
    const auto found =
        std::lower_bound(rows_.begin(), rows_.end(), id,
                         [](const ProxyRow& row, std::uint64_t wanted) { return row.id_ < wanted; });
    if (found == rows_.end() || found->id_ != id) return std::nullopt;
    return static_cast<std::size_t>(found - rows_.begin());
}

void ProxyRows::make_room(std::size_t count) {
    // Views count rows in int.
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()) - rows_.size())
        throw std::length_error("too many table rows");
    const std::size_t needed = rows_.size() + count;
    if (needed > rows_.capacity()) rows_.reserve(std::max(needed, 2 * rows_.capacity()));
    if (keys_.built()) keys_.reserve(count);
}

bool ProxyRows::append(RowBuffer&& rows) {
    std::vector<ProxyRow>& built = rows.rows_;
    const std::size_t first = rows_.size();
    bool kept = true;
    for (ProxyRow& row : built) {
        const bool keep =
            row.id_ != 0 && row.id_ >= next_id_ && row.id_ < std::numeric_limits<std::uint64_t>::max() / 2;
        if (row.id_ != 0 && !keep) kept = false;
        if (!keep) row.id_ = next_id_;
        next_id_ = row.id_ + 1;
        rows_.push_back(std::move(row));
    }
    if (keys_.built()) keys_.appended(rows_, first);
    built.clear();
    return kept;
}

std::vector<ProxyRow> ProxyRows::take(std::span<const RowRun> runs) {
    std::vector<ProxyRow> taken;
    for (const RowRun& run : runs) {
        for (int row = run.first; row <= run.last; ++row)
            taken.push_back(std::move(rows_[static_cast<std::size_t>(row)]));
    }
    erase(runs);
    return taken;
}

std::size_t ProxyRows::put_back(std::vector<ProxyRow> rows) {
    const auto by_id = [](const ProxyRow& a, const ProxyRow& b) { return a.id_ < b.id_; };
    std::sort(rows.begin(), rows.end(), by_id);
    std::vector<ProxyRow> merged;
    merged.reserve(rows_.size() + rows.size());
    std::size_t back = 0;
    auto here = rows_.begin();
    for (ProxyRow& row : rows) {
        while (here != rows_.end() && here->id_ < row.id_) merged.push_back(std::move(*here++));
        if ((here != rows_.end() && here->id_ == row.id_) || (!merged.empty() && merged.back().id_ == row.id_))
            continue;
        merged.push_back(std::move(row));
        ++back;
    }
    while (here != rows_.end()) merged.push_back(std::move(*here++));
    rows_ = std::move(merged);
    if (!rows_.empty()) next_id_ = std::max(next_id_, rows_.back().id_ + 1);
    keys_.drop();
    return back;
}

std::vector<ProxyRow> ProxyRows::replace_origin(RowOrigin origin, RowBuffer&& rows) {
    std::vector<ProxyRow> replaced;
    std::vector<ProxyRow> others;
    for (ProxyRow& row : rows_) (row.origin_ == origin ? replaced : others).push_back(std::move(row));
    rows_.clear();
    keys_.drop();
    rows_.reserve(rows.size() + others.size());
    append(std::move(rows));
    for (ProxyRow& row : others) {
        row.id_ = next_id_++;
        rows_.push_back(std::move(row));
    }
    return replaced;
}

void ProxyRows::clear() {
    rows_.clear();
    rows_.shrink_to_fit();
    keys_.drop();
}

std::vector<int> ProxyRows::existing(std::vector<int> rows) const {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int row) { return row < 0 || static_cast<std::size_t>(row) >= size(); }),
               rows.end());
    return rows;
}

void ProxyRows::erase(std::span<const RowRun> runs) {
    if (runs.empty()) return;
    keys_.drop();
    std::size_t kept = static_cast<std::size_t>(runs.front().first);
    std::size_t next_run = 0;
    for (std::size_t row = kept; row < rows_.size(); ++row) {
        while (next_run < runs.size() && static_cast<std::size_t>(runs[next_run].last) < row) ++next_run;
        const bool removed = next_run < runs.size() && static_cast<std::size_t>(runs[next_run].first) <= row;
        if (!removed) rows_[kept++] = std::move(rows_[row]);
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(kept), rows_.end());
}

CellTexts ProxyRows::cells(std::size_t row) const {
    const ProxyRow& r = rows_[row];
    CellTexts cells;
    cells.reserve(static_cast<std::size_t>(r.cell_count()));
    for (int column = 0; column < r.cell_count(); ++column) cells.emplace_back(r.cell(column));
    return cells;
}

void ProxyRows::replace_row(std::size_t row, ProxyRow&& replacement) {
    if (keys_.built()) {
        keys_.reserve(1);
        keys_.unindex(rows_, row);
    }
    ProxyRow& old = rows_[row];
    replacement.tags_ = old.tags_;
    replacement.id_ = old.id_;
    replacement.origin_ = old.origin_;
    replacement.paste_id_ = old.paste_id_;
    replacement.flags_ |= old.flags_ & ProxyRow::kPending;
    // A check's ping and exit IP belong to its verdict on this proxy.
    const bool same_check = old.cell(proxy_column::Ip) == replacement.cell(proxy_column::Ip) &&
                            old.cell(proxy_column::Port) == replacement.cell(proxy_column::Port) &&
                            old.cell(proxy_column::Live) == replacement.cell(proxy_column::Live);
    if (same_check) {
        replacement.ping_ms_ = old.ping_ms_;
        replacement.checked_at_ms_ = old.checked_at_ms_;
        replacement.detail_ = std::move(old.detail_);
        replacement.flags_ |= old.flags_ & ProxyRow::kStale;
    }
    old = std::move(replacement);
    if (keys_.built()) keys_.index(rows_, row);
}

void ProxyRows::write_cells(std::size_t row, const CellTexts& cells) {
    scratch_.clear();
    const std::size_t kept = std::min<std::size_t>(cells.size(), proxy_column::kCellCount);
    scratch_.keep_cells(static_cast<int>(kept));
    for (std::size_t i = 0; i < kept; ++i) scratch_.set(static_cast<int>(i), cells[i]);
    replace_row(row, scratch_.make_row());
}

void ProxyRows::set_tags(std::size_t row, std::uint8_t tags) { rows_[row].tags_ = tags; }

void ProxyRows::clear_using_all() {
    RowWriter& writer = scratch_;
    for (ProxyRow& row : rows_) {
        row.tags_ = ProxyRow::NoTags;
        if (row.cell_count_ <= proxy_column::Using) continue;
        if (!(row.flags_ & (ProxyRow::kUsingText | ProxyRow::kNeedsNormalising))) continue;
        // Writing the read values back stores their text forms. The keys
        // are made of text forms too, so the key index stays as it is.
        writer.clear();
        writer.keep_cells(row.cell_count_);
        for (int column = 0; column < row.cell_count_; ++column) {
            if (column != proxy_column::Using) writer.set(column, normalised_cell(row.cell(column)));
        }
        ProxyRow rewritten = writer.make_row();
        row.block_ = std::move(rewritten.block_);
        row.flags_ = static_cast<std::uint8_t>(rewritten.flags_ | (row.flags_ & ProxyRow::kPending));
    }
}

bool ProxyRows::holds_key(std::string_view address, std::int64_t port) const {
    return keys_.holds(rows_, address, port);
}

void ProxyRows::expect_keys(std::string_view address, std::int64_t port, std::string_view user) const {
    keys_.prefetch(address, port, user);
}

std::optional<std::size_t> ProxyRows::first_with_login(std::string_view address, std::int64_t port,
                                                       std::string_view user) const {
    return keys_.first_with_login(rows_, address, port, user);
}

void ProxyRows::set_check_pending(const std::vector<int>& rows) {
    for (const int row : rows) rows_[static_cast<std::size_t>(row)].flags_ |= ProxyRow::kPending;
}

std::vector<int> ProxyRows::clear_check_pending(bool stale) {
    std::vector<int> cleared;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        ProxyRow& r = rows_[row];
        if ((r.flags_ & ProxyRow::kPending) == 0) continue;
        r.flags_ &= static_cast<std::uint8_t>(~ProxyRow::kPending);
        if (stale && r.checked_at_ms_ != ProxyRow::kNeverChecked) r.flags_ |= ProxyRow::kStale;
        cleared.push_back(static_cast<int>(row));
    }
    return cleared;
}

void ProxyRows::set_checked_at(std::size_t row, std::int64_t checked_at_ms) {
    rows_[row].checked_at_ms_ = checked_at_ms;
    rows_[row].flags_ &= static_cast<std::uint8_t>(~ProxyRow::kStale);
}

void ProxyRows::record_check(std::size_t at, const RowCheck& check) {
    rows_[at].flags_ &= static_cast<std::uint8_t>(~(ProxyRow::kPending | ProxyRow::kStale));
    if (check.outcome == RowCheck::Outcome::Failed) {
        // As a failed single Check: the verdict shown stays, the reason is
        // told.
        ProxyRow& row = rows_[at];
        if (!row.detail_) row.detail_ = std::make_unique<RowCheckDetail>();
        row.detail_->error = std::string(check.error);
        return;
    }
    const bool live = check.outcome == RowCheck::Outcome::Live;
    const std::string_view verdict = live ? kLiveVerdict : kDeadVerdict;
    // What _update_row writes: eleven cells in their text form.
    const ProxyRow& old = rows_[at];
    const bool new_protocol = !check.detected.empty() && old.cell(proxy_column::Protocol) != check.detected;
    if (old.cell_count_ != proxy_column::kCellCount || (old.flags_ & ProxyRow::kNeedsNormalising) != 0 ||
        old.cell(proxy_column::Live) != verdict || new_protocol) {
        scratch_.clear();
        for (int column = 0; column < proxy_column::kCellCount; ++column) {
            if (column == proxy_column::Live) {
                scratch_.set(column, verdict);
            } else if (column == proxy_column::Protocol && new_protocol) {
                scratch_.set(column, check.detected);
            } else {
                scratch_.set(column, normalised_cell(old.cell(column)));
            }
        }
        replace_row(at, scratch_.make_row());
    }
    ProxyRow& row = rows_[at];
    // The Ping of a live proxy alone: a dead one's time is the service's
    // answer, not the proxy's.
    row.ping_ms_ = ProxyRow::kNoPing;
    if (live && check.latency_ms) {
        row.ping_ms_ = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(*check.latency_ms, 0, std::numeric_limits<std::int32_t>::max()));
    }
    row.checked_at_ms_ = check.checked_at_ms;
    RowCheckDetail detail{std::string(check.exit_ip), std::string(check.error),
                          std::string(live ? check.https_way : std::string_view()), std::string(check.detected)};
    if (detail.empty()) {
        row.detail_.reset();
    } else {
        row.detail_ = std::make_unique<RowCheckDetail>(std::move(detail));
    }
}

}  // namespace korvane_pc
