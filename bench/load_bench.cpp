// Load list end to end: "Tải danh sách (Token)" pressed in the real window
// (offscreen) until the table shows the rows, N proxies served by the demo
// service running as a child process.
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
#include "bench/bench_window.h"
#include "bench/demo_window.h"

namespace {

// Both globals are set in the registration callback in main, before a benchmark runs. BM_LoadList
// takes nothing but its state, so this is how the row count and the running service reach it.
int g_rows = 100000;
const korvane::bench::DemoServiceChild* g_service = nullptr;

void BM_LoadList(benchmark::State& state) {
    // Comes before the window is built, so that the window cannot open with rows stored by an
    // earlier run.
    korvane::bench::forget_stored_table();
    QWidget root;
    korvane_pc::KorvanePCApp app(&root);
    root.show();
    korvane::bench::point_at_demo_service(app, *g_service);
    auto* load = root.findChild<QPushButton*>(QStringLiteral("load_list_button"));
    QApplication::processEvents();

    korvane::bench::time_filling_an_empty_table(state, app, [load, &app] {
        load->click();
        app.calls().wait_until_idle();
    });
    // A load that failed or stopped short leaves another row count, and the window's own status
    // text then becomes the benchmark's error.
    if (app.table().model()->row_count() != g_rows)
        state.SkipWithError(app.var_status->text().toStdString().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::run_window_benchmarks(argc, argv, KORVANE_DEMO_SERVICE_PROGRAM,
                                                 [](int rows, const korvane::bench::DemoServiceChild* service) {
                                                     g_rows = rows;
                                                     g_service = service;
                                                     // The argument only puts the row count in the
                                                     // benchmark's name, since the function reads g_rows.
                                                     // Real time is used because the service works in
                                                     // another process, whose CPU time would not be
                                                     // counted here.
                                                     benchmark::RegisterBenchmark("BM_LoadList", BM_LoadList)
                                                         ->Arg(g_rows)
                                                         ->Unit(benchmark::kMillisecond)
                                                         ->UseRealTime();
                                                 });
}
