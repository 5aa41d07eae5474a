// The table's columns and sort order in korvane_pc.ini: set there as they
// change, read back at start. Whatever the file holds that is not one of
// the table's columns or not a sane width is passed over.
#include <optional>

#include <QHeaderView>
#include <QStringList>
#include <QTableView>

#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "table/proxy_table_view.h"

namespace korvane_pc {

namespace {

const QString kColumnsKey = QStringLiteral("table/columns");
const QString kHiddenKey = QStringLiteral("table/hidden_columns");
const QString kWidthsKey = QStringLiteral("table/column_widths");
const QString kSortColumnKey = QStringLiteral("table/sort_column");
const QString kSortOrderKey = QStringLiteral("table/sort_order");
const QString kDescending = QStringLiteral("descending");
const QString kAscending = QStringLiteral("ascending");

std::optional<int> column_named(const QString& key) { return column_of_key(to_utf8(key)); }

QString column_key(int column) { return to_qstring(kColumnKeys[static_cast<std::size_t>(column)]); }

}  // namespace

void KorvanePCApp::_restore_table_state() {
    ProxyTableView::ColumnLayout layout;
    layout.hidden.assign(ProxyTableModel::kColumnCount, false);
    layout.widths.assign(ProxyTableModel::kColumnCount, 0);
    for (const QString& key : window_settings->value(kColumnsKey).toStringList()) {
        if (const auto column = column_named(key.trimmed())) layout.order.push_back(*column);
    }
    for (const QString& key : window_settings->value(kHiddenKey).toStringList()) {
        if (const auto column = column_named(key.trimmed()))
            layout.hidden[static_cast<std::size_t>(*column)] = true;
    }
    // "ip:160" and so on.
    for (const QString& entry : window_settings->value(kWidthsKey).toStringList()) {
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        const auto column = column_named(entry.left(colon).trimmed());
        bool number = false;
        const int width = entry.mid(colon + 1).trimmed().toInt(&number);
        if (colon > 0 && column && number) layout.widths[static_cast<std::size_t>(*column)] = width;
    }
    static_cast<ProxyTableView*>(tree)->apply_column_layout(layout);

    const auto sort_column = column_named(window_settings->value(kSortColumnKey).toString());
    if (sort_column && ProxySortFilterModel::sortable(*sort_column)) {
        const bool descending = window_settings->value(kSortOrderKey).toString() == kDescending;
        tree->horizontalHeader()->setSortIndicator(*sort_column,
                                                   descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}

void KorvanePCApp::_save_table_state() {
    const ProxyTableView::ColumnLayout layout = static_cast<ProxyTableView*>(tree)->column_layout();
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
    window_settings->set_value(kColumnsKey, order);
    window_settings->set_value(kHiddenKey, hidden);
    window_settings->set_value(kWidthsKey, widths);

    const int sorted = sort_model->sort_column();
    window_settings->set_value(kSortColumnKey, sorted >= 0 ? column_key(sorted) : QString());
    window_settings->set_value(kSortOrderKey,
                               sort_model->sort_order() == Qt::DescendingOrder ? kDescending : kAscending);
}

}  // namespace korvane_pc
