// Renders the main window, as a newcomer first sees it, to a PNG file.
// Usage: korvane_screenshot OUTPUT.png
// It works in a folder of its own, so no real configuration is read.
#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include "app/korvane_pc_app.h"
#include "common/program_dir.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = std::filesystem::absolute(argv[1]);
    const auto folder = std::filesystem::temp_directory_path() / "korvane-screenshot";
    std::filesystem::create_directories(folder);
    korvane::set_program_dir(folder);

    QApplication application(argc, argv);
    QWidget root;
    korvane_pc::KorvanePCApp app(&root);
    root.show();
    QApplication::processEvents();
    if (!root.grab().save(QString::fromStdString(output.string()), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", output.string().c_str());
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
