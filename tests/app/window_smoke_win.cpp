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
//     local row; "Check all" on the demo list, then again against a service
//     that holds its answers, while tabs are clicked, until Stop;
//     Disable Proxy; a click on the Port heading and an address
//     typed into the search box, then Use on the row shown first, and
//     Disable Proxy from the tray menu; the dark look when
//     AppsUseLightTheme turns 0 (read from a screenshot) and back;
//     "Khởi động cùng Windows" switched on from the tray menu while the
//     stage reads the Run value ("run-value-read" beside the program says
//     it has), then off; the window closed to the tray, where a second start of korvane_pc.exe
//     (run by the stage on "smoke: waiting for a second start") finds it
//     and brings it to the front; the window closed on another tab at
//     another size and opened again as it was; then a list call to a
//     service that never answers, in which the stage kills the program.
//     The system proxy is read back from the registry after each switch,
//     and as the window shows it, the Disable controls greyed out exactly
//     while it is off.
//     These two keep the system proxy's own form for every row ("Không
//     dùng relay"), as the switch always wrote it.
//   korvane_window_smoke.exe relay
//     Use through the relay, as the setting has it by default: the Manual
//     tab's Use on the stage's tinyproxy (BasicAuth) and microsocks (a
//     SOCKS5 login), each followed by a WinINet client that follows the
//     system proxy (INTERNET_OPEN_TYPE_PRECONFIG) fetching a page of the
//     local service; a wrong password, which the status line calls a
//     refused login; then the relay left carrying the system proxy, with
//     its watchdog, until the stage kills the program.
//   korvane_window_smoke.exe scene [dark|checking|checked]
//     the demo list loaded, one row in use and a local row checked live,
//     left on screen for scripts/screenshot-windows.sh until the window is
//     closed; with "dark", AppsUseLightTheme 0 first; with "checking",
//     "Check all" running, its service calls held by a service of this
//     program; with "checked", "Check all" ended.
//
// Progress lines start with "smoke:"; a failure prints "smoke: FAILED: why"
// and ends the program with status 1.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/app_log.h"
#include "app/checks_strip/check_panel.h"
#include "app/checks_strip/check_strip.h"
#include "app/desktop/desktop_shell.h"
#include "app/desktop/single_instance.h"
#include "app/desktop/ui_colours.h"
#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "app/relay/relay_control.h"
#include "app/settings/setting_keys.h"
#include "app/settings/window_settings.h"
#include "app/table/proxy_table.h"
#include "app/window/window_calls.h"
#include "client/system_proxy_recovery.h"
#include "common/program_dir.h"
#include "tests/app/real_input_win.h"
#include "tests/support/local_proxies.h"
#include "tests/support/wininet_fetch.h"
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

// The user's choice of the light or the dark look, and the broadcast with
// which Windows' settings tell every window that it changed.
void set_apps_use_light_theme(DWORD light) {
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
    expect(status == ERROR_SUCCESS, "cannot set AppsUseLightTheme: error " + std::to_string(status));
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
}

HWND handle_of(QWidget* window) {
    return reinterpret_cast<HWND>(window->winId());  // NOLINT(performance-no-int-to-ptr)
}

// What the screen shows of `area` of `widget`: a real screenshot.
QImage on_screen(QWidget* widget, const QRect& area) {
    QScreen* screen = widget->screen();
    const QPoint at = widget->mapToGlobal(area.topLeft()) - screen->geometry().topLeft();
    return screen->grabWindow(0, at.x(), at.y(), area.width(), area.height()).toImage();
}

