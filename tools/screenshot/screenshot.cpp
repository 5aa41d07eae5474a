// Renders the main window, as a newcomer sees it after the first minute, to
// a PNG file: the demo service's list loaded with the button, one row in use
// and one row checked live. With --sorted, the table then sorted by port,
// highest first, and filtered to the order 10002 typed into the search box.
// Usage: korvane_screenshot OUTPUT.png [--sorted]
// It works in a temporary program folder, so no real configuration is read
// or written, and its service lives in this process.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>

#include "app/korvane_pc_app.h"
#include "client/korvane_client.h"
#include "common/program_dir.h"
#include "tools/demo_service/demo_service.h"
#include "tools/screenshot/accepting_platform.h"

namespace {

using korvane_pc::KorvanePCApp;
using korvane_pc::ProxyTableModel;

int fail(const std::string& why) {
    std::fprintf(stderr, "korvane_screenshot: %s\n", why.c_str());
    return 1;
}

// The first row whose cell in column equals text.
std::optional<std::string> row_where(const KorvanePCApp& app, int column, const std::string& text) {
    for (int row = 0; row < app.model->row_count(); ++row) {
        if (app.model->row_at(row).cell(column) == text) return app.model->iid_at(row);
    }
    return std::nullopt;
}

bool status_starts_with(const KorvanePCApp& app, const char* prefix) {
    return app.var_status->text().startsWith(QString::fromUtf8(prefix));
}

}  // namespace

int main(int argc, char** argv) {
    const bool sorted = argc == 3 && std::string(argv[2]) == "--sorted";
    if (argc != 2 && !sorted) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [--sorted]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = std::filesystem::absolute(argv[1]);

    QApplication application(argc, argv);
    const QTemporaryDir folder;
    if (!folder.isValid()) return fail("no temporary folder");
    korvane::set_program_dir(folder.path().toStdString());

    korvane::demo::DemoService service;
    // The demo configuration, written by the client's own code before the
    // window reads it, as the start script's copy is.
    korvane_client::KorvaneClient("", "", nullptr, std::nullopt, korvane_client::DEFAULT_CONFIG_FILE())
        .save_config(service.base_url(), std::string(korvane::demo::kDemoToken));

    QWidget root;
    KorvanePCApp app(&root, std::make_shared<korvane::screenshot::AcceptingPlatform>());
    root.show();
    QApplication::processEvents();

    root.findChild<QPushButton*>(QStringLiteral("load_list_button"))->click();
    if (!status_starts_with(app, "[OK] Đã tải"))
        return fail("loading failed: " + app.var_status->text().toStdString());

    const auto in_use = row_where(app, ProxyTableModel::Ip, "198.51.100.20");
    const auto local = row_where(app, ProxyTableModel::Ip, "127.0.0.1");
    if (!in_use || !local) return fail("the demo list lacks its sample rows");
    app.handle_use(*in_use, *app._row_info(*in_use));
    if (!status_starts_with(app, "[OK] Dùng proxy"))
        return fail("use failed: " + app.var_status->text().toStdString());
    app.handle_check(*local, *app._row_info(*local));
    if (!status_starts_with(app, "[OK] Proxy 127.0.0.1:")) {
        return fail("check failed: " + app.var_status->text().toStdString());
    }
    if (sorted) {
        app.tree->horizontalHeader()->setSortIndicator(ProxyTableModel::Port, Qt::DescendingOrder);
        app.var_filter_text->setText(QStringLiteral("10002"));
        if (app.sort_model->shown_count() == 0) return fail("the filter hid every row");
    }
    QApplication::processEvents();

    if (!root.grab().save(QString::fromStdString(output.string()), "PNG")) {
        return fail("cannot write " + output.string());
    }
    return 0;
}
