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

#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "rows/cell_texts.h"
#include "window/diagnostics.h"
#include "window/form_widgets.h"

namespace korvane_pc {

namespace {

void show_counts(const KorvanePCApp& app) {
    app.lbl_filter_count->setText(
        QStringLiteral("%1/%2 proxy").arg(app.sort_model->shown_count()).arg(app.sort_model->total_count()));
}

}  // namespace

void KorvanePCApp::_build_table_bar() {
    table_bar = new QWidget(root);
    table_bar->setObjectName(QStringLiteral("table_bar"));
    auto* bar = new QHBoxLayout(table_bar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);

    var_filter_text = new QLineEdit(table_bar);
    var_filter_text->setObjectName(QStringLiteral("filter_text"));
    var_filter_text->setPlaceholderText(QString::fromUtf8("Tìm: IP, port, order, user... (Ctrl+F)"));
    var_filter_text->setToolTip(QString::fromUtf8(
        "Chỉ hiện các dòng có IP, Port, Order ID, User, Proto, Type hoặc Live chứa chữ này (không phân biệt hoa "
        "thường). Esc để xoá."));
    var_filter_text->setClearButtonEnabled(true);
    var_filter_text->setMinimumWidth(var_filter_text->fontMetrics().averageCharWidth() * 44);

    var_filter_live = new QComboBox(table_bar);
    var_filter_live->setObjectName(QStringLiteral("filter_live"));
    var_filter_live->addItem(QString::fromUtf8("Tất cả"), static_cast<int>(LiveFilter::All));
    var_filter_live->addItem(to_qstring(kLiveVerdict), static_cast<int>(LiveFilter::Live));
    var_filter_live->addItem(to_qstring(kDeadVerdict), static_cast<int>(LiveFilter::Die));
    var_filter_live->addItem(QString::fromUtf8("Chưa check"), static_cast<int>(LiveFilter::Unchecked));

    lbl_filter_count = new QLabel(table_bar);
    lbl_filter_count->setObjectName(QStringLiteral("filter_count"));

    auto* remove_dead = make_button(table_bar, "remove_dead_button", "Xoá proxy Die");
    auto* export_rows = make_button(table_bar, "export_button", "Xuất...");
    export_rows->setToolTip(QString::fromUtf8("Xuất các dòng ra clipboard hoặc file (Ctrl+E)"));

    // The filter keeps the left of the bar; commands that work on the whole
    // table may follow the stretch.
    bar->addWidget(var_filter_text);
    bar->addWidget(var_filter_live);
    bar->addWidget(lbl_filter_count);
    bar->addSpacing(12);
    bar->addWidget(remove_dead);
    bar->addWidget(export_rows);
    bar->addStretch(1);

    QObject::connect(var_filter_text, &QLineEdit::textChanged, table_bar,
                     [this] { run_handler("on_filter_changed", [this] { on_filter_changed(); }); });
    QObject::connect(var_filter_live, &QComboBox::currentIndexChanged, table_bar,
                     [this] { run_handler("on_filter_changed", [this] { on_filter_changed(); }); });
    on_clicked(remove_dead, "on_remove_dead", [this] { on_remove_dead(); });
    on_clicked(export_rows, "on_export", [this] { on_export(); });
    QObject::connect(sort_model, &ProxySortFilterModel::counts_changed, table_bar, [this] { show_counts(*this); });
    show_counts(*this);

    act_export = new QAction(QString::fromUtf8("Xuất..."), root);
    act_export->setObjectName(QStringLiteral("act_export"));
    act_export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    act_export->setShortcutContext(Qt::WindowShortcut);
    root->addAction(act_export);
    QObject::connect(act_export, &QAction::triggered, root,
                     [this] { run_handler("on_export", [this] { on_export(); }); });

    auto* find = new QShortcut(QKeySequence::Find, root);
    QObject::connect(find, &QShortcut::activated, var_filter_text, [this] {
        var_filter_text->setFocus(Qt::ShortcutFocusReason);
        var_filter_text->selectAll();
    });
    auto* clear =
        new QShortcut(QKeySequence(Qt::Key_Escape), var_filter_text, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(clear, &QShortcut::activated, var_filter_text, [this] { var_filter_text->clear(); });
}

void KorvanePCApp::on_filter_changed() {
    RowFilter filter;
    filter.text = to_utf8(var_filter_text->text());
    filter.live = static_cast<LiveFilter>(var_filter_live->currentData().toInt());
    sort_model->set_filter(filter);
}

std::vector<int> KorvanePCApp::_selected_rows() const {
    std::vector<int> shown;
    for (const QModelIndex& index : tree->selectionModel()->selectedRows()) shown.push_back(index.row());
    std::sort(shown.begin(), shown.end());
    std::vector<int> rows;
    rows.reserve(shown.size());
    for (const int row : shown) rows.push_back(sort_model->model_row(row));
    return rows;
}

void KorvanePCApp::on_remove_selected() {
    std::vector<int> rows = _selected_rows();
    if (!rows.empty()) _remove_rows(std::move(rows), "");
}

void KorvanePCApp::on_remove_dead() {
    std::vector<int> rows;
    for (int row = 0; row < model->row_count(); ++row) {
        if (model->row_at(row).cell(ProxyTableModel::Live) == kDeadVerdict) rows.push_back(row);
    }
    if (rows.empty()) {
        status_info("Không có proxy Die nào để xoá.");
        return;
    }
    _remove_rows(std::move(rows), " Die");
}

void KorvanePCApp::_remove_rows(std::vector<int> rows, std::string_view what) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::optional<std::string> in_use;
    for (const int row : rows) {
        const ProxyTableModel::Row& r = model->row_at(row);
        if ((r.tags() & ProxyTableModel::TagUsing) != 0) {
            in_use = normalised_cell(r.cell(ProxyTableModel::Ip)) + ":" +
                     normalised_cell(r.cell(ProxyTableModel::Port));
        }
    }
    const std::size_t count = rows.size();
    model->remove_rows(std::move(rows));
    std::string text = "Đã xoá " + std::to_string(count) + " proxy" + std::string(what) + ".";
    // Removing a row switches nothing: the user is told where the system
    // proxy still points, and how to switch it off.
    if (in_use)
        text += " Proxy đang dùng cũng bị xoá: System Proxy vẫn trỏ tới " + *in_use + " (Disable Proxy để tắt).";
    status_ok(text);
}

}  // namespace korvane_pc