// WCAG 2 contrast of two colours.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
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
    std::string cell(int row, int column) const {
        return std::string(app_.table().model()->row_at(row).cell(column));
    }
    bool marked(int row) const {
        return app_.table().model()->index(row, 0).data(ProxyTableModel::UsingRole).toBool();
    }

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
        // The native look, or Fusion for the dark one.
        const std::string wanted_style = app_.desktop().theme().dark() ? "fusion" : "windowsvista";
        expect(style == wanted_style, "style " + style);
        // A 1366 x 768 laptop at 150 % leaves about 910 x 485 logical pixels
        // beside the taskbar, with Windows' own fonts.
        const QSize least = root->minimumSizeHint();
        expect(least.width() <= 900 && least.height() <= 470,
               "least window size " + std::to_string(least.width()) + "x" + std::to_string(least.height()));
        say("least window size " + std::to_string(least.width()) + "x" + std::to_string(least.height()));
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
        const QModelIndex shown =
            app_.table().sort_model()->mapFromSource(app_.table().model()->index(row, ProxyTableModel::Actions));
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
        QLineEdit* box = app_.table().filter_text();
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
        for (int row = 0; row < app_.table().model()->row_count(); ++row) {
            if (wanted(row)) return row;
        }
        return std::nullopt;
    }

    // Runs `action` (a click) and waits for the status text it leads to.
    template <class Action>
    void expect_status_after(Action action, const std::string& wanted, const std::string& what) {
        clear_status();
        action();
        wait_for_status(wanted, 30s, what);
    }

private:
    // A mark on the status line that no handler writes (and that is not
    // logged), so that a handler's text is seen even when it repeats.
    void clear_status() { app_.var_status->show_status(QStringLiteral("smoke: waiting")); }

    void wait_for_status(const std::string& wanted, std::chrono::milliseconds limit, const std::string& what) {
        // A service call or a check shows "[CALL] ..." while it waits off
        // the GUI thread; its own text comes when it ends.
        wait_until(
            [this] {
                return status() != "smoke: waiting" && !status().starts_with("[CALL] ") && !app_.calls().busy();
            },
            limit, "a status text after " + what);
        expect(status() == wanted, what + " gave the status \"" + status() + "\", not \"" + wanted + "\"");
    }

    KorvanePCApp& app_;
};

std::string address(const Smoke& smoke, int row) {
    return smoke.cell(row, ProxyTableModel::Ip) + ":" + smoke.cell(row, ProxyTableModel::Port);
}

