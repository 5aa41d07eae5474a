#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QLabel>
#include <QWidget>

#include "app/korvane_pc_app.h"
#include "tests/support/temp_program_dir.h"

namespace korvane_pc::testing {

// The main window in a program folder of its own. The folder is set, and
// any configuration file written, before the client reads it.
struct TestWindow {
    explicit TestWindow(std::shared_ptr<korvane::SystemProxyPlatform> platform = nullptr,
                        const std::string& config = {})
        : app((write_config(dir, config), &root), std::move(platform)) {}

    QString status() const { return app.var_status->text(); }
    std::string app_log() const { return korvane::testing::read_file(dir.file("korvane_pc.log")); }

    korvane::testing::TempProgramDir dir;
    QWidget root;
    KorvanePCApp app;

private:
    static void write_config(const korvane::testing::TempProgramDir& folder, const std::string& config) {
        if (!config.empty()) korvane::testing::write_file(folder.file("korvane_config.json"), config);
    }
};

// Everything written to the standard error stream while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Stops capturing (once) and gives what was written.
    std::string text();

private:
    std::filesystem::path file_;
    int saved_ = -1;
    std::string text_;
};

}  // namespace korvane_pc::testing
