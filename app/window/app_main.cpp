#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/app_log.h"
#include "app/app_main.h"
#include "app/desktop/desktop_shell.h"
#include "app/desktop/single_instance.h"
#include "app/desktop/start_with_windows.h"
#include "app/korvane_pc_app.h"
#include "app/settings/window_settings.h"
#include "checks/open_files.h"
#include "client/system_proxy_recovery.h"
#include "common/program_dir.h"
#include "window/diagnostics.h"
#include "window/display_check.h"

namespace korvane_pc {

int run_program(int argc, char** argv) {
    log("=== Korvane PC Client starting ===");
    // A desktop session often starts programs with a soft limit of 1,024
    // open files, which would halve a batch of 1,000 direct checks.
    raise_open_file_limit();
    // One copy per program folder: a second start shows the first copy's
    // window and ends, before it touches the folder's settings or the
    // system proxy journal of a call the first copy may be making.
    SingleInstance instance(korvane::program_dir());
    if (!instance.is_first()) {
        log("Korvane PC Client đang chạy từ thư mục này: đưa cửa sổ của nó lên trước.");
        return 0;
    }
    // Qt aborts the process when it cannot open its platform, so the display
    // is looked for before any Qt object exists.
    if (const auto problem = find_display_problem(argc, argv)) {
        // Without a window what a killed call left is still put back; the
        // window does it itself, and says so on the status line.
        korvane_client::recover_system_proxy();
        write_trace("creating the top-level window", std::runtime_error(*problem));
        return 0;
    }

    QApplication application(argc, argv);
    QWidget root;
    // A failure while the window is built is not caught: it ends the program
    // with its trace and a non-zero status.
    KorvanePCApp app(&root);
    instance.on_wake([&app] { app.desktop().bring_to_front(); });
    // Started by Windows at log-on, it may wait in the tray: only where
    // there is one to bring it back from.
    const bool autostarted = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return argument != nullptr && std::string_view(argument) == kAutostartArgument;
    });
    const bool in_tray = autostarted && app.settings().flag(setting::kStartInTray) &&
                         app.desktop().tray() != nullptr && app.desktop().tray()->isVisible();
    if (in_tray) {
        log("Khởi động cùng Windows: chương trình chờ ở khay hệ thống.");
    } else {
        root.show();
    }
    return application.exec();
}

}  // namespace korvane_pc
