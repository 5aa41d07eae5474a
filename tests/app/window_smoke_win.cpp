// korvane_window_smoke: the real window of the Windows build, started the
// way korvane_pc.exe starts it, in the program folder it is copied into, and
// driven with real mouse input (SendInput) under Wine on a virtual display.
// scripts/test-stages/20-windows.sh runs it from the unpacked download, with
// a korvane_config.json there that points at the demo service:
//
//   korvane_window_smoke.exe session
//     the window's title and size; the list loaded through its button; a
//     double-click near both edges and in the middle of every label of a
//     rotating row's action cell, each dispatching that label; Check on a
//     local row; Disable Proxy; a click on the Port heading and an address
//     typed into the search box, then Use on the row shown first; then a
//     list call to a service
//     that never answers, in which the stage kills the program. The system
//     proxy is read back from the registry after each switch.
//   korvane_window_smoke.exe scene
//     the demo list loaded, one row in use and a local row checked live,
//     left on screen for scripts/screenshot-windows.sh until the window is
//     closed.
//
// Progress lines start with "smoke:"; a failure prints "smoke: FAILED: why"
// and ends the program with status 1.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/app_log.h"
#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "client/system_proxy_recovery.h"
#include "tests/app/real_input_win.h"
#include "tools/local_service/local_service.h"

namespace {

using namespace std::chrono_literals;
using korvane_pc::KorvanePCApp;
using korvane_pc::ProxyTableModel;
using korvane_pc::testing::send_clicks;
using korvane_pc::testing::send_text;

struct SmokeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void say(const std::string& line) {
    std::printf("smoke: %s\n", line.c_str());
    std::fflush(stdout);
}

void expect(bool ok, const std::string& what) {
    if (!ok) throw SmokeFailure(what);
}

// Runs the event loop until `done` holds, for at most `limit`.
void wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) throw SmokeFailure("timed out waiting for " + what);
        QEventLoop slice;
        QTimer::singleShot(20, &slice, &QEventLoop::quit);
        slice.exec();
    }
}

// The per-user Internet Settings values that the system proxy switch writes.
const wchar_t* const kInternetSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::optional<DWORD> proxy_enable() {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::string proxy_server() {
    wchar_t value[1024] = L"";
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return "(missing)";
    }
    return QString::fromWCharArray(value).toStdString();
}

std::string describe_proxy() {
    const auto enable = proxy_enable();
    return "ProxyEnable=" + (enable ? std::to_string(*enable) : std::string("(missing)")) + " ProxyServer=\"" +
           proxy_server() + "\"";
}

class Smoke {
public:
    explicit Smoke(KorvanePCApp& app) : app_(app) {}

    std::string status() const { return korvane_pc::to_utf8(app_.var_status->text()); }
    std::string cell(int row, int column) const { return std::string(app_.model->row_at(row).cell(column)); }
    bool marked(int row) const { return app_.model->index(row, 0).data(ProxyTableModel::UsingRole).toBool(); }

    void check_window() {
        QWidget* root = app_.root;
        wait_until([root] { return root->windowHandle() && root->windowHandle()->isExposed(); }, 60s,
                   "the window to be shown");
        const std::string title = korvane_pc::to_utf8(root->windowTitle());
        expect(title == "Korvane \u2013 PC Client", "window title \"" + title + "\"");
        expect(root->size() == QSize(1180, 680),
               "window size " + std::to_string(root->width()) + "x" + std::to_string(root->height()));
        const qreal scale = root->windowHandle()->devicePixelRatio();
        const QSize native = korvane_pc::testing::native_client_size(root);
        const QSize wanted(static_cast<int>(std::lround(1180 * scale)),
                           static_cast<int>(std::lround(680 * scale)));
        expect(native == wanted, "client area of " + std::to_string(native.width()) + "x" +
                                     std::to_string(native.height()) + " physical pixels at scale " +
                                     std::to_string(scale));
        // Qt falls back to other plugins without a word: the download must
        // carry the ones it ships for.
        const std::string platform = QGuiApplication::platformName().toStdString();
        const std::string style = QApplication::style()->name().toStdString();
        expect(platform == "windows", "platform plugin " + platform);
        expect(style == "windowsvista", "style " + style);
        say("window \"" + title + "\" 1180x680, " + std::to_string(native.width()) + "x" +
            std::to_string(native.height()) + " physical pixels at scale " + QString::number(scale).toStdString() +
            ", platform " + platform + ", style " + style);
    }