void load_demo_list(Smoke& smoke, KorvanePCApp& app) {
    smoke.press("load_list_button", "[OK] Đã tải 12 proxy từ API.");
    expect(app.table().model()->row_count() == 12,
           "the table holds " + std::to_string(app.table().model()->row_count()) + " rows");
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

// The window as it is now, and a way to close it and open it again as
// korvane_pc.exe would at its next start.
struct Window {
    std::unique_ptr<QWidget> root;
    std::unique_ptr<KorvanePCApp> app;

    void open() {
        app.reset();
        root = std::make_unique<QWidget>();
        app = std::make_unique<KorvanePCApp>(root.get());
        root->show();
    }
};

// The tab area, which the window keeps to itself.
QTabWidget* tabs(const KorvanePCApp& app) {
    auto* found = app.root->findChild<QTabWidget*>(QStringLiteral("tabs"));
    expect(found != nullptr, "no tab area");
    return found;
}

QAction* action(KorvanePCApp& app, const char* name) {
    auto* found = app.root->findChild<QAction*>(QString::fromLatin1(name));
    expect(found != nullptr, std::string("no action ") + name);
    return found;
}

void click_tab(KorvanePCApp& app, int index) {
    QTabBar* bar = tabs(app)->tabBar();
    send_clicks(bar, bar->tabRect(index).center(), 1);
    wait_until([&] { return tabs(app)->currentIndex() == index; }, 30s, "tab " + std::to_string(index));
}

// What switches the system proxy off is there only while the registry has
// it on.
void expect_off_switches(KorvanePCApp& app) {
    const bool on = proxy_enable() == 1;
    for (const char* name : {"disable_proxy_button", "manual_disable_button"}) {
        const auto* button = app.root->findChild<QPushButton*>(QString::fromLatin1(name));
        expect(button != nullptr && button->isEnabled() == on,
               std::string(name) + (on ? " greyed out" : " enabled") + " with " + describe_proxy());
    }
    expect(
        action(app, "tray_disable_proxy_action")->isEnabled() == on,
        std::string("the tray's Disable Proxy") + (on ? " greyed out" : " enabled") + " with " + describe_proxy());
}

void expect_system_proxy_shown(KorvanePCApp& app, const std::string& address) {
    const std::string line = address.empty() ? "System Proxy: tắt" : "System Proxy: " + address;
    const auto* label = app.root->findChild<QLabel*>(QStringLiteral("var_system_proxy"));
    expect(label != nullptr, "no system proxy beside Disable Proxy");
    const std::string shown = korvane_pc::to_utf8(label->text());
    expect(shown == line, "beside Disable Proxy: \"" + shown + "\", not \"" + line + "\"");
    expect_off_switches(app);
    if (QSystemTrayIcon* tray = app.desktop().tray(); tray != nullptr && !address.empty()) {
        const std::string tooltip = korvane_pc::to_utf8(tray->toolTip());
        expect(tooltip == "Korvane \u2013 " + address, "tray tooltip \"" + tooltip + "\"");
    }
}

// The tray icon's menu, opened where the tray would open it, and one of its
// items clicked with the mouse.
void click_tray_item(KorvanePCApp& app, const char* name) {
    QMenu* menu = app.desktop().tray_menu();
    QAction* item = action(app, name);
    const QRect screen = app.root->screen()->availableGeometry();
    menu->popup(screen.bottomRight() - QPoint(menu->sizeHint().width() + 40, menu->sizeHint().height() + 40));
    wait_until([menu] { return menu->windowHandle() != nullptr && menu->windowHandle()->isExposed(); }, 30s,
               "the tray menu");
    send_clicks(menu, menu->actionGeometry(item).center(), 1);
}

// The program's value under the Run key, as Windows reads it at logon.
std::optional<std::wstring> run_value() {
    const wchar_t* const key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, L"Korvane PC Client", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key, L"Korvane PC Client", RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(std::wcslen(text.c_str()));
    return text;
}

// "Khởi động cùng Windows" switched on from the tray menu while the stage
// reads the Run value with reg, then off again, which removes the value.
void check_start_with_windows(KorvanePCApp& app) {
    QAction* start = action(app, "start_with_windows_action");
    expect(start->isEnabled() && !start->isChecked() && !run_value(), "the Run value is there before the switch");
    click_tray_item(app, "start_with_windows_action");
    wait_until([start] { return start->isChecked() && run_value(); }, 30s, "the Run value to be written");
    const std::filesystem::path read = korvane::program_dir() / "run-value-read";
    say("waiting for the Run value to be read: start with Windows switched on from the tray menu");
    wait_until([&read] { return std::filesystem::exists(read); }, 180s, "the stage to read the Run value");
    click_tray_item(app, "start_with_windows_action");
    wait_until([start] { return !start->isChecked() && !run_value(); }, 30s, "the Run value to go");
    say("start with Windows switched off from the tray menu: the Run value is gone");
}

// AppsUseLightTheme 0: the window turns dark as Windows tells it, with a
// dark background on screen and the row in use still readable; then back.
void check_dark_look(KorvanePCApp& app, int used) {
    set_apps_use_light_theme(0);
    wait_until([&] { return app.desktop().theme().dark(); }, 30s, "the dark look");
    // The new palette reaches the widgets, and then the screen, through the
    // event loop.
    QWidget* viewport = app.tree->viewport();
    const QRect margin(3, app.root->height() - 5, 1, 1);
    QColor background;
    wait_until(
        [&] {
            background = on_screen(app.root, margin).pixelColor(0, 0);
            return background.lightness() < 80 && korvane_pc::is_dark(viewport->palette());
        },
        30s, "the window's background on screen to turn dark");

    const QRect cell = app.tree->visualRect(
        app.table().sort_model()->mapFromSource(app.table().model()->index(used, ProxyTableModel::Ip)));
    const QImage row = on_screen(viewport, cell.adjusted(2, 1, -2, -1));
    std::map<QRgb, int> counts;
    for (int y = 0; y < row.height(); ++y) {
        for (int x = 0; x < row.width(); ++x) ++counts[row.pixel(x, y)];
    }
    const QColor tint = QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                            return a.second < b.second;
                                        })->first);
    double best = 1;
    for (const auto& [pixel, count] : counts) best = std::max(best, contrast(QColor::fromRgb(pixel), tint));
    expect(tint.lightness() < 110, "the row in use is drawn on " + tint.name().toStdString());
    expect(best >= 4.5, "the text of the row in use has a contrast of " + std::to_string(best) + ":1");
    say("dark: AppsUseLightTheme 0 gave a background of " + background.name().toStdString() +
        " and the row in use " + tint.name().toStdString() + " with text at " +
        QString::number(best, 'f', 1).toStdString() + ":1");

    set_apps_use_light_theme(1);
    wait_until([&] { return !app.desktop().theme().dark(); }, 30s, "the light look again");
}

