// List files of N proxies (100,000 unless --rows=N), about 80 bytes a line:
// an export written to a file in each format (the writer and the atomic,
// owner-only write), and a file opened on the List tab of the real window,
// from the file chosen until the view has caught up with the new rows.

#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QString>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "app/table/proxy_table.h"
#include "app/tabs/list_import.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "common/atomic_file.h"
#include "common/path_text.h"
#include "common/program_dir.h"
#include "common/text.h"
#include "list_formats/export_list.h"
#include "list_formats/list_format.h"

namespace {

using korvane_pc::ListFormat;

std::string address(int i) {
    return "127." + std::to_string(3 + i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

// Rows as a table of loaded and checked proxies shows them.
std::vector<korvane_pc::ExportRow> table_rows(int count) {
    std::vector<korvane_pc::ExportRow> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        korvane_pc::ExportRow& row = rows[static_cast<std::size_t>(i)];
        row.order_id = std::to_string(50000 + i);
        row.ip = address(i);
        row.port = std::to_string(10000 + i % 50000);
        row.protocol = i % 3 == 0 ? "socks5" : "http";
        row.ptype = i % 2 ? "Rotate" : "Static";
        row.user = "customer-" + std::to_string(100000 + i);
        row.pwd = "Mật-khẩu:" + std::to_string(i) + "-Đà-Nẵng@2024";
        row.live = i % 4 == 0 ? "Live" : "";
        row.ping = i % 4 == 0 ? std::to_string(20 + i % 300) + " ms" : "";
        row.rotate = i % 10 == 0 ? "OK" : "";
    }
    return rows;
}

// A list as a user saves it: host:port:user:pass, one proxy a line.
std::string list_text(int count) {
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 80);
    for (int i = 0; i < count; ++i) {
        text += address(i) + ":" + std::to_string(20000 + i % 40000) + ":customer-user-" +
                std::to_string(100000 + i) + ":S3cret-Mật-khẩu-" + std::to_string(1000000 + i) +
                "-Đà-Nẵng-0123456\r\n";
    }
    return text;
}

// The text as a file of the encoding holds it, with its byte-order mark.
std::string encoded(const std::string& text, bool utf16) {
    if (!utf16) return "\xEF\xBB\xBF" + text;
    const std::u16string units = korvane::to_utf16(text);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * units.size());
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The third argument 1: with the tab's protocol, so that the socks5 rows
// (a third) go as their URL in the plain formats.
void BM_ExportToFile(benchmark::State& state) {
    const auto format = static_cast<ListFormat>(state.range(0));
    const auto rows = table_rows(static_cast<int>(state.range(1)));
    const bool keep_protocol = state.range(2) != 0;
    const std::filesystem::path file = korvane::program_dir() / "export.txt";
    for (auto _ : state) {
        if (keep_protocol) {
            korvane_pc::export_to_file(file, rows, format, {korvane::kLineBreak, "http", true});
        } else {
            korvane_pc::export_to_file(file, rows, format);
        }
    }
    state.SetLabel(std::string(korvane_pc::list_format_name(format)) +
                   (keep_protocol ? ", keeping protocols" : ""));
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

void BM_ImportFile(benchmark::State& state) {
    const bool utf16 = state.range(0) != 0;
    const int count = static_cast<int>(state.range(1));
    const std::filesystem::path file = korvane::program_dir() / (utf16 ? "list-utf16.txt" : "list-utf8.txt");
    const std::string bytes = encoded(list_text(count), utf16);
    korvane::write_file_atomically(file, bytes);
    QString path = korvane_pc::to_qstring(korvane::path_to_utf8(file));

    korvane::bench::forget_stored_table();

    QWidget root;
    korvane_pc::KorvanePCApp app(&root);
    root.show();
    korvane::bench::show_tab(app, app.tab_list);
    app.list_import().choose_list_file = [&path] { return path; };
    QApplication::processEvents();

    korvane::bench::time_filling_an_empty_table(state, app, [&app] { app.list_import().on_open_list_file(); });
    if (app.table().model()->row_count() != count) state.SkipWithError("not every line was added");
    state.SetLabel(utf16 ? "UTF-16" : "UTF-8");
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::run_window_benchmarks(
        argc, argv, nullptr, [](int rows, const korvane::bench::DemoServiceChild*) {
            for (const ListFormat format : korvane_pc::kListFormats) {
                for (const int keep_protocol : {0, 1}) {
                    if (keep_protocol != 0 && korvane_pc::carries_protocol(format)) continue;
                    benchmark::RegisterBenchmark("BM_ExportToFile", BM_ExportToFile)
                        ->Args({static_cast<int>(format), rows, keep_protocol})
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
            for (const int utf16 : {0, 1}) {
                benchmark::RegisterBenchmark("BM_ImportFile", BM_ImportFile)
                    ->Args({utf16, rows})
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        });
}
