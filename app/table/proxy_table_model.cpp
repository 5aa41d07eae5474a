#include "app/table/proxy_table_model.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <QColor>

#include "app/pasted_list.h"
#include "app/qt_text.h"
#include "common/text.h"

namespace korvane_pc {

namespace {

constexpr char kIdPrefix = 'I';
const QColor kUsingBackground(0xd0, 0xeb, 0xff);
const QString kMaskedPassword = QStringLiteral("****");

// Row flags.
constexpr std::uint8_t kNeedsNormalising = 1;  // some cell is not in its text form (080)
constexpr std::uint8_t kUsingText = 2;         // the `using` cell is not empty

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string normalised_cell(std::string_view text) {
    if (const auto number = korvane::read_whole_number(text)) return std::to_string(*number);
    return std::string(text);
}

bool is_normalised(std::string_view text) {
    if (text.empty()) return true;
    // Plain decimal is its own text form, in range or not (out of range it
    // reads as no number): "0", or digits without a leading zero after an
    // optional "-", "-0" apart.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit) &&
        (digits.front() != '0' || (digits.size() == 1 && digits.size() == text.size()))) {
        return true;
    }
    // Most other cells cannot read as a number: one ASCII character that is
    // no digit, sign or blank settles it (non-ASCII bytes may belong to a
    // Unicode blank, so they do not).
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!is_digit(c) && byte != '+' && byte != '-' && byte > 0x20 && byte < 0x80) return true;
    }
    const auto number = korvane::read_whole_number(text);
    return !number || std::to_string(*number) == text;
}

std::string_view ProxyTableModel::Row::cell(int column) const {
    if (column < 0 || column >= cell_count_) return {};
    const std::uint32_t begin = column == 0 ? 0 : block_[static_cast<std::size_t>(column) - 1];
    const char* texts = reinterpret_cast<const char*>(block_.get() + cell_count_);
    return {texts + begin, block_[static_cast<std::size_t>(column)] - begin};
}

void ProxyTableModel::RowWriter::set(int column, std::string_view text) {
    if (column < 0 || column >= kCellCount) return;
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - texts_.size())
        throw std::length_error("table row too long");
    spans_[static_cast<std::size_t>(column)] = {static_cast<std::uint32_t>(texts_.size()),
                                                static_cast<std::uint32_t>(text.size())};
    texts_.append(text);
}

void ProxyTableModel::RowWriter::keep_cells(int count) { cell_count_ = std::clamp(count, 0, kCellCount); }

void ProxyTableModel::RowWriter::clear() {
    texts_.clear();
    spans_.fill({0, 0});
    cell_count_ = kCellCount;
}

ProxyTableModel::Row ProxyTableModel::RowWriter::make_row() const {
    Row row;
    row.cell_count_ = static_cast<std::uint8_t>(cell_count_);
    if (cell_count_ == 0) return row;
    const auto cells = static_cast<std::size_t>(cell_count_);
    std::size_t total = 0;
    for (std::size_t c = 0; c < cells; ++c) total += spans_[c].second;
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("table row too long");
    row.block_ = std::make_unique_for_overwrite<std::uint32_t[]>(cells + (total + 3) / 4);
    char* texts = reinterpret_cast<char*>(row.block_.get() + cells);
    std::uint32_t end = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        const auto [offset, length] = spans_[c];
        char* cell = texts + end;
        if (length != 0) std::memcpy(cell, texts_.data() + offset, length);
        end += length;
        row.block_[c] = end;
        if (!is_normalised({cell, length})) row.flags_ |= kNeedsNormalising;
        if (c == Using && length != 0) row.flags_ |= kUsingText;
    }
    return row;
}

ProxyTableModel::ProxyTableModel(QObject* parent) : QAbstractTableModel(parent) {}

std::string ProxyTableModel::iid_at(int row) const {
    return kIdPrefix + std::to_string(first_id_ + static_cast<std::uint64_t>(row));
}

std::optional<int> ProxyTableModel::row_of(std::string_view iid) const {
    if (iid.size() < 2 || iid.front() != kIdPrefix) return std::nullopt;
    std::uint64_t number = 0;
    const auto* begin = iid.data() + 1;
    const auto* end = iid.data() + iid.size();
    const auto [last, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || last != end || number < first_id_) return std::nullopt;
    const std::uint64_t row = number - first_id_;
    if (row >= rows_.size()) return std::nullopt;
    return static_cast<int>(row);
}

