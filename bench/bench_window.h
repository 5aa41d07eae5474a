#pragma once

// What the benchmarks of the real window share.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTabWidget>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "app/korvane_pc_app.h"
#include "app/table/proxy_table.h"
#include "rows/cell_texts.h"

namespace korvane::bench {

// Brings a tab page of the window to the front, as a click on its tab does.
inline void show_tab(const korvane_pc::KorvanePCApp& app, QWidget* page) {
    app.root->findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentWidget(page);
}

// Rows as a list load writes them: half of them rotating, a third with a
// user name and password, the port of row i port_of(i).
inline void load_listed_rows(korvane_pc::ProxyTableModel& model, int count, std::size_t (*port_of)(std::size_t)) {
    using korvane_pc::ProxyTableModel;
    model.append_rows(static_cast<std::size_t>(count), [port_of](std::size_t i, ProxyTableModel::RowWriter& row) {
        const bool rotating = i % 2 == 0;
        row.set(ProxyTableModel::OrderId, std::to_string(20001 + i % 100));
        row.set(ProxyTableModel::Ip, "198.18." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256));
        row.set(ProxyTableModel::Port, std::to_string(port_of(i)));
        row.set(ProxyTableModel::Protocol, "http");
        row.set(ProxyTableModel::Ptype, rotating ? korvane_pc::kRotateType : korvane_pc::kStaticType);
        if (i % 3 == 0) {
            row.set(ProxyTableModel::User, "user" + std::to_string(i));
            row.set(ProxyTableModel::Pwd, "pass-" + std::to_string(i));
        }
        row.set(ProxyTableModel::Actions, rotating ? korvane_pc::kRotateActions : korvane_pc::kStaticActions);
    });
}

// Each iteration empties the table untimed, then times `fill` and the
// window catching up with it.
template <class Fill>
void time_filling_an_empty_table(benchmark::State& state, korvane_pc::KorvanePCApp& app, Fill fill) {
    for (auto _ : state) {
        state.PauseTiming();
        app.table().model()->remove_all_rows();
        QApplication::processEvents();
        state.ResumeTiming();

        fill();
        QApplication::processEvents();
    }
}

// The GUI thread beaten by a precise timer: the first beat runs `start`, so
// that the handler's own work falls between two beats as a user's click
// would; each later beat, and each ask(), asks `done` whether to end. The
// longest gap between two beats is the longest the window did not answer.
class BeatLoop {
public:
    using Clock = std::chrono::steady_clock;

    BeatLoop(std::chrono::milliseconds beat, std::chrono::milliseconds guard) {
        beats_.setTimerType(Qt::PreciseTimer);
        beats_.setInterval(beat);
        guard_.setSingleShot(true);
        guard_.setInterval(guard);
        QObject::connect(&guard_, &QTimer::timeout, &loop_, [this] {
            hung_ = true;
            loop_.quit();
        });
    }

    // False when the guard ran out first.
    bool run(const std::function<void()>& start, const std::function<bool()>& done) {
        done_ = &done;
        QObject::connect(&beats_, &QTimer::timeout, &loop_, [this, &start] {
            const Clock::time_point now = Clock::now();
            if (last_beat_) longest_ = std::max(longest_, now - *last_beat_);
            last_beat_ = now;
            if (!started_) {
                started_ = true;
                start();
                return;
            }
            end_if_done();
        });
        beats_.start();
        guard_.start();
        loop_.exec();
        beats_.stop();
        // An ask still queued finds nothing to ask.
        done_ = nullptr;
        return !hung_;
    }

    // Asks `done` once the events now queued have been handled.
    void ask() {
        QMetaObject::invokeMethod(
            &loop_, [this] { end_if_done(); }, Qt::QueuedConnection);
    }

    QEventLoop& loop() { return loop_; }
    Clock::duration longest_pause() const { return longest_; }

private:
    void end_if_done() {
        if (started_ && done_ != nullptr && (*done_)()) loop_.quit();
    }

    QEventLoop loop_;
    QTimer beats_;
    QTimer guard_;
    const std::function<bool()>* done_ = nullptr;
    bool started_ = false;
    bool hung_ = false;
    std::optional<Clock::time_point> last_beat_;
    Clock::duration longest_{};
};

}  // namespace korvane::bench
