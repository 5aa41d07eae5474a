#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/desktop/theme.h"
#include "app/settings/window_settings.h"
#include "system_proxy/system_proxy_state.h"

class QAction;
class QActionGroup;
class QCloseEvent;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;
class QSplitter;
class QTabWidget;
class QToolButton;
class QWidget;

namespace korvane_pc {

// The window as a desktop program: its icon, the tray icon and its menu
// (where the desktop has a tray), the "?" menu, the look (light, dark or as
// Windows is set), what korvane_pc.ini remembers of the window, and what
// happens when it is closed or minimised. Made by KorvanePCApp once its
// window is built.
//
// Its actions are found by name on the window: "show_window_action",
// "system_proxy_action" (the tray menu's line about the system proxy),
// "tray_disable_proxy_action", "minimise_to_tray_action",
// "close_to_tray_action", "theme_system_action", "theme_light_action",
// "theme_dark_action", "about_action", "quit_action".
class DesktopShell final : public QObject {
public:
    // What the shell asks of the window.
    struct Window {
        QWidget* root;
        // The tab area: the "?" menu stands at its corner, and the tab shown
        // is remembered.
        QTabWidget* tabs;
        // Between the tab area and the table: where its border was is
        // remembered.
        QSplitter* split;
        WindowSettings& settings;
        // The tray menu's "Disable Proxy", as the Token tab's button.
        std::function<void()> disable_proxy;
        // The window became active again.
        std::function<void()> activated;
    };

    explicit DesktopShell(Window window);
    ~DesktopShell() override;
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Shows the window before the others: restored when minimised, shown
    // when hidden in the tray.
    void bring_to_front();
    // The tray icon's tooltip and its menu's line.
    void show_system_proxy(const korvane::SystemProxyState& state);
    // The relay's line under it in the tooltip; empty: none.
    void show_relay(const std::string& line);
    // The tray icon's tooltip, also where the desktop has no tray.
    const QString& tooltip() const { return tooltip_; }
    void show_about();
    // Ends the program as closing the window does, also when closing would
    // only hide it in the tray.
    void quit();

    // Nothing where the desktop has no tray.
    QSystemTrayIcon* tray() const { return tray_; }
    QMenu* tray_menu() const { return tray_menu_; }
    QToolButton* help_button() const { return help_button_; }
    Theme& theme() { return *theme_; }
    // The About box while it is open.
    QMessageBox* about_box() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* make_action(const char* name, const char* text);
    void build_menus();
    void restore_window();
    void remember_window();
    void on_close(QCloseEvent* event);
    void show_tooltip();
    void choose_theme(ThemeChoice choice);

    Window window_;
    std::unique_ptr<Theme> theme_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* tray_menu_ = nullptr;
    QToolButton* help_button_ = nullptr;
    QAction* system_proxy_action_ = nullptr;
    QAction* disable_proxy_ = nullptr;
    QAction* minimise_to_tray_ = nullptr;
    QAction* close_to_tray_ = nullptr;
    QAction* start_with_windows_ = nullptr;
    QActionGroup* themes_ = nullptr;
    QPointer<QMessageBox> about_box_;
    QString tooltip_;
    QString system_proxy_tooltip_;
    QString relay_line_;
    bool quitting_ = false;
    // The window is fitted to the screen again once its frame is known.
    bool fit_when_shown_ = false;
    // No geometry kept: the window takes its default size on the main
    // screen, centred, as far as the screen's free area allows.
    bool first_start_ = false;
};

}  // namespace korvane_pc
