// The store's share of the table's speed bars, without a window: the rows
// handed over until they are committed, the batch built on the caller's
// thread, and the rows read back at start, on a real file in a folder of
// this run's own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "common/program_dir.h"
#include "store/table_store.h"

namespace {

using korvane_pc::RowBatch;
using korvane_pc::RowText;
using korvane_pc::StoredRow;
using korvane_pc::TableStore;
using Clock = std::chrono::steady_clock;

int g_rows = 100000;

// What a loaded table holds, as texts the window has: a row's cells and
// results, as the model keeps them.
struct SourceRow {
    std::array<std::string, korvane_pc::kRowTextCount> texts;
};

const std::vector<SourceRow>& source_rows() {
    static const std::vector<SourceRow> rows = [] {
        std::vector<SourceRow> made(static_cast<std::size_t>(g_rows));
        for (std::size_t i = 0; i < made.size(); ++i) {
            const std::string n = std::to_string(i);
            made[i].texts = {std::to_string(10001 + i % 3),
                             "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
                                 std::to_string(i % 256),
                             std::to_string(1024 + i % 60000),
                             i % 3 == 0 ? "socks5" : "http",
                             i % 2 == 0 ? "Rotate" : "Static",
                             "user" + n,
                             "pass-" + n + "-x",
                             "",
                             i % 2 == 0 ? "Live" : "Die",
                             "",
                             i % 2 == 0 ? "[Use]   [Rotate]   [Check]" : "[Use]   [Check]",
                             i % 2 == 0 ? "203.0.113." + std::to_string(i % 256) : "",
                             i % 2 == 0 ? "" : "connection refused",
                             "direct",
                             "",
                             ""};
        }
        return made;
    }();
    return rows;
}

// On the caller's thread: the views of every row's texts copied into one batch.
RowBatch build_batch() {
    const std::vector<SourceRow>& rows = source_rows();
    RowBatch batch;
    batch.reserve(rows.size(), rows.size() * 96);
    StoredRow row;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        row.id = i + 1;
        for (std::size_t t = 0; t < korvane_pc::kRowTextCount; ++t) row.texts[t] = rows[i].texts[t];
        row.ping_ms = static_cast<std::int32_t>(i % 900);
        row.checked_at_ms = 1767139200000 + static_cast<std::int64_t>(i);
        row.origin = korvane_pc::RowOrigin::Service;
        batch.add(row);
    }
    return batch;
}

// A fresh folder for each file, so no run reads another's.
std::filesystem::path fresh_folder() {
    static int count = 0;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("korvane-store-bench-" + std::to_string(std::random_device{}()) + "-" + std::to_string(count++));
    std::filesystem::create_directories(dir);
    return dir;
}

TableStore::Options in_folder(const std::filesystem::path& dir) {
    TableStore::Options options;
    options.folder = dir;
    options.fallback_folder = dir;
    return options;
}

void BM_BuildBatch(benchmark::State& state) {
    source_rows();
    for (auto _ : state) {
        RowBatch batch = build_batch();
        benchmark::DoNotOptimize(batch);
    }
    state.SetLabel(std::to_string(build_batch().text_bytes() / 1024) + " KiB of texts");
}

// From the call that hands the rows over until they are committed, on a
// store that holds them already: `post` hands them over.
void time_saves(benchmark::State& state, std::uint64_t (TableStore::*post)(RowBatch)) {
    const std::filesystem::path dir = fresh_folder();
    TableStore store(in_folder(dir));
    store.wait_loaded();
    store.replace_all(build_batch());
    store.flush();
    for (auto _ : state) {
        RowBatch batch = build_batch();
        const auto start = Clock::now();
        (store.*post)(std::move(batch));
        if (!store.flush()) {
            // A full disk, say: the run stops here, its folder removed.
            state.SkipWithError("the commit failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    store.close();
    std::filesystem::remove_all(dir);
}

// As a load does: every stored row replaced.
void BM_SaveRows(benchmark::State& state) { time_saves(state, &TableStore::replace_all); }

// The rows that checks changed, written again in place: every row here.
void BM_UpdateRows(benchmark::State& state) { time_saves(state, &TableStore::upsert_rows); }

// At start: the file opened, checked and read into one batch.
void BM_ReadRows(benchmark::State& state) {
    const std::filesystem::path dir = fresh_folder();
    {
        TableStore store(in_folder(dir));
        store.replace_all(build_batch());
    }
    for (auto _ : state) {
        TableStore store(in_folder(dir));
        const korvane_pc::StoredTable table = store.wait_loaded();
        if (table.rows.size() != static_cast<std::size_t>(g_rows)) {
            state.SkipWithError("rows missing");
            break;
        }
        state.PauseTiming();
        store.close();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    g_rows = korvane::bench::take_rows_option(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("BM_BuildBatch", BM_BuildBatch)->Arg(g_rows)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SaveRows", BM_SaveRows)
        ->Arg(g_rows)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UpdateRows", BM_UpdateRows)
        ->Arg(g_rows)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReadRows", BM_ReadRows)->Arg(g_rows)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
