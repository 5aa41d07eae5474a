#pragma once

#include <chrono>
#include <cstddef>

#include <QString>
#include <QWidget>

#include "app/checks_strip/bulk_check.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace korvane_pc {

// How fast a batch goes (rows a second) and how long it has left at that
// rate, as the strip shows it: "120 proxy/s · 0:42 · còn ~3:10". The
// estimate only while it runs and goes.
QString pace_text(std::size_t done, std::size_t total, std::chrono::milliseconds elapsed, double rate,
                  bool running);

// The row of commands on many rows between the status line and the table:
// check the selection or every row, the way to check them, Stop, the
// progress of the running batch with its live and dead counts so far, and
// the settings. Shows what it is told; the window runs the commands.
class CheckStrip final : public QWidget {
public:
    explicit CheckStrip(QWidget* parent = nullptr);

    // Idle, running, or running and asked to stop: the Check buttons wait
    // while a batch runs, Stop only then.
    void show_state(bool running, bool stopping);
    // The progress bar, counts and pace appear with the first batch and keep
    // the last batch's figures once it has ended.
    void show_progress(const BulkCheck::Progress& progress, std::chrono::milliseconds elapsed, double rate,
                       bool running);
    // No figures: the table they counted is gone.
    void clear_progress();
    // That the batch runs fewer checks at once than asked; empty hides it.
    void show_notice(const QString& text);

    QPushButton* check_selected = nullptr;
    QPushButton* check_all = nullptr;
    // kCheckWays; hidden while there is only one.
    QComboBox* way = nullptr;
    QPushButton* stop = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* counts = nullptr;
    QLabel* pace = nullptr;
    QLabel* notice = nullptr;
    QPushButton* settings = nullptr;
};

}  // namespace korvane_pc
