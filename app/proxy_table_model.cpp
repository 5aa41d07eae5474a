/*
 * Holds the proxy rows in a vector and presents them to Qt views. An identifier is the prefix
 * followed by first_id_ plus the row's position, so iid_at and row_of convert by arithmetic alone;
 * this works because rows are appended at the end or removed all at once. New rows pass through
 * make_row, which notes whether a cell still differs from its normalised form, and clear_using_all
 * uses that note to skip rows with nothing to rewrite. Code that changes rows_ must also send the
 * matching Qt signal, or views go stale.
 */
#include "app/proxy_table_model.h"

#include <charconv>

#include <QColor>

#include "app/qt_text.h"
#include "common/text.h"

namespace korvane_pc {

namespace {

constexpr char kIdPrefix = 'I';
const QColor kUsingBackground(0xd0, 0xeb, 0xff);
const QString kMaskedPassword = QStringLiteral("****");

// True when normalised_cell would give the text back unchanged.
bool is_normalised(std::string_view text) {
    // Most cells cannot read as a number: one ASCII character that is no
    // digit, sign or blank settles it without reading (non-ASCII bytes may
    // belong to a Unicode blank, so they do not).
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!(byte >= '0' && byte <= '9') && byte != '+' && byte != '-' && byte > 0x20 && byte < 0x80) return true;
    }
    const auto number = korvane::read_whole_number(text);
    // "080" reads as 80 and differs from "80", so it is not normalised; text that is no number
    // counts as normalised.
    return !number || std::to_string(*number) == text;
}

}  // namespace

std::string normalised_cell(std::string_view text) {
    if (const auto number = korvane::read_whole_number(text)) return std::to_string(*number);
    return std::string(text);
}

ProxyTableModel::ProxyTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// The order must follow the column indexes, because headerData picks a heading by its section
// number.
const std::array<const char*, ProxyTableModel::kCellCount>& ProxyTableModel::headings() {
    static const std::array<const char*, kCellCount> names = {
        "Order ID", "IP", "Port", "Proto", "Type", "User", "Pass", "Using", "Live", "Rotate", "Actions"};
    return names;
}

// Cells past the eleventh are dropped. cell_count records how many were given, which lets readers
// tell a missing cell from an empty one.
ProxyTableModel::Row ProxyTableModel::make_row(const Cells& cells) {
    Row row;
    row.cell_count = static_cast<std::uint8_t>(std::min<std::size_t>(cells.size(), kCellCount));
    for (std::size_t i = 0; i < row.cell_count; ++i) {
        row.cells[i] = cells[i];
        // Once one cell has set the flag, the others are not tested.
        if (!row.needs_normalising && !is_normalised(row.cells[i])) row.needs_normalising = true;
    }
    return row;
}

bool ProxyTableModel::needs_normalising(const FullRow& cells) {
    for (const std::string& cell : cells) {
        if (!is_normalised(cell)) return true;
    }
    return false;
}

ProxyTableModel::Row ProxyTableModel::make_row(FullRow&& cells) {
    Row row;
    row.cells = std::move(cells);
    row.cell_count = kCellCount;
    // Reads row.cells because the parameter has been moved from by now.
    row.needs_normalising = needs_normalising(row.cells);
    return row;
}

std::string ProxyTableModel::iid_at(int row) const {
    return kIdPrefix + std::to_string(first_id_ + static_cast<std::uint64_t>(row));
}

std::optional<int> ProxyTableModel::row_of(std::string_view iid) const {
    if (iid.size() < 2 || iid.front() != kIdPrefix) return std::nullopt;
    std::uint64_t number = 0;
    const auto* begin = iid.data() + 1;
    const auto* end = iid.data() + iid.size();
    const auto [last, error] = std::from_chars(begin, end, number);
    // Rejects trailing characters ("I12x"), numbers too large for 64 bits and identifiers of rows
    // removed earlier, which lie below first_id_. The last test also keeps the subtraction below
    // from wrapping.
    if (error != std::errc() || last != end || number < first_id_) return std::nullopt;
    const std::uint64_t row = number - first_id_;
    // With first_id_ at 101 and three rows, "I102" is row 1 and "I104" is past the end.
    if (row >= rows_.size()) return std::nullopt;
    return static_cast<int>(row);
}

std::string ProxyTableModel::insert_row(const Cells& cells) {
    const int row = row_count();
    // Qt needs the begin call before the rows change and the end call after. The old row count is
    // the new row's position.
    beginInsertRows({}, row, row);
    rows_.push_back(make_row(cells));
    endInsertRows();
    return iid_at(row);
}