// Closed to the tray, the window comes back when korvane_pc.exe is started
// again from its folder; that start ends at once.
void check_second_start(KorvanePCApp& app) {
    QSystemTrayIcon* tray = app.desktop().tray();
    expect(tray != nullptr && tray->isVisible(), "no tray icon");
    QAction* close_to_tray = action(app, "close_to_tray_action");
    close_to_tray->setChecked(true);
    QWidget* root = app.root;
    PostMessageW(handle_of(root), WM_CLOSE, 0, 0);
    wait_until([root] { return !root->isVisible(); }, 30s, "the window to go to the tray");
    // Said once, in a balloon of the tray icon, and remembered as said.
    expect(app.settings().flag(korvane_pc::setting::kCloseTold), "the first close to the tray said nothing");
    say("waiting for a second start: the window is hidden in the tray");
    wait_until(
        [root] {
            const HWND window = handle_of(root);
            return root->isVisible() && IsWindowVisible(window) && !IsIconic(window) &&
                   GetForegroundWindow() == window;
        },
        180s, "a second start of korvane_pc.exe to bring the window to the front");
    say("a second start brought the window back from the tray to the front");
    close_to_tray->setChecked(false);
}

// What the demo service answers for the status of its rows with an order
// id, by address; its local rows are two listening ports and a refused one.
const std::map<std::string, std::string> kDemoVerdicts = {
    {"203.0.113.10", "Live"},  {"203.0.113.11", "Live"}, {"203.0.113.12", "Die"},
    {"198.51.100.20", "Live"}, {"198.51.100.21", "Die"}, {"198.51.100.22", "Live"},
    {"198.51.100.23", "Die"},  {"192.0.2.30", "Live"},   {"192.0.2.31", "Die"},
};

// Returns once the click has started a batch (which may have ended since).
void click_check_all(KorvanePCApp& app) {
    const QString mark = QStringLiteral("smoke: waiting");
    app.var_status->show_status(mark);
    QPushButton* button = app.checks().strip()->check_all;
    send_clicks(button, button->rect().center(), 1);
    wait_until([&] { return app.var_status->text() != mark; }, 30s, "a status text after Check all");
}

void wait_for_batch_end(const Smoke& smoke, KorvanePCApp& app, const std::string& wanted_start) {
    wait_until([&] { return !app.checks().bulk_check().running(); }, 120s, "the batch to end");
    expect(smoke.status().starts_with(wanted_start), "the batch ended with \"" + smoke.status() + "\"");
}

