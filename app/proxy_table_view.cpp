/*
 * Works out the size the view asks a layout for from its headers and frame alone, so the number of
 * rows in the model plays no part.
 */
#include "app/proxy_table_view.h"

#include <QHeaderView>

namespace korvane_pc {

ProxyTableView::ProxyTableView(QWidget* parent) : QTableView(parent) {}

QSize ProxyTableView::sizeHint() const {
    const int frame = 2 * frameWidth();
    const int width = horizontalHeader()->length() + frame;
    const int rows = kRowsAskedFor * verticalHeader()->defaultSectionSize();
    const int height = horizontalHeader()->sizeHint().height() + rows + frame;
    return {width, height};
}

}  // namespace korvane_pc
