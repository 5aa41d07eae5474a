// The table kept between runs, in the real window over a real korvane_pc.db
// in the run's folder: a whole table saved (from the change handed over
// until it is committed) with the window's longest pause meanwhile, and the
// undo of a removal of every row.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/korvane_pc_app.h"
#include "app/store/table_keeper.h"
#include "app/table/proxy_table.h"
#include "app/table/row_undo.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvane_pc::ProxyTableModel;

// The beat of the event loop that measures the window's pauses.
constexpr std::chrono::milliseconds kBeat{2};

std::size_t port_of(std::size_t i) { return 1024 + i % 60000; }

struct KeptWindow {
    KeptWindow() : app(&root) { root.show(); }
    korvane::bench::FreshTable fresh_table;
    QWidget root;
    korvane_pc::KorvanePCApp app;
};

// Runs the event loop, beating, until the keeper has handed every part to
// the store, then waits for the commit as a flush does (skipping the store's
// interval between commits); the time from now until it is written, and the
// longest gap between beats while the window handed the rows over.
std::pair<Clock::duration, Clock::duration> until_saved(korvane_pc::TableKeeper& keeper) {
    QEventLoop loop;
    QTimer beats;
    beats.setTimerType(Qt::PreciseTimer);
    beats.setInterval(kBeat);
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    Clock::duration longest{};
    QObject::connect(&beats, &QTimer::timeout, &loop, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        if (keeper.handed_over()) loop.quit();
    });
    beats.start();
    loop.exec();
    keeper.flush();
    return {Clock::now() - start, longest};
}

// A load's every row replaced: the rows change in the model untimed, then
// the time runs from the event loop taking the change until the store has
// committed it. The window's pauses are those of the hand-over; the commit
// is the store's thread's.
void BM_SaveRowsFromWindow(benchmark::State& state) {
    KeptWindow window;
    ProxyTableModel& model = *window.app.table().model();
    double longest_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.remove_all_rows();
        window.app.keeper().flush();
        korvane::bench::load_listed_rows(model, static_cast<int>(state.range(0)), port_of);
        state.ResumeTiming();
        const auto [saved, longest] = until_saved(window.app.keeper());
        state.SetIterationTime(std::chrono::duration<double>(saved).count());
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(longest).count());
    }
    state.counters["longest_pause_ms"] = longest_ms;
}

// Ctrl+Z after every row was removed: until the window shows them again.
void BM_UndoRemoval(benchmark::State& state) {
    KeptWindow window;
    ProxyTableModel& model = *window.app.table().model();
    korvane::bench::load_listed_rows(model, static_cast<int>(state.range(0)), port_of);
    QApplication::processEvents();
    std::vector<int> all(static_cast<std::size_t>(model.row_count()));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    for (auto _ : state) {
        state.PauseTiming();
        window.app.table().undo().record(model.take_rows(all), "đã xoá");
        QApplication::processEvents();
        window.app.keeper().flush();
        state.ResumeTiming();
        window.app.table().undo().on_undo();
        QApplication::processEvents();
        state.PauseTiming();
        if (model.row_count() != state.range(0)) state.SkipWithError("the rows did not come back");
        window.app.keeper().flush();
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::run_window_benchmarks(
        argc, argv, nullptr, [](int rows, const korvane::bench::DemoServiceChild*) {
            benchmark::RegisterBenchmark("BM_SaveRowsFromWindow", BM_SaveRowsFromWindow)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(5);
            benchmark::RegisterBenchmark("BM_UndoRemoval", BM_UndoRemoval)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
        });
}