void ProxyTableModel::append_rows(RowBuffer&& rows) {
    std::vector<Row>& built = rows.rows_;
    if (built.empty()) return;
    if (built.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - rows_.size())
        throw std::length_error("too many table rows");
    const std::size_t first = rows_.size();
    const std::size_t needed = first + built.size();
    // Room is made before the table announces anything, and at least
    // doubles, so that the rows already there move only now and then.
    if (needed > rows_.capacity()) rows_.reserve(std::max(needed, 2 * rows_.capacity()));
    if (keys_indexed_) reserve_keys(built.size());
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(needed) - 1);
    for (Row& row : built) rows_.push_back(std::move(row));
    if (keys_indexed_) {
        for (std::size_t row = first; row < needed; ++row) index_row(row);
    }
    built.clear();
    endInsertRows();
}

std::string ProxyTableModel::insert_row(const Cells& cells) {
    append_rows(1, [&cells](std::size_t, RowWriter& row) {
        row.keep_cells(static_cast<int>(std::min<std::size_t>(cells.size(), kCellCount)));
        for (std::size_t i = 0; i < cells.size() && i < kCellCount; ++i) row.set(static_cast<int>(i), cells[i]);
    });
    return iid_at(row_count() - 1);
}

void ProxyTableModel::replace_row(std::size_t row, Row&& replacement) {
    if (keys_indexed_) {
        reserve_keys(1);
        unindex_row(row);
    }
    replacement.tags_ = rows_[row].tags_;
    rows_[row] = std::move(replacement);
    if (keys_indexed_) index_row(row);
}

void ProxyTableModel::remove_all_rows() {
    beginResetModel();
    first_id_ += rows_.size();
    rows_.clear();
    rows_.shrink_to_fit();
    key_slots_.clear();
    key_slots_.shrink_to_fit();
    indexed_rows_ = 0;
    keys_indexed_ = false;
    endResetModel();
}

std::optional<ProxyTableModel::Cells> ProxyTableModel::read_cells(std::string_view iid) const {
    const auto row = row_of(iid);
    if (!row) return std::nullopt;
    const Row& r = rows_[static_cast<std::size_t>(*row)];
    Cells cells;
    cells.reserve(static_cast<std::size_t>(r.cell_count()));
    for (int column = 0; column < r.cell_count(); ++column) cells.emplace_back(r.cell(column));
    return cells;
}

void ProxyTableModel::write_cells(std::string_view iid, const Cells& cells) {
    const auto row = row_of(iid);
    if (!row) return;
    RowWriter writer;
    writer.keep_cells(static_cast<int>(std::min<std::size_t>(cells.size(), kCellCount)));
    for (std::size_t i = 0; i < cells.size() && i < kCellCount; ++i) writer.set(static_cast<int>(i), cells[i]);
    replace_row(static_cast<std::size_t>(*row), writer.make_row());
    emit dataChanged(index(*row, 0), index(*row, kCellCount - 1));
}

void ProxyTableModel::set_tags(std::string_view iid, std::uint8_t tags) {
    const auto row = row_of(iid);
    if (!row) return;
    rows_[static_cast<std::size_t>(*row)].tags_ = tags;
    emit dataChanged(index(*row, 0), index(*row, kCellCount - 1), {Qt::BackgroundRole, UsingRole});
}

void ProxyTableModel::clear_using_all() {
    RowWriter writer;
    for (Row& row : rows_) {
        row.tags_ = NoTags;
        if (row.cell_count_ <= Using) continue;
        if (!(row.flags_ & (kUsingText | kNeedsNormalising))) continue;
        // Writing the read values back stores their text forms. The keys
        // are made of text forms too, so the key index stays as it is.
        writer.clear();
        writer.keep_cells(row.cell_count_);
        for (int column = 0; column < row.cell_count_; ++column) {
            if (column != Using) writer.set(column, normalised_cell(row.cell(column)));
        }
        Row rewritten = writer.make_row();
        row.block_ = std::move(rewritten.block_);
        row.flags_ = rewritten.flags_;
    }
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(row_count() - 1, kCellCount - 1));
}

// --- The key index.

std::optional<std::uint64_t> ProxyTableModel::row_key_hash(std::size_t row) const {
    const Row& r = rows_[row];
    if (r.cell_count_ <= Port) return std::nullopt;
    // A port cell that does not read as a number has a key that no pasted
    // line, whose port always does, can match.
    const auto port = korvane::read_whole_number(r.cell(Port));
    if (!port) return std::nullopt;
    const std::string_view ip = r.cell(Ip);
    if (is_normalised(ip)) return proxy_key_hash({ip, *port});
    const std::string text = normalised_cell(ip);
    return proxy_key_hash({text, *port});
}