    // A button of the window, clicked once at its centre.
    void press(const char* name, const std::string& wanted_status, std::chrono::milliseconds limit = 60s) {
        auto* button = app_.root->findChild<QPushButton*>(QString::fromLatin1(name));
        expect(button != nullptr, std::string("no button ") + name);
        clear_status();
        send_clicks(button, button->rect().center(), 1);
        wait_for_status(wanted_status, limit, name);
    }

    // A double-click `offset` logical pixels into label `label` of the row's
    // action cell: the centre of the label's segment, or that many pixels
    // inside its left (positive) or right (negative) edge.
    void double_click_label(int row, int label, std::optional<int> offset, const std::string& wanted_status) {
        const QString actions = korvane_pc::to_qstring(cell(row, ProxyTableModel::Actions));
        const int labels = static_cast<int>(actions.split(QStringLiteral("   "), Qt::SkipEmptyParts).size());
        // Where the table shows the row, whatever its sort and filter.
        const QModelIndex shown = app_.sort_model->mapFromSource(app_.model->index(row, ProxyTableModel::Actions));
        expect(shown.isValid(), "row " + std::to_string(row) + " is not shown");
        app_.tree->scrollTo(shown);
        const QRect box = app_.tree->visualRect(shown);
        expect(box.isValid() && labels > label, "no action cell on row " + std::to_string(row));
        const double segment = static_cast<double>(box.width()) / labels;
        int x = static_cast<int>(std::floor((label + 0.5) * segment));
        if (offset && *offset > 0) x = static_cast<int>(std::floor(label * segment)) + *offset;
        if (offset && *offset < 0) x = static_cast<int>(std::ceil((label + 1) * segment)) + *offset - 1;
        const QPoint at(box.x() + x, box.center().y());
        clear_status();
        send_clicks(app_.tree->viewport(), at, 2);
        wait_for_status(wanted_status, 60s,
                        "label " + std::to_string(label) + " of row " + std::to_string(row) + " at x " +
                            std::to_string(x) + " of " + std::to_string(box.width()));
    }

    // Every label of the row's action cell, near both edges and in the middle.
    template <class Check>
    void every_point_of(int row, int label, const std::string& wanted_status, Check check) {
        for (const std::optional<int> offset :
             {std::optional<int>(3), std::optional<int>(), std::optional<int>(-3)}) {
            double_click_label(row, label, offset, wanted_status);
            check();
        }
    }

    // A click on a column's heading.
    void click_heading(int column) {
        QHeaderView* headings = app_.tree->horizontalHeader();
        const QPoint at(headings->sectionViewportPosition(column) + headings->sectionSize(column) / 2,
                        headings->height() / 2);
        send_clicks(headings->viewport(), at, 1);
    }

    // A click into the search box, then the text typed on the keyboard.
    void type_filter(const QString& text) {
        QLineEdit* box = app_.var_filter_text;
        send_clicks(box, box->rect().center(), 1);
        wait_until([box] { return box->hasFocus(); }, 30s, "the search box to take the keyboard");
        send_text(text);
        wait_until([box, text] { return box->text() == text; }, 30s,
                   "\"" + text.toStdString() + "\" in the search box");
    }

    void expect_proxy(DWORD enable, const std::string& server) {
        expect(proxy_enable() == enable && proxy_server() == server,
               "registry holds " + describe_proxy() + ", not ProxyEnable=" + std::to_string(enable) +
                   " ProxyServer=\"" + server + "\"");
    }

    std::optional<int> find_row(const std::function<bool(int)>& wanted) const {
        for (int row = 0; row < app_.model->row_count(); ++row) {
            if (wanted(row)) return row;
        }
        return std::nullopt;
    }

private:
    // A mark on the status line that no handler writes (and that is not
    // logged), so that a handler's text is seen even when it repeats.
    void clear_status() { app_.var_status->show_status(QStringLiteral("smoke: waiting")); }

