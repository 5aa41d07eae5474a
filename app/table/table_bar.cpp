// The bar between the status line and the table: the filter with its
// counts, and the commands that work on many rows.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QWidget>

#include "app/qt_text.h"
#include "app/table/proxy_table.h"
#include "app/table/row_undo.h"
#include "rows/cell_texts.h"
#include "table/proxy_table_view.h"
#include "window/diagnostics.h"
#include "window/form_widgets.h"

namespace korvane_pc {

void ProxyTable::show_counts() {
    filter_count_->setText(
        QStringLiteral("%1/%2 proxy").arg(sort_model_->shown_count()).arg(sort_model_->total_count()));
}

void ProxyTable::build_bar() {
    QWidget* root = window_.root;
    bar_ = new QWidget(root);
    bar_->setObjectName(QStringLiteral("table_bar"));
    auto* bar = new QHBoxLayout(bar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);

    filter_text_ = new QLineEdit(bar_);
    filter_text_->setObjectName(QStringLiteral("filter_text"));
    filter_text_->setPlaceholderText(QString::fromUtf8("Tìm: IP, port, order, user... (Ctrl+F)"));
    filter_text_->setToolTip(QString::fromUtf8(
        "Chỉ hiện các dòng có IP, Port, Order ID, User, Proto, Type hoặc Live chứa chữ này (không phân biệt hoa "
        "thường). Esc để xoá."));
    filter_text_->setClearButtonEnabled(true);
    // Narrow windows keep their room for the commands; wide ones give the
    // filter more.
    filter_text_->setMinimumWidth(filter_text_->fontMetrics().averageCharWidth() * 10);
    filter_text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    filter_live_ = new QComboBox(bar_);
    filter_live_->setObjectName(QStringLiteral("filter_live"));
    filter_live_->addItem(QString::fromUtf8("Tất cả"), static_cast<int>(LiveFilter::All));
    filter_live_->addItem(to_qstring(kLiveVerdict), static_cast<int>(LiveFilter::Live));
    filter_live_->addItem(to_qstring(kDeadVerdict), static_cast<int>(LiveFilter::Die));
    filter_live_->addItem(QString::fromUtf8("Chưa check"), static_cast<int>(LiveFilter::Unchecked));

    filter_count_ = new QLabel(bar_);
    filter_count_->setObjectName(QStringLiteral("filter_count"));
    // As wide as the widest count it shows: the commands beside it stay put
    // while the counts change.
    filter_count_->setMinimumWidth(
        filter_count_->fontMetrics().horizontalAdvance(QStringLiteral("000000/000000 proxy")));

    // The row actions without aiming at a label.
    auto* use = make_button(bar_, "use_current_button", "Use", ButtonWidth::GivesWay);
    auto* check = make_button(bar_, "check_current_button", "Check", ButtonWidth::GivesWay);
    auto* rotate = make_button(bar_, "rotate_current_button", "Rotate", ButtonWidth::GivesWay);
    use->setToolTip(QString::fromUtf8("Dùng proxy của dòng đang chọn (Enter)"));
    check->setToolTip(QString::fromUtf8("Kiểm tra proxy của dòng đang chọn"));
    rotate->setToolTip(QString::fromUtf8("Đổi IP (Rotate) proxy của dòng đang chọn"));
    auto* remove_dead = make_button(bar_, "remove_dead_button", "Xoá proxy Die", ButtonWidth::GivesWay);
    auto* export_button = make_button(bar_, "export_button", "Xuất...", ButtonWidth::GivesWay);
    export_button->setToolTip(QString::fromUtf8("Xuất các dòng ra clipboard hoặc file (Ctrl+E)"));
    undo_ = new RowUndo(bar_, *model_, window_.status, this);
    // No button needs the style's least width: in a narrow window each
    // gives way down to its text.

    // The filter keeps the left of the bar; commands that work on the whole
    // table may follow the stretch.
    bar->addWidget(filter_text_);
    bar->addWidget(filter_live_);
    bar->addWidget(filter_count_);
    bar->addSpacing(8);
    bar->addWidget(use);
    bar->addWidget(check);
    bar->addWidget(rotate);
    bar->addSpacing(8);
    bar->addWidget(remove_dead);
    bar->addWidget(export_button);
    bar->addWidget(undo_->button());
    bar->addStretch(1);

    connect(filter_text_, &QLineEdit::textChanged, this,
            [this] { run_handler("on_filter_changed", [this] { on_filter_changed(); }); });
    connect(filter_live_, &QComboBox::currentIndexChanged, this,
            [this] { run_handler("on_filter_changed", [this] { on_filter_changed(); }); });
    on_clicked(use, "on_use_current", [this] { on_action_current(RowAction::Use); });
    on_clicked(check, "on_check_current", [this] { on_action_current(RowAction::Check); });
    on_clicked(rotate, "on_rotate_current", [this] { on_action_current(RowAction::Rotate); });
    on_clicked(remove_dead, "on_remove_dead", [this] { on_remove_dead(); });
    on_clicked(export_button, "on_export", [this] { on_export(); });
    connect(sort_model_, &ProxySortFilterModel::counts_changed, this, [this] { show_counts(); });
    show_counts();

    export_action_ = new QAction(QString::fromUtf8("Xuất..."), root);
    export_action_->setObjectName(QStringLiteral("act_export"));
    export_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    export_action_->setShortcutContext(Qt::WindowShortcut);
    root->addAction(export_action_);
    connect(export_action_, &QAction::triggered, this,
            [this] { run_handler("on_export", [this] { on_export(); }); });

    auto* find = new QShortcut(QKeySequence::Find, root);
    connect(find, &QShortcut::activated, this, [this] {
        filter_text_->setFocus(Qt::ShortcutFocusReason);
        filter_text_->selectAll();
    });
}

void ProxyTable::on_filter_changed() {
    RowFilter filter;
    filter.text = to_utf8(filter_text_->text());
    filter.live = static_cast<LiveFilter>(filter_live_->currentData().toInt());
    sort_model_->set_filter(filter);
}

std::vector<int> ProxyTable::selected_rows() const {
    std::vector<int> shown;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) shown.push_back(index.row());
    std::sort(shown.begin(), shown.end());
    std::vector<int> rows;
    rows.reserve(shown.size());
    for (const int row : shown) rows.push_back(sort_model_->model_row(row));
    return rows;
}

