#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QProcess;

namespace korvane::bench {

// Takes "--rows=N" out of the arguments (so Google Benchmark never sees it):
// the table size the benchmarks work on; 100,000 unless given. The CI smoke
// run passes a small N.
int take_rows_option(int& argc, char** argv);

// The demo service as a child process serving `rows` generated proxies, so
// that neither its time on the CPU nor its memory counts as the client's.
class DemoServiceChild {
public:
    DemoServiceChild(const std::string& program, int rows);
    ~DemoServiceChild();
    DemoServiceChild(const DemoServiceChild&) = delete;
    DemoServiceChild& operator=(const DemoServiceChild&) = delete;

    const std::string& base_url() const { return base_url_; }

private:
    std::unique_ptr<QProcess> process_;
    std::string base_url_;
};

// What main() of every benchmark program of the real window does: takes
// --rows=N, hands the other arguments to Google Benchmark, runs Qt offscreen
// unless QT_QPA_PLATFORM says otherwise, keeps logs and settings in a folder
// of this run's own, starts the demo service as a child serving `rows`
// proxies when its program is named (else the service given is null), lets
// `register_benchmarks` register the benchmarks, and runs them. Returns
// main()'s exit status.
using RegisterBenchmarks = std::function<void(int rows, const DemoServiceChild* service)>;
int run_window_benchmarks(int& argc, char** argv, const char* demo_service_program,
                          const RegisterBenchmarks& register_benchmarks);

// Removes the table a window of an earlier benchmark left in the run's
// folder, so that the next window starts empty instead of with its rows.
void forget_stored_table();
// The same as a member declared before a window's: the window opens empty.
struct FreshTable {
    FreshTable() { forget_stored_table(); }
};

// Resident memory of this process in bytes.
std::size_t resident_bytes();

}  // namespace korvane::bench
