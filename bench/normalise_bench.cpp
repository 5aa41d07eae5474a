// list_proxies' normalisation against the plain parse of the same answer
// body: the bar is record building within twice the parse. Both run in the
// same process on the body the demo service sends for N proxies.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "client/proxy_list_answer.h"
#include "common/json_value.h"
#include "tools/demo_service/demo_catalog.h"

namespace {

int g_rows = 100000;

// Builds the body on the first call and returns the same string afterwards, so g_rows must have
// its final value by then; a later change would not alter the body.
const std::string& list_body() {
    static const std::string body = [] {
        korvane::Json answer = korvane::Json::object();
        answer["success"] = true;
        answer["total"] = g_rows;
        korvane::Json& data = answer["data"] = korvane::Json::array();
        for (const auto& proxy : korvane::demo::generated_proxies(static_cast<std::size_t>(g_rows)))
            data.push_back(korvane::demo::list_item(proxy));
        return answer.dump();
    }();
    return body;
}

void BM_PlainParse(benchmark::State& state) {
    const std::string& body = list_body();
    for (auto _ : state) {
        korvane::Json answer = korvane::Json::parse(body);
        benchmark::DoNotOptimize(answer);
        state.PauseTiming();
        answer = nullptr;  // freeing is not the parse's
        state.ResumeTiming();
    }
    // Iterations times body size, which the library turns into a bytes-per-second rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_BuildRecords(benchmark::State& state) {
    // Parsed once, outside the loop, so no parse time enters the record-building figure.
    const korvane::Json parsed = korvane::Json::parse(list_body());
    for (auto _ : state) {
        state.PauseTiming();
        // The call below takes its argument by move and may consume it, so each iteration gets a
        // fresh copy, made while the clock is stopped.
        korvane::Json answer = parsed;
        state.ResumeTiming();
        auto records = korvane_client::proxy_records(std::move(answer));
        benchmark::DoNotOptimize(records);
        state.PauseTiming();
        if (records.size() != static_cast<std::size_t>(g_rows)) state.SkipWithError("records missing");
        // Releases the records while timing is paused; left to the end of the scope, their
        // destruction would count as building time. clear alone keeps the vector's capacity, hence
        // shrink_to_fit.
        records.clear();
        records.shrink_to_fit();
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first because both the registrations and list_body use g_rows, and because
    // ReportUnrecognizedArguments ends the run on any option still in argv that the library does
    // not know.
    g_rows = korvane::bench::take_rows_option(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("BM_PlainParse", BM_PlainParse)->Arg(g_rows)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BuildRecords", BM_BuildRecords)->Arg(g_rows)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
