// The window while a call waits, offscreen: "Tải danh sách (Token)" against
// a service on 127.0.0.1 that never answers, until the request's time-out
// (15 s), and a double-click on [Check] of a proxy that hangs (a full
// listener on 127.0.0.1), until the connection's time-out (5 s). Measured:
// the longest gap between two beats of a 5 ms timer on the GUI thread from
// the click to the call's end.
//
// --silence_ms=N waits N ms instead of the two time-outs (the smoke run).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/korvane_pc_app.h"
#include "app/table/proxy_table.h"
#include "app/window/window_calls.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "bench/loopback_port.h"
#include "rows/row_rules.h"
#include "tools/local_service/local_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvane_pc::ProxyTableModel;

constexpr std::chrono::milliseconds kBeat{5};
// A hang guard, not a measure.
constexpr std::chrono::seconds kGuard{120};

std::optional<std::chrono::milliseconds> g_silence;

// Takes --silence_ms=N out of the arguments.
void take_silence_option(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--silence_ms=")) {
            g_silence = std::chrono::milliseconds(std::atoi(argv[i] + 13));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
}

// The timer beats; its first beat runs `start`, so that the handler's own
// work falls between two beats as a user's click would. Ends when no call
// waits; nothing when the guard ran out.
std::optional<Clock::duration> longest_pause(korvane_pc::KorvanePCApp& app, const std::function<void()>& start) {
    korvane::bench::BeatLoop beats(kBeat, kGuard);
    if (!beats.run(start, [&] { return !app.calls().busy(); })) return std::nullopt;
    return beats.longest_pause();
}

void report(benchmark::State& state, const std::optional<Clock::duration>& pause, double& longest_ms) {
    if (!pause) {
        state.SkipWithError("the call did not end");
        return;
    }
    state.SetIterationTime(std::chrono::duration<double>(*pause).count());
    longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(*pause).count());
}

// A press, a release and a double-click, as the mouse makes them.
void double_click(QWidget* widget, QPoint at) {
    const QPointF local(at);
    const QPointF global = widget->mapToGlobal(local);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

void BM_LoadFromSilentService(benchmark::State& state) {
    korvane::local_service::LocalService service;
    korvane::local_service::Answer silent = korvane::local_service::Answer::json("{}");
    // Longer than the client waits: the service's stop cuts it short.
    silent.delay = std::chrono::hours(1);
    service.answer_with(silent);
    double longest_ms = 0;
    for (auto _ : state) {
        QWidget root;
        korvane_pc::KorvanePCApp app(&root);
        if (g_silence) app.client.set_request_timeout(*g_silence);
        root.show();
        app.var_api_base->setText(QString::fromStdString(service.base_url()));
        app.var_api_token->setText(QStringLiteral("token-for-bench"));
        auto* load = root.findChild<QPushButton*>(QStringLiteral("load_list_button"));
        QApplication::processEvents();
        report(state, longest_pause(app, [load] { load->click(); }), longest_ms);
        if (!app.var_status->text().startsWith(QStringLiteral("[FAIL] API Error: "))) {
            state.SkipWithError(("the load ended in " + app.var_status->text().toStdString()).c_str());
        }
    }
    state.counters["longest_pause_ms"] = longest_ms;
}

void BM_CheckHangingProxy(benchmark::State& state) {
    const korvane::bench::HangingLoopbackPort hanging;
    double longest_ms = 0;
    for (auto _ : state) {
        QWidget root;
        korvane_pc::KorvanePCApp app(&root);
        if (g_silence) app.check_timeout = *g_silence;
        root.show();
        app.table().model()->insert_row({std::string(korvane_pc::kManualOrderId), "127.0.0.1", hanging.port(),
                                         "http", std::string(korvane_pc::kManualType), "", "", "", "", "",
                                         std::string(korvane_pc::kStaticActions)});
        QApplication::processEvents();
        // The [Check] half of "[Use]   [Check]".
        const QRect box = app.tree->visualRect(app.table().sort_model()->index(0, ProxyTableModel::Actions));
        const QPoint at(box.x() + box.width() * 3 / 4, box.center().y());
        report(state, longest_pause(app, [&app, at] { double_click(app.tree->viewport(), at); }), longest_ms);
        if (!app.var_status->text().contains(QStringLiteral("=> DIE"))) {
            state.SkipWithError(("the check ended in " + app.var_status->text().toStdString()).c_str());
        }
    }
    state.counters["longest_pause_ms"] = longest_ms;
}

}  // namespace

int main(int argc, char** argv) {
    take_silence_option(argc, argv);
    return korvane::bench::run_window_benchmarks(
        argc, argv, nullptr, [](int, const korvane::bench::DemoServiceChild*) {
            for (const auto& [name, bench] : {std::pair{"BM_LoadFromSilentService", &BM_LoadFromSilentService},
                                              std::pair{"BM_CheckHangingProxy", &BM_CheckHangingProxy}}) {
                benchmark::RegisterBenchmark(name, bench)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(1);
            }
        });
}
