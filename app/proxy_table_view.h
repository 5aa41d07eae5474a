#pragma once

#include <QTableView>

namespace korvane_pc {

// The proxy table's view: asks for the height of a fixed number of rows
// below its heading, and for the width of its columns.
class ProxyTableView final : public QTableView {
public:
    static constexpr int kRowsAskedFor = 17;

    explicit ProxyTableView(QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

}  // namespace korvane_pc
