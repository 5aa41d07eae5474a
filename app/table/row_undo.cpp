#include "app/table/row_undo.h"

#include <algorithm>
#include <utility>

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

#include "app/qt_text.h"
#include "window/diagnostics.h"
#include "window/form_widgets.h"

namespace korvane_pc {

RowUndo::RowUndo(QWidget* bar, ProxyTableModel& model, StatusReport status, QObject* parent)
    : QObject(parent), model_(model), status_(std::move(status)) {
    button_ = make_button(bar, "undo_button", "H&oàn tác");
    on_clicked(button_, "on_undo", [this] { on_undo(); });
    // A text box with the focus keeps Ctrl+Z for its own text.
    auto* shortcut = new QShortcut(QKeySequence::Undo, bar->window());
    connect(shortcut, &QShortcut::activated, this, [this] { run_handler("on_undo", [this] { on_undo(); }); });
    show();
}

void RowUndo::record(std::vector<ProxyRow> rows, std::string what, std::vector<std::uint64_t> added) {
    if (rows.empty() && added.empty()) return;
    if (steps_.size() == kMaxSteps) steps_.erase(steps_.begin());
    steps_.push_back({std::move(rows), std::move(added), std::move(what)});
    show();
}

void RowUndo::on_undo() {
    if (steps_.empty()) {
        status_.info("Không có gì để hoàn tác.");
        return;
    }
    Step step = std::move(steps_.back());
    steps_.pop_back();
    if (!step.added.empty()) {
        std::vector<int> added;
        added.reserve(step.added.size());
        for (const std::uint64_t id : step.added) {
            if (const auto row = model_.row_of_id(id)) added.push_back(*row);
        }
        model_.remove_rows(std::move(added));
    }
    const std::size_t back = model_.put_back(std::move(step.rows));
    show();
    status_.ok("Đã hoàn tác: đưa lại " + std::to_string(back) + " proxy " + step.what + ".");
}

void RowUndo::show() {
    button_->setEnabled(!steps_.empty());
    if (steps_.empty()) {
        button_->setText(to_qstring("H&oàn tác"));
        button_->setToolTip(to_qstring("Không có gì để hoàn tác (Ctrl+Z)"));
        return;
    }
    const Step& step = steps_.back();
    button_->setText(to_qstring("H&oàn tác (" + std::to_string(step.rows.size()) + ")"));
    button_->setToolTip(
        to_qstring("Đưa lại " + std::to_string(step.rows.size()) + " proxy " + step.what + " (Ctrl+Z)"));
}

}  // namespace korvane_pc