// Check all on the demo list: every row's verdict as the demo service and
// its loopback ports give it.
void check_all_on_demo_list(Smoke& smoke, KorvanePCApp& app) {
    click_check_all(app);
    wait_for_batch_end(smoke, app, "[OK] Check xong 12 proxy: 7 Live, 5 Die (");
    std::map<std::string, std::string> service;
    std::string local;
    for (int row = 0; row < app.table().model()->row_count(); ++row) {
        const std::string ip = smoke.cell(row, ProxyTableModel::Ip);
        const std::string live = smoke.cell(row, ProxyTableModel::Live);
        if (ip == "127.0.0.1") {
            if (!local.empty()) local += ", ";
            local += live;
        } else {
            service[ip] = live;
        }
    }
    expect(service == kDemoVerdicts, "the rows with an order id did not come out as the demo service answers");
    expect(local == "Live, Live, Die", "the local rows came out " + local + ", not Live, Live, Die");
    const std::string progress = korvane_pc::to_utf8(app.checks().strip()->progress->text());
    expect(progress == "12 / 12", "the progress shows \"" + progress + "\"");
    say("Check all: the demo list came out as the demo service answers, its local rows Live, Live, Die");
}

// A status service that says nothing for minutes, so that a batch runs for
// as long as the session needs.
class HeldStatusService {
public:
    HeldStatusService() {
        korvane::local_service::Answer silence = korvane::local_service::Answer::json(R"({"success": true})");
        silence.delay = std::chrono::minutes(10);
        service_.answer_with(silence);
    }
    std::string base_url() const { return service_.base_url(); }

private:
    korvane::local_service::LocalService service_;
};

void set_api_base(KorvanePCApp& app, const std::string& base) {
    const auto lock = app.client.settings_lock();
    app.client.api_base = base;
}

// The window while a batch runs: its progress moves, a click on a tab works
// and Stop ends it, as the service rows' answers are held.
void check_window_responds_during_batch(Smoke& smoke, KorvanePCApp& app) {
    const std::string demo = app.client.api_base;
    const HeldStatusService held;
    set_api_base(app, held.base_url());
    click_check_all(app);
    // The three local rows come back; the nine others wait for the service.
    wait_until([&] { return korvane_pc::to_utf8(app.checks().strip()->progress->text()) == "3 / 12"; }, 60s,
               "the progress to show the local rows done");
    const int tab = tabs(app)->currentIndex();
    click_tab(app, (tab + 1) % tabs(app)->count());
    click_tab(app, tab);
    expect(app.checks().bulk_check().running(), "the batch ended while its service calls were held");
    QPushButton* stop = app.checks().strip()->stop;
    send_clicks(stop, stop->rect().center(), 1);
    wait_for_batch_end(smoke, app, "[INFO] Đã dừng check: 3/12 proxy, 2 Live, 1 Die (");
    set_api_base(app, demo);
    say("Check all: while it ran, the progress showed 3 / 12, tabs could be clicked and Stop ended it");
}

