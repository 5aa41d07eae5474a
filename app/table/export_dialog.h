#pragma once

#include <array>

#include <QDialog>

#include "app/table/table_export.h"

class QComboBox;
class QRadioButton;
class QWidget;

namespace korvane_pc {

// Asks which rows to export, in which format, and where to. A choice of
// rows that holds none cannot be taken.
class ExportDialog final : public QDialog {
public:
    // counts: how many rows each ExportScope takes, in its order.
    ExportDialog(const std::array<int, 4>& counts, const ExportChoice& initial, QWidget* parent = nullptr);

    ExportChoice choice() const;

private:
    std::array<QRadioButton*, 4> scopes_{};
    QComboBox* format_;
    QRadioButton* to_clipboard_;
    QRadioButton* to_file_;
};

}  // namespace korvane_pc
