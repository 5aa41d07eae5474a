// List tab: pasting N lines (100,000 unless --rows=N) into a table that
// already holds N rows, from the button's handler until the view has caught
// up; and the same lines pasted as ten lists of a tenth, which must cost about
// as much (a paste costs in proportion to its lines, not to the table).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/korvane_pc_app.h"
#include "app/table/proxy_table.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "list_formats/list_format.h"
#include "list_formats/pasted_list.h"
#include "list_formats/table_keys.h"
#include "rows/proxy_rows.h"
#include "rows/rows_table_keys.h"

namespace {

std::string address(int block, int i) {
    return "127." + std::to_string(block) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
}

// Rows as a list load from the service writes them.
std::vector<korvane_pc::ProxyTableModel::Cells> loaded_rows(int count) {
    std::vector<korvane_pc::ProxyTableModel::Cells> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back({std::to_string(50000 + i), address(1, i), std::to_string(10000 + i % 50000), "http",
                        i % 2 ? "Rotate" : "Static", "user" + std::to_string(i), "pw" + std::to_string(i), "", "",
                        "", i % 2 ? "[Use]   [Rotate]   [Check]" : "[Use]   [Check]"});
    }
    return rows;
}

void load(korvane_pc::ProxyTableModel& model, const std::vector<korvane_pc::ProxyTableModel::Cells>& rows) {
    model.remove_all_rows();
    model.append_rows(rows.size(), [&rows](std::size_t i, korvane_pc::ProxyTableModel::RowWriter& row) {
        for (std::size_t column = 0; column < rows[i].size(); ++column)
            row.set(static_cast<int>(column), rows[i][column]);
    });
}

// New proxies, every other one with user name and password fields; lines
// first to first + count - 1 of one long list.
std::string pasted_text(int count, int first = 0) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += address(2, i) + ":" + std::to_string(20000 + i % 40000);
        if (i % 2) text += ":user" + std::to_string(i) + ":secret";
        text += "\n";
    }
    return text;
}

// The window shown on its List tab, and the rows of a table of `count`
// proxies to load before each paste.
struct ListTabWindow {
    explicit ListTabWindow(int count) : app(&root), existing(loaded_rows(count)) {
        root.show();
        korvane::bench::show_tab(app, app.tab_list);
    }

    // Before the window: it opens with no rows of an earlier one.
    korvane::bench::FreshTable fresh_table;
    QWidget root;
    korvane_pc::KorvanePCApp app;
    const std::vector<korvane_pc::ProxyTableModel::Cells> existing;
};

void BM_PasteIntoLoadedTable(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ListTabWindow window(count);
    auto& app = window.app;
    const auto& existing = window.existing;
    app.txt_proxy_list->setPlainText(QString::fromStdString(pasted_text(count)));
    QApplication::processEvents();

    for (auto _ : state) {
        state.PauseTiming();
        load(*app.table().model(), existing);
        QApplication::processEvents();
        state.ResumeTiming();

        app.on_add_list_to_table();
        QApplication::processEvents();
    }
    if (app.table().model()->row_count() != 2 * count) state.SkipWithError("not every line was added");
}

// The same number of lines pasted as `pastes` lists one after the other,
// into the same loaded table; the time of all of them together.
void BM_RepeatedPaste(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int pastes = static_cast<int>(state.range(1));
    ListTabWindow window(count);
    auto& app = window.app;
    const auto& existing = window.existing;
    std::vector<QString> texts;
    texts.reserve(static_cast<std::size_t>(pastes));
    for (int i = 0; i < pastes; ++i)
        texts.push_back(QString::fromStdString(pasted_text(count / pastes, i * (count / pastes))));
    QApplication::processEvents();

    for (auto _ : state) {
        state.PauseTiming();
        load(*app.table().model(), existing);
        QApplication::processEvents();
        for (const QString& text : texts) {
            app.txt_proxy_list->setPlainText(text);
            QApplication::processEvents();
            state.ResumeTiming();

            app.on_add_list_to_table();
            QApplication::processEvents();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    if (app.table().model()->row_count() != count + count / pastes * pastes)
        state.SkipWithError("not every line was added");
}

// The Qt-free reading alone, against the rows of a loaded table as the
// window asks them, their key index built.
void BM_ReadPastedList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = pasted_text(count);
    korvane_pc::ProxyRows rows;
    korvane_pc::RowBuffer buffer;
    for (const auto& cells : loaded_rows(count)) buffer.add_cells(cells, korvane_pc::RowOrigin::Service);
    rows.make_room(buffer.size());
    rows.append(std::move(buffer));
    const korvane_pc::ProxyRowsKeys table(rows);
    // The first question builds the index, as the first paste after a load does.
    table.holds({"", 0});
    for (auto _ : state) {
        const auto read = korvane_pc::read_proxy_list(text, korvane_pc::ListFormat::Auto, table);
        if (read.added.size() != static_cast<std::size_t>(count)) state.SkipWithError("not every line was added");
        benchmark::DoNotOptimize(read);
    }
}

// The same lines read against the rows with their logins, in the Format
// choice or Auto (each line by its shape).
void BM_ReadProxyList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto format = static_cast<korvane_pc::ListFormat>(state.range(1));
    const std::string text = pasted_text(count);
    const auto rows = loaded_rows(count);
    std::vector<std::int64_t> ports;
    ports.reserve(rows.size());
    for (const auto& row : rows) ports.push_back(std::stoll(row[2]));
    std::vector<korvane_pc::KeyedRow> keyed;
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keyed.push_back({rows[i][1], ports[i], rows[i][5], rows[i][6], i});
    const korvane_pc::ProxyRowKeys table(std::move(keyed));
    for (auto _ : state) {
        const auto read = korvane_pc::read_proxy_list(text, format, table);
        if (read.added.size() != static_cast<std::size_t>(count)) state.SkipWithError("not every line was added");
        benchmark::DoNotOptimize(read);
    }
    state.SetLabel(std::string(korvane_pc::list_format_name(format)));
}

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::run_window_benchmarks(
        argc, argv, nullptr, [](int rows, const korvane::bench::DemoServiceChild*) {
            benchmark::RegisterBenchmark("BM_PasteIntoLoadedTable", BM_PasteIntoLoadedTable)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark("BM_RepeatedPaste", BM_RepeatedPaste)
                ->Args({rows, 10})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark("BM_ReadPastedList", BM_ReadPastedList)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond);
            for (const auto format : {korvane_pc::ListFormat::HostPortUserPass, korvane_pc::ListFormat::Auto}) {
                benchmark::RegisterBenchmark("BM_ReadProxyList", BM_ReadProxyList)
                    ->Args({rows, static_cast<int>(format)})
                    ->Unit(benchmark::kMillisecond);
            }
        });
}