void run_session(Window& window) {
    KorvanePCApp* app = window.app.get();
    Smoke smoke(*app);
    smoke.check_window();
    // Whatever the last run left, as the registry holds it.
    expect_off_switches(*app);
    load_demo_list(smoke, *app);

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

    check_all_on_demo_list(smoke, *app);
    check_window_responds_during_batch(smoke, *app);

    smoke.press("disable_proxy_button", "[OK] Đã tắt System Proxy.");
    smoke.expect_proxy(0, "http=" + rotating_address + ";https=" + rotating_address);
    expect(!smoke.find_row([&](int r) { return smoke.marked(r); }), "a row is still marked in use");
    expect_system_proxy_shown(*app, "");
    say("Disable Proxy: ProxyEnable 0");

    // Sorted by port with a click on its heading and filtered by typing a
    // part of an address: Use on the row shown first switches to that row,
    // which is not the one added first.
    smoke.click_heading(ProxyTableModel::Port);
    wait_until([&] { return app->table().sort_model()->sort_column() == ProxyTableModel::Port; }, 30s,
               "the table to sort by port");
    smoke.type_filter(QStringLiteral("198.51.100"));
    const int shown = app->table().sort_model()->shown_count();
    expect(shown == 4, std::to_string(shown) + " rows shown for 198.51.100, not 4");
    for (int at = 0; at < shown; ++at) {
        const int row = app->table().sort_model()->model_row(at);
        expect(smoke.cell(row, ProxyTableModel::Ip).starts_with("198.51.100."),
               "row " + address(smoke, row) + " shown for 198.51.100");
        if (at > 0) {
            const int before = app->table().sort_model()->model_row(at - 1);
            expect(std::stoi(smoke.cell(before, ProxyTableModel::Port)) <=
                       std::stoi(smoke.cell(row, ProxyTableModel::Port)),
                   "ports shown out of order");
        }
    }
    const int other = app->table().sort_model()->model_row(0);
    expect(other != 0, "the row shown first is the row added first");
    const std::string other_address = address(smoke, other);
    smoke.double_click_label(other, 0, std::nullopt, "[OK] Dùng proxy " + other_address);
    smoke.expect_proxy(1, "http=" + other_address + ";https=" + other_address);
    say("sorted by port and filtered to 198.51.100: the row shown first is row " + std::to_string(other) + " of " +
        std::to_string(app->table().model()->row_count()));
    expect_system_proxy_shown(*app, other_address);

    smoke.expect_status_after([&] { click_tray_item(*app, "tray_disable_proxy_action"); },
                              "[OK] Đã tắt System Proxy.", "the tray menu's Disable Proxy");
    smoke.expect_proxy(0, "http=" + other_address + ";https=" + other_address);
    expect_system_proxy_shown(*app, "");
    say("tray menu: Disable Proxy set ProxyEnable 0");

    smoke.double_click_label(other, 0, std::nullopt, "[OK] Dùng proxy " + other_address);
    smoke.expect_proxy(1, "http=" + other_address + ";https=" + other_address);
    say("Use: system proxy on to " + other_address);

    check_dark_look(*app, other);
    check_start_with_windows(*app);
    check_second_start(*app);

    // Another tab and another size, and the window closed as a user closes
    // it: the next window opens as this one was left.
    click_tab(*app, 2);
    app->root->resize(1000, 600);
    wait_until([&] { return app->root->size() == QSize(1000, 600); }, 30s, "the window to take its new size");
    QWidget* closing = app->root;
    PostMessageW(handle_of(closing), WM_CLOSE, 0, 0);
    wait_until([closing] { return !closing->isVisible(); }, 30s, "the window to close");
    window.open();
    app = window.app.get();
    Smoke reopened(*app);
    wait_until([&] { return app->root->windowHandle() && app->root->windowHandle()->isExposed(); }, 30s,
               "the window to open again");
    expect(app->root->size() == QSize(1000, 600), "the window opened again at " +
                                                      std::to_string(app->root->width()) + "x" +
                                                      std::to_string(app->root->height()));
    expect(tabs(*app)->currentIndex() == 2,
           "the window opened again on tab " + std::to_string(tabs(*app)->currentIndex()));
    // Read at start: what the registry holds, whoever set it.
    expect_system_proxy_shown(*app, other_address);
    say("window: closed at 1000x600 on the List tab and opened again so");

    click_tab(*app, 0);
    load_demo_list(reopened, *app);

    // A service that takes the request and never answers: the list call
    // stays inside the direct route guard until the stage kills the program.
    korvane::local_service::LocalService stalled;
    korvane::local_service::Answer silence = korvane::local_service::Answer::json("{}");
    silence.delay = std::chrono::minutes(5);
    stalled.answer_with(silence);
    app->var_api_base->setText(QString::fromStdString(stalled.base_url()));
    // Longer than the stage ever waits: the call is still inside the guard
    // whenever the stage gets round to killing the program.
    app->client.set_request_timeout(std::chrono::minutes(10));
    say("stalling: a list call to " + stalled.base_url() + " that is never answered");
    auto* load = app->root->findChild<QPushButton*>(QStringLiteral("load_list_button"));
    send_clicks(load, load->rect().center(), 1);
    // The call waits off the GUI thread and the window goes on answering;
    // the stage kills the program long before the call could end.
    wait_until([&] { return reopened.status().starts_with("[FAIL]"); }, 60s, "the stalled call to end");
    throw SmokeFailure("the stalled list call ended before the program was killed: " + reopened.status());
}