    void wait_for_status(const std::string& wanted, std::chrono::milliseconds limit, const std::string& what) {
        wait_until([this] { return status() != "smoke: waiting"; }, limit, "a status text after " + what);
        expect(status() == wanted, what + " gave the status \"" + status() + "\", not \"" + wanted + "\"");
    }

    KorvanePCApp& app_;
};

std::string address(const Smoke& smoke, int row) {
    return smoke.cell(row, ProxyTableModel::Ip) + ":" + smoke.cell(row, ProxyTableModel::Port);
}

void load_demo_list(Smoke& smoke, KorvanePCApp& app) {
    smoke.press("load_list_button", "[OK] Đã tải 12 proxy từ API.");
    expect(app.model->row_count() == 12, "the table holds " + std::to_string(app.model->row_count()) + " rows");
    say("demo list loaded: 12 rows");
}

int rotating_row(const Smoke& smoke) {
    const auto row = smoke.find_row([&](int r) { return smoke.cell(r, ProxyTableModel::Ptype) == "Rotate"; });
    expect(row.has_value(), "no rotating row in the demo list");
    return *row;
}

// A row of the demo list without an order id on one of the demo service's
// listening loopback ports (the first two such rows; the third refuses).
int local_row(const Smoke& smoke) {
    const auto row = smoke.find_row([&](int r) {
        return smoke.cell(r, ProxyTableModel::OrderId).empty() &&
               smoke.cell(r, ProxyTableModel::Ip) == "127.0.0.1";
    });
    expect(row.has_value(), "no local row in the demo list");
    return *row;
}

int static_row(const Smoke& smoke) {
    const auto row = smoke.find_row([&](int r) { return smoke.cell(r, ProxyTableModel::Ptype) == "Static"; });
    expect(row.has_value(), "no static row in the demo list");
    return *row;
}