void ProxyTableModel::append_rows(std::vector<Cells> rows) {
    // An empty batch would give beginInsertRows a last row before the first, so it ends here
    // without a signal.
    if (rows.empty()) return;
    const int first = row_count();
    // The last position is inclusive: three rows added to five are rows 5 to 7. One signal pair
    // covers the whole batch.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    for (const Cells& cells : rows) rows_.push_back(make_row(cells));
    endInsertRows();
}

void ProxyTableModel::append_full_rows(std::vector<FullRow> rows) {
    if (rows.empty()) return;
    const int first = row_count();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    // Moves the texts out of the batch, where append_rows copies them.
    for (FullRow& cells : rows) rows_.push_back(make_row(std::move(cells)));
    endInsertRows();
}

void ProxyTableModel::remove_all_rows() {
    beginResetModel();
    // Must come before clear(), while the size is still known. With first_id_ at 1 and three rows,
    // the next row becomes number 4, so an old identifier cannot name a new row.
    first_id_ += rows_.size();
    rows_.clear();
    // clear() keeps the memory; this asks for it to be given back.
    rows_.shrink_to_fit();
    endResetModel();
}

std::vector<std::string> ProxyTableModel::row_ids() const {
    std::vector<std::string> ids;
    ids.reserve(rows_.size());
    for (int row = 0; row < row_count(); ++row) ids.push_back(iid_at(row));
    return ids;
}

std::optional<ProxyTableModel::Cells> ProxyTableModel::read_cells(std::string_view iid) const {
    const auto row = row_of(iid);
    if (!row) return std::nullopt;
    const Row& r = rows_[static_cast<std::size_t>(*row)];
    // Holds just the cells the row has, so callers may get fewer than eleven.
    return Cells(r.cells.begin(), r.cells.begin() + r.cell_count);
}

void ProxyTableModel::write_cells(std::string_view iid, const Cells& cells) {
    const auto row = row_of(iid);
    if (!row) return;
    Row& r = rows_[static_cast<std::size_t>(*row)];
    // The assignment below replaces the whole row, tags included, so they are saved first and put
    // back.
    const std::uint8_t tags = r.tags;
    r = make_row(cells);
    r.tags = tags;
    emit dataChanged(index(*row, 0), index(*row, kCellCount - 1));
}

void ProxyTableModel::set_tags(std::string_view iid, std::uint8_t tags) {
    const auto row = row_of(iid);
    if (!row) return;
    rows_[static_cast<std::size_t>(*row)].tags = tags;
    // Names the two roles that depend on the tags, so views need not fetch the texts again.
    emit dataChanged(index(*row, 0), index(*row, kCellCount - 1), {Qt::BackgroundRole, UsingRole});
}

std::uint8_t ProxyTableModel::tags(std::string_view iid) const {
    const auto row = row_of(iid);
    return row ? rows_[static_cast<std::size_t>(*row)].tags : std::uint8_t{NoTags};
}

void ProxyTableModel::clear_using_all() {
    for (Row& row : rows_) {
        row.tags = NoTags;
        // A row too short to have a Using cell loses its tags but is otherwise left alone, its
        // normalising flag included.
        if (row.cell_count <= Using) continue;
        row.cells[Using].clear();
        // Writing the read values back stores their text forms.
        if (row.needs_normalising) {
            for (std::size_t i = 0; i < row.cell_count; ++i) row.cells[i] = normalised_cell(row.cells[i]);
            row.needs_normalising = false;
        }
    }
    // An empty table has no valid index to signal with.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(row_count() - 1, kCellCount - 1));
}

int ProxyTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : row_count();
}

int ProxyTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kCellCount;
}

QVariant ProxyTableModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid, out-of-range and other models' indexes before rows_ is accessed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        // A cell missing from a short row shows as empty.
        if (column >= row.cell_count) return QString();
        const std::string& cell = row.cells[static_cast<std::size_t>(column)];
        // The password stays in the cell for the row actions; the screen
        // never shows it.
        if (column == Pwd) return cell.empty() ? QString() : kMaskedPassword;
        return to_qstring(cell);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::BackgroundRole:
        // The column is not looked at, so the whole row is tinted.
        if (row.tags & TagUsing) return kUsingBackground;
        return {};
    case UsingRole:
        return (row.tags & TagUsing) != 0;
    default:
        return {};
    }
}

QVariant ProxyTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kCellCount) {
        // Row headers and sections out of range are left to the base class, which numbers rows
        // from 1.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) return QString::fromUtf8(headings()[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

}  // namespace korvane_pc