// The Manual tab's Use on a proxy, clicked; gives the relay's port.
int manual_use(Smoke& smoke, KorvanePCApp& app, const korvane::testing::ProxyEndpoint& proxy,
               const std::string& password) {
    click_tab(app, 1);
    app.var_m_proto->setCurrentText(QString::fromStdString(proxy.protocol));
    app.var_m_host->setText(QString::fromStdString(proxy.host));
    app.var_m_port->setText(QString::number(proxy.port));
    app.var_m_user->setText(korvane_pc::to_qstring(proxy.user));
    app.var_m_pass->setText(korvane_pc::to_qstring(password));
    const std::string set = "[OK] Manual: set " + proxy.protocol + " " + proxy.host + ":" +
                            std::to_string(proxy.port) + " làm System Proxy (qua relay 127.0.0.1:";
    auto* use = app.root->findChild<QPushButton*>(QStringLiteral("manual_use_button"));
    expect(use != nullptr, "no Use button on the Manual tab");
    app.var_status->show_status(QStringLiteral("smoke: waiting"));
    send_clicks(use, use->rect().center(), 1);
    wait_until([&] { return smoke.status() != "smoke: waiting"; }, 60s, "the Manual tab's Use");
    expect(smoke.status().starts_with(set), "Use on " + proxy.protocol + " gave \"" + smoke.status() + "\"");
    expect(app.relay().relay() != nullptr, "no relay after Use on " + proxy.protocol);
    const int port = app.relay().relay()->port();
    const std::string relay = "127.0.0.1:" + std::to_string(port);
    expect(smoke.status() == set + std::to_string(port) + ").", "status \"" + smoke.status() + "\"");
    smoke.expect_proxy(1, "http=" + relay + ";https=" + relay);
    return port;
}

void run_relay(KorvanePCApp& app) {
    Smoke smoke(app);
    // At the size the session left it in korvane_pc.ini.
    QWidget* root = app.root;
    wait_until([root] { return root->windowHandle() && root->windowHandle()->isExposed(); }, 60s,
               "the window to be shown");
    // The default, whatever the session before kept in korvane_pc.ini.
    app.settings().set(korvane_pc::setting::kRelayMode, QStringLiteral("auto"));
    // The stage's proxies and service are on loopback, which the relay
    // would reach directly.
    app.relay().bypass_local_destinations = false;
    korvane::local_service::LocalService service;
    const std::string page = "Trang qua relay cho WinINet";
    service.answer_with(korvane::local_service::Answer::text(page, "text/plain"));
    const auto& proxies = korvane::testing::TestProxies::shared();
    const std::string before = proxy_server();

    for (const auto* proxy : {&proxies.http(), &proxies.socks5()}) {
        const int port = manual_use(smoke, app, *proxy, proxy->password);
        const std::uint64_t total = app.relay().relay()->state().connections_total;
        const auto fetched = korvane::testing::fetch_as_windows_does(service.base_url() + "/wininet");
        expect(fetched.error == 0 && fetched.status == 200 && fetched.body == page,
               "WinINet through the relay on " + proxy->protocol + ": error " + std::to_string(fetched.error) +
                   ", HTTP " + std::to_string(fetched.status) + ", " + std::to_string(fetched.body.size()) +
                   " bytes");
        expect(app.relay().relay()->state().connections_total > total, "WinINet did not go through the relay");
        say("relay: WinINet fetched the page through 127.0.0.1:" + std::to_string(port) + " and the " +
            proxy->protocol + " proxy with its login: HTTP 200");
    }

    const auto& socks5 = proxies.socks5();
    manual_use(smoke, app, socks5, "wrong-password");
    korvane::testing::fetch_as_windows_does(service.base_url() + "/wininet");
    const std::string refused =
        "[FAIL] Proxy 127.0.0.1:" + std::to_string(socks5.port) + " từ chối đăng nhập (SOCKS5)";
    wait_until([&] { return smoke.status() == refused; }, 60s, "\"" + refused + "\"");
    say("relay: a wrong password: " + refused);

    click_tab(app, 0);
    smoke.press("disable_proxy_button", "[OK] Đã tắt System Proxy.");
    expect(proxy_enable() == 0 && proxy_server() == before,
           "Disable Proxy left " + describe_proxy() + ", not ProxyEnable 0 with \"" + before + "\"");
    say("relay: Disable Proxy put back ProxyEnable 0 and ProxyServer \"" + before + "\"");

    const int port = manual_use(smoke, app, proxies.http(), proxies.http().password);
    expect(app.relay().watchdog() != nullptr, "no watchdog while the relay carries the system proxy");
    say("waiting to be killed: the relay on 127.0.0.1:" + std::to_string(port) + " carries the system proxy");
    wait_until([] { return false; }, 10min, "the stage to kill the program");
}

