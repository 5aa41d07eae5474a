// Sorting and filtering a table of N rows (100,000 unless --rows=N) in the
// real window, offscreen: from a click on the Port heading, and from one
// character typed into the search box, until the view has drawn the result.

#include <string>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/korvane_pc_app.h"
#include "app/table/proxy_table.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"

namespace {

using korvane_pc::ProxyTableModel;

struct LoadedWindow {
    explicit LoadedWindow(int rows) : app(&root) {
        root.show();
        korvane::bench::load_listed_rows(*app.table().model(), rows,
                                         [](std::size_t i) -> std::size_t { return 1024 + i * 7919 % 60000; });
        QApplication::processEvents();
    }
    // Before the window: it opens with no rows of an earlier one.
    korvane::bench::FreshTable fresh_table;
    QWidget root;
    korvane_pc::KorvanePCApp app;
};

// A click as the mouse makes it: press and release on the same spot.
void click(QWidget* widget, QPoint at) {
    const QPointF global = widget->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

void type_key(QWidget* widget, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// Each click reverses the order, so every one sorts all the rows.
void BM_SortByPort(benchmark::State& state) {
    LoadedWindow window(static_cast<int>(state.range(0)));
    QHeaderView* headings = window.app.tree->horizontalHeader();
    const int port = ProxyTableModel::Port;
    const QPoint at(headings->sectionViewportPosition(port) + headings->sectionSize(port) / 2,
                    headings->height() / 2);
    for (auto _ : state) {
        click(headings->viewport(), at);
        QApplication::processEvents();
    }
    if (window.app.table().sort_model()->sort_column() != port)
        state.SkipWithError("the click did not sort by port");
}

// "7" typed into the empty box: every row looked at, most of them shown.
void BM_FilterOneKeystroke(benchmark::State& state) {
    LoadedWindow window(static_cast<int>(state.range(0)));
    QLineEdit* box = window.app.table().filter_text();
    box->setFocus();
    for (auto _ : state) {
        state.PauseTiming();
        box->clear();
        QApplication::processEvents();
        state.ResumeTiming();

        type_key(box, Qt::Key_7, QStringLiteral("7"));
        QApplication::processEvents();
    }
    const int shown = window.app.table().sort_model()->shown_count();
    if (shown == 0 || shown == window.app.table().sort_model()->total_count())
        state.SkipWithError("the filter did not filter");
}

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::run_window_benchmarks(
        argc, argv, nullptr, [](int rows, const korvane::bench::DemoServiceChild*) {
            benchmark::RegisterBenchmark("BM_SortByPort", BM_SortByPort)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark("BM_FilterOneKeystroke", BM_FilterOneKeystroke)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        });
}