void ProxyTable::on_remove_selected() {
    std::vector<int> rows = selected_rows();
    if (!rows.empty()) remove_rows(std::move(rows), "");
}

void ProxyTable::on_remove_dead() {
    std::vector<int> rows;
    for (int row = 0; row < model_->row_count(); ++row) {
        if (model_->row_at(row).cell(ProxyTableModel::Live) == kDeadVerdict) rows.push_back(row);
    }
    if (rows.empty()) {
        window_.status.info("Không có proxy Die nào để xoá.");
        return;
    }
    remove_rows(std::move(rows), " Die");
}

void ProxyTable::remove_rows(std::vector<int> rows, std::string_view what) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::optional<std::string> in_use;
    for (const int row : rows) {
        const ProxyTableModel::Row& r = model_->row_at(row);
        if ((r.tags() & ProxyTableModel::TagUsing) != 0) {
            in_use = normalised_cell(r.cell(ProxyTableModel::Ip)) + ":" +
                     normalised_cell(r.cell(ProxyTableModel::Port));
        }
    }
    const std::size_t count = rows.size();
    // "đã xoá", "Die đã xoá": what the undo button brings back.
    undo_->record(model_->take_rows(std::move(rows)),
                  std::string(what.empty() ? what : what.substr(1)) + (what.empty() ? "" : " ") + "đã xoá");
    std::string text = "Đã xoá " + std::to_string(count) + " proxy" + std::string(what) + ".";
    // Removing a row switches nothing: the user is told where the system
    // proxy still points, and how to switch it off.
    if (in_use)
        text += " Proxy đang dùng cũng bị xoá: System Proxy vẫn trỏ tới " + *in_use + " (Disable Proxy để tắt).";
    window_.status.ok(text);
}

std::size_t ProxyTable::apply_loaded_list(RowBuffer&& loaded) {
    const std::size_t count = loaded.size();
    std::vector<ProxyRow> replaced = model_->replace_origin(RowOrigin::Service, std::move(loaded));
    if (!replaced.empty()) {
        std::vector<std::uint64_t> added;
        added.reserve(count);
        for (std::size_t row = 0; row < count; ++row) added.push_back(model_->row_at(static_cast<int>(row)).id());
        undo_->record(std::move(replaced), "của lần tải trước", std::move(added));
    }
    return static_cast<std::size_t>(model_->row_count()) - count;
}

void ProxyTable::clear_all() {
    std::vector<int> rows(static_cast<std::size_t>(model_->row_count()));
    for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = static_cast<int>(row);
    undo_->record(model_->take_rows(std::move(rows)), "đã xoá bằng Clear list");
}

}  // namespace korvane_pc
