// The bulk check in the real window, offscreen: a tenth of --rows rows on
// 127.0.0.1, half to a port whose thread accepts and closes, half refused.
// From the click on "Check all" to the batch's end with every row filled,
// at the default concurrency; and the longest gap between two beats of a
// 5 ms timer on the GUI thread during that check.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/checks_strip/check_panel.h"
#include "app/checks_strip/check_strip.h"
#include "app/korvane_pc_app.h"
#include "app/table/proxy_table.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "bench/loopback_port.h"
#include "rows/row_rules.h"

namespace {

using korvane::bench::LoopbackPort;
using korvane_pc::ProxyTableModel;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kBeat{5};
// A hang guard, not a measure.
constexpr std::chrono::seconds kGuard{120};

// Rows as the Manual tab adds them; every other one on the listening port.
void load_rows(ProxyTableModel& model, int count, const std::string& open, const std::string& closed) {
    model.append_rows(static_cast<std::size_t>(count), [&](std::size_t i, ProxyTableModel::RowWriter& row) {
        row.set(ProxyTableModel::OrderId, std::string(korvane_pc::kManualOrderId));
        row.set(ProxyTableModel::Ip, "127.0.0.1");
        row.set(ProxyTableModel::Port, i % 2 == 0 ? open : closed);
        row.set(ProxyTableModel::Protocol, "http");
        row.set(ProxyTableModel::Ptype, std::string(korvane_pc::kManualType));
        row.set(ProxyTableModel::Actions, std::string(korvane_pc::kStaticActions));
    });
}

// A click as the mouse makes it: press and release on the button.
void click(QWidget* widget) {
    const QPointF at = QPointF(widget->rect().center());
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

struct CheckedWindow {
    CheckedWindow(int rows, const LoopbackPort& listening, const LoopbackPort& refused) : app(&root) {
        root.show();
        load_rows(*app.table().model(), rows, listening.port(), refused.port());
        QApplication::processEvents();
    }
    // Before the window: it opens with no rows of an earlier one.
    korvane::bench::FreshTable fresh_table;
    QWidget root;
    korvane_pc::KorvanePCApp app;
};

struct Measured {
    Clock::duration check{};
    Clock::duration longest_pause{};
};

// The timer beats; its first beat clicks "Check all", so that the click's
// own work falls between two beats as a user's would. Ends with the batch.
std::optional<Measured> check_all(CheckedWindow& window) {
    korvane_pc::KorvanePCApp& app = window.app;
    korvane::bench::BeatLoop beats(kBeat, kGuard);
    Measured measured;
    std::optional<Clock::time_point> clicked;
    const auto start = [&] {
        clicked = Clock::now();
        click(app.checks().strip()->check_all);
    };
    const auto ended = [&] {
        if (!clicked || app.checks().bulk_check().running()) return false;
        measured.check = Clock::now() - *clicked;
        return true;
    };
    // The batch ends right after the table takes its last results.
    const auto connection =
        QObject::connect(app.table().model(), &ProxyTableModel::dataChanged, &beats.loop(), [&] { beats.ask(); });
    const bool ran = beats.run(start, ended);
    QObject::disconnect(connection);
    if (!ran) return std::nullopt;
    measured.longest_pause = beats.longest_pause();
    return measured;
}

void BM_CheckAllInWindow(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const LoopbackPort listening(true);
    const LoopbackPort refused(false);
    double longest_ms = 0;
    for (auto _ : state) {
        // Each batch on rows never checked before, as a fresh list is.
        CheckedWindow window(rows, listening, refused);
        const std::optional<Measured> measured = check_all(window);
        if (!measured) {
            state.SkipWithError("the batch did not end");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(measured->check).count());
        longest_ms =
            std::max(longest_ms, std::chrono::duration<double, std::milli>(measured->longest_pause).count());
        const korvane_pc::BulkCheck::Progress& done = window.app.checks().bulk_check().progress();
        const auto live = static_cast<std::size_t>((rows + 1) / 2);
        if (done.done != static_cast<std::size_t>(rows) || done.live != live) {
            state.SkipWithError(
                ("live " + std::to_string(done.live) + ", dead " + std::to_string(done.dead)).c_str());
            break;
        }
    }
    state.counters["longest_pause_ms"] = longest_ms;
    state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::run_window_benchmarks(
        argc, argv, nullptr, [](int rows, const korvane::bench::DemoServiceChild*) {
            benchmark::RegisterBenchmark("BM_CheckAllInWindow", BM_CheckAllInWindow)
                ->Arg(std::max(rows / 10, 2))
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(3);
        });
}
