#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QPoint>
#include <QTableView>

#include "app/table/column_fit.h"

namespace korvane_pc {

// The proxy table's view: asks for the height of a fixed number of rows
// below its heading; shares its width among the columns shown so that one
// column stays last, shown and whole; sorts by a click on a heading; lets the
// user move, hide and show the other columns (a right-click on the heading
// row); and hands the keys and context menus of rows to the window.
class ProxyTableView final : public QTableView {
    Q_OBJECT

public:
    static constexpr int kRowsAskedFor = 17;

    // How the columns share the width, by logical column.
    struct ColumnWidths {
        // What each column wants, as set or dragged by the user.
        std::vector<int> preferred;
        // What each gives way down to when the table narrows.
        std::vector<int> minimum;
        // The column that stays last and shown: never narrower than
        // `last_needed`, and `last_wanted` wide while the others can give way.
        int last = 0;
        int last_needed = 0;
        int last_wanted = 0;
        // Where it shows its contents in full (ColumnPlan::last_full).
        std::optional<int> last_full;
        // Columns that give way to nothing while no row shown holds a value
        // in them (what a check or a rotation fills in).
        std::vector<int> none_while_empty;
        // Columns that give way last.
        std::vector<int> kept;
    };
    // Where the columns stand.
    struct ColumnLayout {
        // Logical columns, left to right.
        std::vector<int> order;
        // By logical column.
        std::vector<bool> hidden;
        // Preferred widths by logical column; 0 for "as by default".
        std::vector<int> widths;
    };

    explicit ProxyTableView(QWidget* parent = nullptr);

    // The widths, and the layout that reset_columns() goes back to, which
    // is applied now.
    void set_columns(ColumnWidths widths, ColumnLayout defaults);
    ColumnLayout column_layout() const;
    // Applies a layout, kept from an earlier run for instance: what it lacks
    // or holds out of range stays as by default, and the last column stays
    // last and shown.
    void apply_column_layout(const ColumnLayout& layout);
    void reset_columns();
    void set_column_shown(int column, bool shown);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Ctrl+C, or the platform's copy key.
    void copy_requested();
    // The Delete key.
    void remove_requested();
    // Enter on the current row (a row of the view's model).
    void use_requested(int row);
    // A context menu asked for on a row (of the view's model), by mouse or
    // keyboard.
    void row_menu_requested(int row, QPoint global_pos);
    // The user moved, hid, showed or resized a column.
    void columns_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The plan for the columns shown but the last; `shown` gets their
    // logical indexes, left to right.
    ColumnPlan plan(std::vector<int>& shown) const;
    void fit_columns(std::optional<int> pinned = {});
    // Hidden by the user's choice, not for want of room.
    bool hidden_by_user(int column) const;
    void on_section_resized(int column, int new_width);
    void on_section_moved();
    void keep_last_column_last();
    void show_column_menu(QPoint pos);
    // Follows which of none_while_empty hold nothing, over rows
    // [first, last] when only those came or changed.
    void watch_contents();
    void note_contents(bool whole, int first = 0, int last = -1);

    ColumnWidths widths_;
    std::vector<int> default_widths_;
    ColumnLayout defaults_;
    bool fitting_ = false;
    bool swallowing_press_ = false;
    // By logical column: true while it holds nothing.
    std::vector<bool> empty_;
    // By logical column: true while hidden in the view for want of room.
    std::vector<bool> collapsed_;
    // The column being hidden straight on the header, if any.
    int hiding_ = -1;
};

}  // namespace korvane_pc
