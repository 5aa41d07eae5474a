#pragma once

#include <cstddef>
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

// Resident memory of this process in bytes.
std::size_t resident_bytes();

}  // namespace korvane::bench
