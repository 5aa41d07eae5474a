#pragma once

#include <QWidget>

#include "app/checks_strip/bulk_check.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace korvane_pc {

// The row of commands on many rows between the status line and the table:
// check the selection or every row, the way to check them, Stop, the
// progress of the running batch with its live and dead counts so far, and
// the settings. Shows what it is told; the window runs the commands.
class CheckStrip final : public QWidget {
public:
    explicit CheckStrip(QWidget* parent = nullptr);

    // Idle, running, or running and asked to stop.
    void show_state(bool running, bool stopping);
    // The progress bar and counts appear with the first batch and keep the
    // last batch's figures once it has ended.
    void show_progress(const BulkCheck::Progress& progress);

    QPushButton* check_selected = nullptr;
    QPushButton* check_all = nullptr;
    // kCheckWays; hidden while there is only one.
    QComboBox* way = nullptr;
    QPushButton* stop = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* counts = nullptr;
    QPushButton* settings = nullptr;
};

}  // namespace korvane_pc
