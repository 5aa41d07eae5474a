#pragma once

#include <cstddef>
#include <optional>

#include <QPoint>
#include <QTableView>

#include "app/table/column_fit.h"

namespace korvane_pc {

// The proxy table's view: asks for the height of a fixed number of rows
// below its heading, shares its width among the columns so that the last
// one stays on screen, and hands Ctrl+C and context menus on rows to the
// window.
class ProxyTableView final : public QTableView {
    Q_OBJECT

public:
    static constexpr int kRowsAskedFor = 17;

    explicit ProxyTableView(QWidget* parent = nullptr);

    // Sets the columns to the plan's preferred widths (the last one to
    // `last_wanted`) and from then on shares the width by it whenever the
    // table is resized or a column border is dragged.
    void set_column_plan(ColumnPlan plan);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Ctrl+C, or the platform's copy key.
    void copy_requested();
    // A context menu asked for on a row, by mouse or keyboard.
    void row_menu_requested(int row, QPoint global_pos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void fit_columns(std::optional<std::size_t> pinned = {});
    void on_section_resized(int column, int new_width);

    ColumnPlan plan_;
    bool fitting_ = false;
};

}  // namespace korvane_pc
