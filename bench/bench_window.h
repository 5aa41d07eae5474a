#pragma once

// What the benchmarks of the real window share.

#include <cstddef>
#include <cstdint>
#include <string>

#include <QApplication>
#include <QTabWidget>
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

}  // namespace korvane::bench
