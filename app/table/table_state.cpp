// The table's columns and sort order in korvane_pc.ini: set there as they
// change, read back at start. Whatever the file holds that is not one of
// the table's columns or not a sane width is passed over.
#include <optional>

#include <QHeaderView>
#include <QStringList>
#include <QTableView>

#include "app/qt_text.h"
#include "app/table/proxy_table.h"
#include "table/proxy_table_view.h"

namespace korvane_pc {

namespace {

const QString kDescending = QStringLiteral("descending");
const QString kAscending = QStringLiteral("ascending");

std::optional<int> column_named(const QString& key) { return column_of_key(to_utf8(key)); }

QString column_key(int column) { return to_qstring(kColumnKeys[static_cast<std::size_t>(column)]); }

}  // namespace

void ProxyTable::restore_state() {
    const WindowSettings& settings = window_.settings;
    ProxyTableView::ColumnLayout layout;
    layout.hidden.assign(ProxyTableModel::kColumnCount, false);
    layout.widths.assign(ProxyTableModel::kColumnCount, 0);
    for (const QString& key : settings.texts(setting::kTableColumns)) {
        if (const auto column = column_named(key.trimmed())) layout.order.push_back(*column);
    }
    for (const QString& key : settings.texts(setting::kTableHiddenColumns)) {
        if (const auto column = column_named(key.trimmed()))
            layout.hidden[static_cast<std::size_t>(*column)] = true;
    }
    // "ip:160" and so on.
    for (const QString& entry : settings.texts(setting::kTableColumnWidths)) {
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        const auto column = column_named(entry.left(colon).trimmed());
        bool number = false;
        const int width = entry.mid(colon + 1).trimmed().toInt(&number);
        if (colon > 0 && column && number) layout.widths[static_cast<std::size_t>(*column)] = width;
    }
    view_->apply_column_layout(layout);

    const auto sort_column = column_named(settings.text(setting::kTableSortColumn));
    if (sort_column && ProxySortFilterModel::sortable(*sort_column)) {
        const bool descending = settings.text(setting::kTableSortOrder) == kDescending;
        view_->horizontalHeader()->setSortIndicator(*sort_column,
                                                    descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}

void ProxyTable::save_state() {
    WindowSettings& settings = window_.settings;
    const ProxyTableView::ColumnLayout layout = view_->column_layout();
    QStringList order;
    QStringList hidden;
    QStringList widths;
    for (const int column : layout.order) order << column_key(column);
    for (int column = 0; column < ProxyTableModel::kColumnCount; ++column) {
        const auto at = static_cast<std::size_t>(column);
        if (at < layout.hidden.size() && layout.hidden[at]) hidden << column_key(column);
        if (column != ProxyTableModel::Actions && at < layout.widths.size()) {
            widths << column_key(column) + QLatin1Char(':') + QString::number(layout.widths[at]);
        }
    }
    settings.set(setting::kTableColumns, order);
    settings.set(setting::kTableHiddenColumns, hidden);
    settings.set(setting::kTableColumnWidths, widths);

    const int sorted = sort_model_->sort_column();
    settings.set(setting::kTableSortColumn, sorted >= 0 ? column_key(sorted) : QString());
    settings.set(setting::kTableSortOrder,
                 sort_model_->sort_order() == Qt::DescendingOrder ? kDescending : kAscending);
}

}  // namespace korvane_pc