void run_session(KorvanePCApp& app) {
    Smoke smoke(app);
    smoke.check_window();
    load_demo_list(smoke, app);

    const int rotating = rotating_row(smoke);
    const std::string rotating_address = address(smoke, rotating);
    const std::string order = smoke.cell(rotating, ProxyTableModel::OrderId);
    const std::string port = smoke.cell(rotating, ProxyTableModel::Port);
    expect(smoke.cell(rotating, ProxyTableModel::Actions) == "[Use]   [Rotate]   [Check]",
           "rotating row's action cell \"" + smoke.cell(rotating, ProxyTableModel::Actions) + "\"");

    smoke.every_point_of(rotating, 0, "[OK] Dùng proxy " + rotating_address, [&] {
        smoke.expect_proxy(1, "http=" + rotating_address + ";https=" + rotating_address);
        expect(smoke.marked(rotating) && smoke.cell(rotating, ProxyTableModel::Using) == "Using",
               "the used row carries no in-use mark");
    });
    say("Use: each point of [Use] switched the system proxy on to " + rotating_address);

    smoke.every_point_of(rotating, 1, "[OK] Rotate thành công cho Order " + order + " port " + port + ".", [&] {
        expect(smoke.cell(rotating, ProxyTableModel::Rotate) == "OK", "rotate cell not OK");
        // The call went direct and the system proxy came back after it.
        smoke.expect_proxy(1, "http=" + rotating_address + ";https=" + rotating_address);
    });
    say("Rotate: each point of [Rotate] asked the service to rotate Order " + order + " port " + port);

    smoke.every_point_of(rotating, 2, "[OK] Proxy " + rotating_address + " => LIVE (API status).", [&] {
        expect(smoke.cell(rotating, ProxyTableModel::Live) == "Live", "live cell not Live");
    });
    say("Check: each point of [Check] asked the service for the status of " + rotating_address);

    const int local = local_row(smoke);
    const std::string local_address = address(smoke, local);
    smoke.double_click_label(local, 1, std::nullopt,
                             "[OK] Proxy " + local_address + " => LIVE (kết nối trực tiếp).");
    expect(smoke.cell(local, ProxyTableModel::Live) == "Live", "local row's live cell not Live");
    say("Check: " + local_address + " is live by a direct connection");

    smoke.press("disable_proxy_button", "[OK] Đã tắt System Proxy.");
    smoke.expect_proxy(0, "http=" + rotating_address + ";https=" + rotating_address);
    expect(!smoke.find_row([&](int r) { return smoke.marked(r); }), "a row is still marked in use");
    say("Disable Proxy: ProxyEnable 0");

    // Sorted by port with a click on its heading and filtered by typing a
    // part of an address: Use on the row shown first switches to that row,
    // which is not the one added first.
    smoke.click_heading(ProxyTableModel::Port);
    wait_until([&] { return app.sort_model->sort_column() == ProxyTableModel::Port; }, 30s,
               "the table to sort by port");
    smoke.type_filter(QStringLiteral("198.51.100"));
    const int shown = app.sort_model->shown_count();
    expect(shown == 4, std::to_string(shown) + " rows shown for 198.51.100, not 4");
    for (int at = 0; at < shown; ++at) {
        const int row = app.sort_model->model_row(at);
        expect(smoke.cell(row, ProxyTableModel::Ip).starts_with("198.51.100."),
               "row " + address(smoke, row) + " shown for 198.51.100");
        if (at > 0) {
            const int before = app.sort_model->model_row(at - 1);
            expect(std::stoi(smoke.cell(before, ProxyTableModel::Port)) <=
                       std::stoi(smoke.cell(row, ProxyTableModel::Port)),
                   "ports shown out of order");
        }
    }
    const int other = app.sort_model->model_row(0);
    expect(other != 0, "the row shown first is the row added first");
    const std::string other_address = address(smoke, other);
    smoke.double_click_label(other, 0, std::nullopt, "[OK] Dùng proxy " + other_address);
    smoke.expect_proxy(1, "http=" + other_address + ";https=" + other_address);
    say("sorted by port and filtered to 198.51.100: the row shown first is row " + std::to_string(other) + " of " +
        std::to_string(app.model->row_count()));
    say("Use: system proxy on to " + other_address);

    // A service that takes the request and never answers: the list call
    // stays inside the direct route guard until the stage kills the program.
    korvane::local_service::LocalService stalled;
    korvane::local_service::Answer silence = korvane::local_service::Answer::json("{}");
    silence.delay = std::chrono::minutes(5);
    stalled.answer_with(silence);
    app.var_api_base->setText(QString::fromStdString(stalled.base_url()));
    // Longer than the stage ever waits: the call is still inside the guard
    // whenever the stage gets round to killing the program.
    app.client.set_request_timeout(std::chrono::minutes(10));
    say("stalling: a list call to " + stalled.base_url() + " that is never answered");
    auto* load = app.root->findChild<QPushButton*>(QStringLiteral("load_list_button"));
    send_clicks(load, load->rect().center(), 1);
    // The handler runs inside this wait and does not come back while the
    // call stalls.
    wait_until([&] { return smoke.status().starts_with("[FAIL]"); }, 60s, "the stalled call to end");
    throw SmokeFailure("the stalled list call ended before the program was killed: " + smoke.status());
}

void run_scene(KorvanePCApp& app) {
    Smoke smoke(app);
    smoke.check_window();
    load_demo_list(smoke, app);
    const int used = static_row(smoke);
    smoke.double_click_label(used, 0, std::nullopt, "[OK] Dùng proxy " + address(smoke, used));
    const int local = local_row(smoke);
    smoke.double_click_label(local, 1, std::nullopt,
                             "[OK] Proxy " + address(smoke, local) + " => LIVE (kết nối trực tiếp).");
    // No selection and no focus frame left over from the clicks.
    app.tree->clearSelection();
    app.tree->setCurrentIndex({});
    say("scene ready");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "session" && mode != "scene") {
        std::fprintf(stderr, "usage: korvane_window_smoke session|scene\n");
        return 2;
    }
    // As korvane_pc.exe starts.
    korvane_pc::log("=== Korvane PC Client starting ===");
    korvane_client::recover_system_proxy();
    QApplication application(argc, argv);
    QWidget root;
    KorvanePCApp app(&root);
    root.show();
    try {
        if (mode == "session") {
            run_session(app);
        } else {
            run_scene(app);
            // Until the screenshot is taken and the window closed.
            QTimer::singleShot(5min, &application, &QApplication::quit);
            return application.exec();
        }
    } catch (const std::exception& error) {
        say(std::string("FAILED: ") + error.what());
        return 1;
    }
    return 0;
}
