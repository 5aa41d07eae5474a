#include "table/proxy_table_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>

namespace korvane_pc {

ProxyTableView::ProxyTableView(QWidget* parent) : QTableView(parent) {
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int new_width) { on_section_resized(column, new_width); });
}

void ProxyTableView::set_column_plan(ColumnPlan plan) {
    plan_ = std::move(plan);
    QHeaderView* header = horizontalHeader();
    {
        const QScopedValueRollback guard(fitting_, true);
        header->setStretchLastSection(false);
        const int last = static_cast<int>(plan_.preferred.size());
        for (int visual = 0; visual < last; ++visual) {
            header->resizeSection(header->logicalIndex(visual), plan_.preferred[static_cast<std::size_t>(visual)]);
        }
        header->resizeSection(header->logicalIndex(last), plan_.last_wanted);
        // The last column always takes what the others leave; its own right
        // border is not dragged.
        header->setSectionResizeMode(header->logicalIndex(last), QHeaderView::Fixed);
    }
    updateGeometry();
    if (isVisible()) fit_columns();
}

QSize ProxyTableView::sizeHint() const {
    const int frame = 2 * frameWidth();
    const int width = horizontalHeader()->length() + frame;
    const int rows = kRowsAskedFor * verticalHeader()->defaultSectionSize();
    const int height = horizontalHeader()->sizeHint().height() + rows + frame;
    return {width, height};
}

QSize ProxyTableView::minimumSizeHint() const {
    QSize size = QTableView::minimumSizeHint();
    if (!plan_.preferred.empty()) size.setWidth(narrowest_fit(plan_) + 2 * frameWidth());
    return size;
}

void ProxyTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fit_columns();
}

void ProxyTableView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        emit copy_requested();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ProxyTableView::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex index;
    QPoint global_pos = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        index = indexAt(event->pos());
    } else {
        // From the keyboard: the current row, with the menu on it.
        index = currentIndex();
        if (index.isValid()) global_pos = viewport()->mapToGlobal(visualRect(index).center());
    }
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    event->accept();
    emit row_menu_requested(index.row(), global_pos);
}

void ProxyTableView::fit_columns(std::optional<std::size_t> pinned) {
    if (plan_.preferred.empty()) return;
    const std::vector<int> widths = fit_column_widths(plan_, viewport()->width(), pinned);
    const QScopedValueRollback guard(fitting_, true);
    QHeaderView* header = horizontalHeader();
    for (std::size_t visual = 0; visual < widths.size(); ++visual) {
        const int logical = header->logicalIndex(static_cast<int>(visual));
        if (header->sectionSize(logical) != widths[visual]) header->resizeSection(logical, widths[visual]);
    }
}

void ProxyTableView::on_section_resized(int column, int new_width) {
    if (fitting_) return;
    const auto index = static_cast<std::size_t>(horizontalHeader()->visualIndex(column));
    if (index < plan_.preferred.size()) {
        // A border the user dragged: that width is what the column wants from
        // now on, as far as the others can give way.
        plan_.preferred[index] = new_width;
        fit_columns(index);
        plan_.preferred[index] = horizontalHeader()->sectionSize(column);
        updateGeometry();
    } else {
        fit_columns();
    }
}

}  // namespace korvane_pc
