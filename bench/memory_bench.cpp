// Memory of N loaded rows: resident memory after a load from the demo
// service minus that of the empty window, in this fresh process (a process
// that ran other work first would reuse freed memory and under-count).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/korvane_pc_app.h"
#include "app/table/proxy_table.h"
#include "app/window/window_calls.h"
#include "bench/bench_support.h"
#include "bench/demo_window.h"

namespace {

int g_rows = 100000;
const korvane::bench::DemoServiceChild* g_service = nullptr;

void BM_LoadedRowsMemory(benchmark::State& state) {
    for (auto _ : state) {
        korvane::bench::forget_stored_table();
        QWidget root;
        korvane_pc::KorvanePCApp app(&root);
        root.show();
        korvane::bench::point_at_demo_service(app, *g_service);
        QApplication::processEvents();
        const std::size_t empty = korvane::bench::resident_bytes();

        root.findChild<QPushButton*>(QStringLiteral("load_list_button"))->click();
        app.calls().wait_until_idle();
        QApplication::processEvents();
        const std::size_t loaded = korvane::bench::resident_bytes();

        if (app.table().model()->row_count() != g_rows)
            state.SkipWithError(app.var_status->text().toStdString().c_str());
        state.counters["empty_MB"] = static_cast<double>(empty) / 1e6;
        state.counters["loaded_MB"] = static_cast<double>(loaded) / 1e6;
        state.counters["above_empty_MB"] = (static_cast<double>(loaded) - static_cast<double>(empty)) / 1e6;
    }
}

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::run_window_benchmarks(
        argc, argv, KORVANE_DEMO_SERVICE_PROGRAM, [](int rows, const korvane::bench::DemoServiceChild* service) {
            g_rows = rows;
            g_service = service;
            // One measurement: a second one in the same process would start from a
            // heap the first one grew.
            benchmark::RegisterBenchmark("BM_LoadedRowsMemory", BM_LoadedRowsMemory)
                ->Arg(g_rows)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        });
}