bool ProxyTableModel::row_has_key(std::size_t row, std::string_view address, std::int64_t port) const {
    const Row& r = rows_[row];
    if (r.cell_count_ <= Port || korvane::read_whole_number(r.cell(Port)) != port) return false;
    const std::string_view ip = r.cell(Ip);
    return is_normalised(ip) ? ip == address : normalised_cell(ip) == address;
}

void ProxyTableModel::reserve_keys(std::size_t more) const {
    // At most half full, so that probe runs stay short.
    const std::size_t wanted = 2 * (indexed_rows_ + more);
    if (wanted <= key_slots_.size() && !key_slots_.empty()) return;
    std::size_t capacity = 16;
    while (capacity < wanted) capacity *= 2;
    // ("slots" is a word of Qt's.)
    std::vector<KeySlot> grown(capacity);
    const std::size_t mask = capacity - 1;
    for (const KeySlot& entry : key_slots_) {
        if (entry.row_plus_one == 0) continue;
        std::size_t slot = entry.hash & mask;
        while (grown[slot].row_plus_one != 0) slot = (slot + 1) & mask;
        grown[slot] = entry;
    }
    key_slots_ = std::move(grown);
}

void ProxyTableModel::index_row(std::size_t row) const {
    const auto hash = row_key_hash(row);
    if (!hash) return;
    const auto hash32 = static_cast<std::uint32_t>(*hash);
    const std::size_t mask = key_slots_.size() - 1;
    std::size_t slot = hash32 & mask;
    while (key_slots_[slot].row_plus_one != 0) slot = (slot + 1) & mask;
    key_slots_[slot] = {static_cast<std::uint32_t>(row + 1), hash32};
    ++indexed_rows_;
}

void ProxyTableModel::unindex_row(std::size_t row) const {
    const auto hash = row_key_hash(row);
    if (!hash) return;
    const std::size_t mask = key_slots_.size() - 1;
    std::size_t hole = static_cast<std::uint32_t>(*hash) & mask;
    while (key_slots_[hole].row_plus_one != row + 1) {
        if (key_slots_[hole].row_plus_one == 0) return;
        hole = (hole + 1) & mask;
    }
    // Linear probing without markers: the entries after the hole that
    // could sit in it move back, so that no search stops short of them.
    for (std::size_t next = (hole + 1) & mask; key_slots_[next].row_plus_one != 0; next = (next + 1) & mask) {
        const std::size_t home = key_slots_[next].hash & mask;
        const bool home_after_hole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (home_after_hole) continue;
        key_slots_[hole] = key_slots_[next];
        hole = next;
    }
    key_slots_[hole] = {};
    --indexed_rows_;
}

void ProxyTableModel::build_key_index() const {
    key_slots_.clear();
    indexed_rows_ = 0;
    reserve_keys(rows_.size());
    for (std::size_t row = 0; row < rows_.size(); ++row) index_row(row);
    keys_indexed_ = true;
}

bool ProxyTableModel::holds_key(std::string_view address, std::int64_t port) const {
    if (!keys_indexed_) build_key_index();
    const auto hash32 = static_cast<std::uint32_t>(proxy_key_hash({address, port}));
    const std::size_t mask = key_slots_.size() - 1;
    for (std::size_t slot = hash32 & mask; key_slots_[slot].row_plus_one != 0; slot = (slot + 1) & mask) {
        const KeySlot& entry = key_slots_[slot];
        if (entry.hash == hash32 && row_has_key(entry.row_plus_one - 1, address, port)) return true;
    }
    return false;
}

// --- QAbstractTableModel

int ProxyTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : row_count(); }

int ProxyTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCellCount; }

QVariant ProxyTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        const std::string_view cell = row.cell(column);
        // The password stays in the cell for the row actions; the screen
        // never shows it.
        if (column == Pwd) return cell.empty() ? QString() : kMaskedPassword;
        return to_qstring(cell);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(kProxyColumns[static_cast<std::size_t>(column)].alignment);
    case Qt::BackgroundRole:
        if (row.tags_ & TagUsing) return kUsingBackground;
        return {};
    case UsingRole: return (row.tags_ & TagUsing) != 0;
    default: return {};
    }
}

QVariant ProxyTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kCellCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const ProxyColumn& column = kProxyColumns[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return to_qstring(column.heading);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.alignment);
    return {};
}

}  // namespace korvane_pc
