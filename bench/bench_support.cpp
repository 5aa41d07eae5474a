#include "bench/bench_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <QApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "common/program_dir.h"

namespace korvane::bench {

int take_rows_option(int& argc, char** argv) {
    int rows = 100000;
    // Starts at 1 to keep the program name. Since `kept` never passes `i`, moving arguments down
    // overwrites none still to be read: {prog, --rows=50, --x} becomes {prog, --x} with argc 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--rows=")) {
            // Skips the 7 characters of "--rows=". atoi gives 0 for text that is no number, which
            // the next check refuses.
            rows = std::atoi(argv[i] + 7);
            if (rows <= 0) throw std::invalid_argument("--rows takes a positive count");
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return rows;
}

DemoServiceChild::DemoServiceChild(const std::string& program, int rows) : process_(std::make_unique<QProcess>()) {
    // Passes the child's error output through, while its standard output stays readable for the
    // line awaited below.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QString::fromStdString(program), {QStringLiteral("--size"), QString::number(rows),
                                                      QStringLiteral("--watch-pid"), QString::number(::getpid())});
    // First line: "Korvane demo service: http://127.0.0.1:PORT (N proxies)".
    while (!process_->canReadLine()) {
        // The 60 seconds apply to each wait for data, not to the whole start. A child that exits
        // early also ends up here.
        if (!process_->waitForReadyRead(60000)) throw std::runtime_error("the demo service did not start");
    }
    const std::string line = process_->readLine().toStdString();
    const auto start = line.find("http://");
    // The address ends at the first space after it.
    const auto end = line.find(' ', start);
    if (start == std::string::npos) throw std::runtime_error("unexpected first line: " + line);
    base_url_ = line.substr(start, end - start);
}

DemoServiceChild::~DemoServiceChild() {
    process_->terminate();
    // Gives the child ten seconds to end by itself before it is killed.
    if (!process_->waitForFinished(10000)) process_->kill();
}

int run_window_benchmarks(int& argc, char** argv, const char* demo_service_program,
                          const RegisterBenchmarks& register_benchmarks) {
    const int rows = take_rows_option(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Must come before the QApplication, which picks its platform when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application and the service, so the folder is removed only after both
    // are gone.
    const QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    korvane::set_program_dir(dir.path().toStdString());

    const QApplication application(argc, argv);
    std::optional<DemoServiceChild> service;
    if (demo_service_program != nullptr) service.emplace(demo_service_program, rows);
    // The pointer stays valid through the run below, but not after this function returns.
    register_benchmarks(rows, service ? &*service : nullptr);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

void forget_stored_table() {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::remove(korvane::program_dir() / (std::string("korvane_pc.db") + suffix), ignored);
    }
}

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    // The first two fields are total and resident size, in pages. If the file cannot be read, both
    // stay 0 and so does the result.
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace korvane::bench
