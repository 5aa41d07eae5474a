// Use on an N-row table: the double-click's handler, which clears every
// in-use mark, switches the system proxy and marks its row, until the view
// has caught up. The system proxy layer is the tests' in-memory "Windows",
// so the switch succeeds without touching this machine.
#include <memory>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/korvane_pc_app.h"
#include "app/table/proxy_table.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "tests/support/fake_system_proxy_platform.h"

namespace {

int g_rows = 100000;

void BM_UseOnLoadedTable(benchmark::State& state) {
    korvane::bench::forget_stored_table();
    QWidget root;
    korvane_pc::KorvanePCApp app(&root, std::make_shared<korvane::testing::FakeSystemProxyPlatform>());
    root.show();
    korvane::bench::load_listed_rows(*app.table().model(), g_rows,
                                     [](std::size_t i) -> std::size_t { return 10000 + i % 50000; });
    QApplication::processEvents();

    int next = 0;
    for (auto _ : state) {
        // Rows near the top, so that the mark is on screen and gets drawn.
        const std::string iid = app.table().model()->iid_at(next++ % std::min(g_rows, 10));
        const auto info = app._row_info(iid);
        app.handle_use(iid, *info);
        QApplication::processEvents();
    }
    if (!app.var_status->text().startsWith(QStringLiteral("[OK]")))
        state.SkipWithError(app.var_status->text().toStdString().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::run_window_benchmarks(
        argc, argv, nullptr, [](int rows, const korvane::bench::DemoServiceChild*) {
            g_rows = rows;
            benchmark::RegisterBenchmark("BM_UseOnLoadedTable", BM_UseOnLoadedTable)
                ->Arg(g_rows)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        });
}
