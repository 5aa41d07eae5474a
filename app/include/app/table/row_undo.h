#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QObject>

#include "app/table/proxy_table_model.h"
#include "app/window/status_report.h"

class QPushButton;
class QWidget;

namespace korvane_pc {

// Undo of what took rows away: Delete, "Xoá proxy Die", "Clear list" and a
// load that replaced rows. Each step keeps the rows that went, with their
// identifiers and check results, and brings them back to their places; a
// load's step also takes away the rows it brought. Ctrl+Z and the
// "Hoàn tác" button, which says what it would bring back, undo the latest.
class RowUndo final : public QObject {
public:
    // bar: where the button goes and Ctrl+Z is heard; parent owns the undo.
    RowUndo(QWidget* bar, ProxyTableModel& model, StatusReport status, QObject* parent);

    // The bar's button.
    QPushButton* button() const { return button_; }

    // rows went (what: "đã xoá", "Die đã xoá" ...); added: identifiers of
    // the rows that came in their place, taken away again on undo.
    void record(std::vector<ProxyRow> rows, std::string what, std::vector<std::uint64_t> added = {});
    bool can_undo() const { return !steps_.empty(); }
    // Ctrl+Z and the button.
    void on_undo();

    // Steps kept; the oldest go first.
    static constexpr std::size_t kMaxSteps = 20;

private:
    struct Step {
        std::vector<ProxyRow> rows;
        std::vector<std::uint64_t> added;
        std::string what;
    };
    void show();

    ProxyTableModel& model_;
    StatusReport status_;
    QPushButton* button_ = nullptr;
    std::vector<Step> steps_;
};

}  // namespace korvane_pc