// held: the service that holds the "checking" batch's answers.
void run_scene(KorvanePCApp& app, const std::string& extra, const HeldStatusService* held) {
    Smoke smoke(app);
    smoke.check_window();
    load_demo_list(smoke, app);
    const int used = static_row(smoke);
    smoke.double_click_label(used, 0, std::nullopt, "[OK] Dùng proxy " + address(smoke, used));
    const int local = local_row(smoke);
    smoke.double_click_label(local, 1, std::nullopt,
                             "[OK] Proxy " + address(smoke, local) + " => LIVE (kết nối trực tiếp).");
    if (held != nullptr) {
        set_api_base(app, held->base_url());
        click_check_all(app);
        wait_until([&] { return korvane_pc::to_utf8(app.checks().strip()->progress->text()) == "3 / 12"; }, 60s,
                   "the progress to show the local rows done");
    } else if (extra == "checked") {
        click_check_all(app);
        wait_for_batch_end(smoke, app, "[OK] Check xong 12 proxy: 7 Live, 5 Die (");
    }
    // No selection and no focus frame left over from the clicks.
    app.tree->clearSelection();
    app.tree->setCurrentIndex({});
    // Drawn now, not when the event loop gets round to it.
    app.root->repaint();
    say("scene ready");
}

int run(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string extra = argc > 2 ? argv[2] : "";
    const bool dark = extra == "dark";
    if ((mode != "session" && mode != "scene" && mode != "relay") ||
        (!extra.empty() && extra != "dark" && extra != "checking" && extra != "checked")) {
        std::fprintf(stderr, "usage: korvane_window_smoke session|relay|scene [dark|checking|checked]\n");
        return 2;
    }
    // As korvane_pc.exe starts.
    korvane_pc::log("=== Korvane PC Client starting ===");
    korvane_pc::SingleInstance instance(korvane::program_dir());
    if (!instance.is_first()) throw SmokeFailure("another copy runs from this folder");
    korvane_client::recover_system_proxy();
    // The look as Windows asks for it at start; a scene's pictures share
    // one prefix, so a light one undoes the dark one's before.
    if (mode == "scene") set_apps_use_light_theme(dark ? 0 : 1);
    QApplication application(argc, argv);
    // The session closes its window and opens another: that is no quit.
    application.setQuitOnLastWindowClosed(false);
    std::optional<HeldStatusService> held;
    if (extra == "checking") held.emplace();
    Window window;
    window.open();
    instance.on_wake([&window] { window.app->desktop().bring_to_front(); });
    if (mode == "relay") {
        run_relay(*window.app);
        return 0;
    }
    // Kept in korvane_pc.ini, so the window opened again keeps it too.
    window.app->settings().set(korvane_pc::setting::kRelayMode, QStringLiteral("never"));
    window.app->settings().save();
    if (mode == "session") {
        run_session(window);
        return 0;
    }
    run_scene(*window.app, extra, held ? &*held : nullptr);
    // Until the screenshot is taken and the window closed.
    application.setQuitOnLastWindowClosed(true);
    QTimer::singleShot(5min, &application, &QApplication::quit);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        say(std::string("FAILED: ") + error.what());
    } catch (...) {
        say("FAILED: an unknown failure");
    }
    return 1;
}
