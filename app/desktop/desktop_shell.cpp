/*
 * Ties the main window to the tray icon, the menus, the theme and the stored settings. The
 * constructor builds these in order of need and then filters the window's events: closing,
 * minimising, showing and activation all pass through eventFilter, which decides between hiding in
 * the tray and really closing. One set of actions serves both the tray menu and the help menu, so
 * ticks and enabled states agree. Window state goes into the settings at a real close or at
 * logoff, and is read back once at construction.
 */
#include "app/desktop/desktop_shell.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "app/desktop/app_icon.h"
#include "app/desktop/start_with_windows.h"
#include "app/desktop/system_proxy_text.h"
#include "app/desktop/system_proxy_view.h"
#include "app/qt_text.h"
#include "app/settings/window_page.h"
#include "app/window/mnemonics.h"
#include "client/http_library.h"
#include "desktop_platform.h"
#include "window/diagnostics.h"
#include "window/error_box.h"

namespace korvane_pc {

namespace {

constexpr const char* kProductName = "Korvane PC Client";

// A menu shows "&" as the mark of a shortcut key.
QString menu_text(const std::string& text) { return to_qstring(text).replace(u'&', QStringLiteral("&&")); }

}  // namespace

DesktopShell::DesktopShell(Window window) : window_(std::move(window)) {
    QWidget* root = window_.root;
    root->setWindowIcon(app_icon());
    QApplication::setWindowIcon(root->windowIcon());

    // A missing or unknown theme key falls back to following the system. The theme has to exist
    // before build_menus(), which ticks the action of the current choice.
    const std::string theme = to_utf8(window_.settings.text(setting::kTheme));
    theme_ = std::make_unique<Theme>(root, theme_from_key(theme).value_or(ThemeChoice::FollowSystem));

    // Made before build_menus(), which leaves the tray entries out of the help menu when this is
    // null. The icon gets its menu and is shown further down, once that menu exists.
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray_ = new QSystemTrayIcon(root->windowIcon(), this);
    build_menus();
    restore_window();
    root->installEventFilter(this);
    // Logging off with the window hidden in the tray closes no window.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
        remember_window();
        window_.settings.save();
    });

    if (tray_ != nullptr) {
        tray_->setContextMenu(tray_menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) bring_to_front();
        });
        tray_->show();
    }
}

DesktopShell::~DesktopShell() = default;

// The window owns the action, while the handlers are connected with this shell as their context,
// so Qt drops those connections when the shell is destroyed.
QAction* DesktopShell::make_action(const char* name, const char* text) {
    // On the window, where the tests find them by name; they act on this.
    auto* action = new QAction(to_qstring(text), window_.root);
    action->setObjectName(to_qstring(name));
    return action;
}

void DesktopShell::build_menus() {
    WindowSettings& settings = window_.settings;

    QAction* show_window = make_action("show_window_action", "Hiện cửa sổ");
    connect(show_window, &QAction::triggered, this, [this] { bring_to_front(); });
    system_proxy_action_ = make_action("system_proxy_action", "");
    // A line of text in the menu, not a command; show_system_proxy() fills in its words.
    system_proxy_action_->setEnabled(false);
    disable_proxy_ = make_action("tray_disable_proxy_action", "Disable Proxy");
    QAction* disable = disable_proxy_;
    connect(disable, &QAction::triggered, this,
            [this] { run_handler("on_disable_proxy", [this] { window_.disable_proxy(); }); });

    minimise_to_tray_ = make_action("minimise_to_tray_action", "Thu nhỏ xuống khay hệ thống");
    close_to_tray_ = make_action("close_to_tray_action", "Đóng xuống khay hệ thống");
    for (const auto& [action, key] :
         {std::pair{minimise_to_tray_, &setting::kMinimiseToTray}, {close_to_tray_, &setting::kCloseToTray}}) {
        action->setCheckable(true);
        // Set before toggled is connected, so loading the stored value does not write it back.
        action->setChecked(settings.flag(*key));
        connect(action, &QAction::toggled, this, [this, key = key](bool on) { window_.settings.set(*key, on); });
    }

    // How the program starts: the Run key's value, read afresh whenever a
    // menu opens, and the flag beside it.
    start_with_windows_ = make_action("start_with_windows_action", "Khởi động cùng Windows");
    start_with_windows_->setCheckable(true);
    start_with_windows_->setChecked(starts_with_windows());
    start_with_windows_->setEnabled(autostart_supported());
    // Connected to triggered, not toggled: the setChecked() calls that refresh the tick emit
    // toggled, and would otherwise change the autostart entry just because a menu opened.
    connect(start_with_windows_, &QAction::triggered, this, [this](bool on) {
        run_handler("on_start_with_windows", [this, on] {
            if (const auto failure = set_start_with_windows(on)) {
                // The click has already flipped the tick, so after a failure it is put back to
                // what the system really holds before the error is shown.
                start_with_windows_->setChecked(starts_with_windows());
                show_error_box(window_.root, "Khởi động cùng Windows", *failure);
            }
        });
    });
    QAction* start_in_tray = make_action("start_in_tray_action", "Khởi động thu nhỏ xuống khay");
    start_in_tray->setCheckable(true);
    start_in_tray->setChecked(settings.flag(setting::kStartInTray));
    connect(start_in_tray, &QAction::toggled, this,
            [this](bool on) { window_.settings.set(setting::kStartInTray, on); });

    // A QActionGroup is exclusive by default: ticking one theme clears the others.
    themes_ = new QActionGroup(this);
    const std::pair<ThemeChoice, std::pair<const char*, const char*>> choices[] = {
        {ThemeChoice::FollowSystem, {"theme_system_action", "Theo Windows"}},
        {ThemeChoice::Light, {"theme_light_action", "Sáng"}},
        {ThemeChoice::Dark, {"theme_dark_action", "Tối"}},
    };
    for (const auto& [choice, names] : choices) {
        QAction* action = make_action(names.first, names.second);
        action->setCheckable(true);
        action->setChecked(theme_->choice() == choice);
        themes_->addAction(action);
        connect(action, &QAction::triggered, this, [this, choice = choice] { choose_theme(choice); });
    }

    QAction* about = make_action("about_action", "Giới thiệu Korvane PC Client");
    connect(about, &QAction::triggered, this, [this] { show_about(); });
    QAction* quit_action = make_action("quit_action", "Thoát");
    connect(quit_action, &QAction::triggered, this, [this] { quit(); });

    tray_menu_ = new QMenu(window_.root);
    tray_menu_->setObjectName(QStringLiteral("tray_menu"));
    tray_menu_->addAction(show_window);
    tray_menu_->addAction(system_proxy_action_);
    tray_menu_->addAction(disable);
    tray_menu_->addSeparator();
    tray_menu_->addAction(minimise_to_tray_);
    tray_menu_->addAction(close_to_tray_);
    tray_menu_->addAction(start_with_windows_);
    tray_menu_->addAction(start_in_tray);
    tray_menu_->addSeparator();
    tray_menu_->addAction(about);
    tray_menu_->addAction(quit_action);

    help_button_ = new QToolButton(window_.tabs);
    help_button_->setObjectName(QStringLiteral("help_button"));
    help_button_->setText(QStringLiteral("?"));
    help_button_->setToolTip(QString::fromUtf8("Giao diện, khay hệ thống, giới thiệu"));
    help_button_->setAutoRaise(true);
    help_button_->setPopupMode(QToolButton::InstantPopup);
    auto* help = new QMenu(help_button_);
    help->setObjectName(QStringLiteral("help_menu"));
    QMenu* looks = help->addMenu(QString::fromUtf8("Giao diện"));
    looks->addActions(themes_->actions());
    // Where there is no tray, nothing is ever hidden in it.
    if (tray_ != nullptr) {
        help->addAction(minimise_to_tray_);
        help->addAction(close_to_tray_);
        help->addAction(start_in_tray);
    }
    help->addAction(start_with_windows_);
    for (QMenu* menu : {tray_menu_, help}) {
        connect(menu, &QMenu::aboutToShow, this,
                [this] { start_with_windows_->setChecked(starts_with_windows()); });
    }
    help->addSeparator();
    help->addAction(about);
    help_button_->setMenu(help);
    window_.tabs->setCornerWidget(help_button_, Qt::TopRightCorner);
}

void DesktopShell::choose_theme(ThemeChoice choice) {
    theme_->set_choice(choice);
    window_.settings.set(setting::kTheme, to_qstring(theme_key(choice)));
}

namespace {

// A geometry kept on a larger screen or at another scale may not fit this
// one: the window is shrunk to the free area of the screen that holds its
// centre (or the main one) and moved inside it, never over the taskbar. At
// the first start, with nothing kept, it goes on the main screen, centred.
void fit_to_screen(QWidget& window, bool first_start) {
    // The size of a maximised or full-screen window is the system's to set; resizing it here would
    // upset that state.
    if (window.isMaximized() || window.isFullScreen()) return;
    const QRect frame = window.frameGeometry();
    QScreen* screen = first_start ? nullptr : QGuiApplication::screenAt(frame.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QRect inner = window.geometry();
    // The thickness of the frame on each side. Before the window is first shown there may be no
    // frame to measure and these are 0, which is why the fit is repeated on the first show.
    const QMargins edges(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                         frame.bottom() - inner.bottom());
    // The minimum size is applied last and wins over the free area. With 8-pixel side edges and an
    // area 1920 wide, a 1920-wide window shrinks to 1904, so that its frame fits too.
    const QSize size = inner.size().boundedTo(area.size().shrunkBy(edges)).expandedTo(window.minimumSize());
    const QSize outer = size.grownBy(edges);
    const QPoint wanted = first_start ? area.topLeft() + QPoint((area.width() - outer.width()) / 2,
                                                                (area.height() - outer.height()) / 2)
                                      : frame.topLeft();
    // QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919, an 800-wide
    // window wanted at 1500 goes to 1120. The inner max covers a window wider than the area:
    // std::clamp needs its upper bound not below the lower, and the window then starts at the
    // area's left edge.
    const int x = std::clamp(wanted.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(wanted.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (size != inner.size()) window.resize(size);
    // move() places the frame's corner, not the content's, so it is compared with the frame as
    // well.
    if (QPoint(x, y) != frame.topLeft()) window.move(x, y);
}

}  // namespace

void DesktopShell::restore_window() {
    const WindowSettings& settings = window_.settings;
    const QByteArray geometry = settings.bytes(setting::kWindowGeometry);
    // restoreGeometry() applies the stored bytes as part of this test. Bytes that Qt refuses count
    // as a first start, and the window is then centred like a new one.
    first_start_ = geometry.isEmpty() || !window_.root->restoreGeometry(geometry);
    // Once now, so that the window is first drawn in place; again when it is
    // shown, with its frame.
    fit_to_screen(*window_.root, first_start_);
    fit_when_shown_ = true;
    if (const QByteArray split = settings.bytes(setting::kWindowSplit); !split.isEmpty()) {
        window_.split->restoreState(split);
    }
    const QString tab = settings.text(setting::kWindowTab);
    for (int index = 0; index < window_.tabs->count(); ++index) {
        // A stored name that matches no tab leaves the current tab as it was.
        if (shown_text(window_.tabs->tabText(index)) == tab) window_.tabs->setCurrentIndex(index);
    }
}

// Puts the state into the settings object; both callers follow it with save().
void DesktopShell::remember_window() {
    WindowSettings& settings = window_.settings;
    settings.set(setting::kWindowGeometry, window_.root->saveGeometry());
    settings.set(setting::kWindowSplit, window_.split->saveState());
    // Kept by the words shown, not by its Alt letter.
    settings.set(setting::kWindowTab, shown_text(window_.tabs->tabText(window_.tabs->currentIndex())));
}

void DesktopShell::on_close(QCloseEvent* event) {
    WindowSettings& settings = window_.settings;
    // Hiding needs a visible tray icon, since that is the way back to the window. quitting_ lets
    // quit() through even when closing to the tray is ticked.
    if (!quitting_ && tray_ != nullptr && tray_->isVisible() && close_to_tray_->isChecked()) {
        event->ignore();
        window_.root->hide();
        // The hint is shown the first time the window goes to the tray this way; the flag then
        // keeps it from coming back.
        if (!settings.flag(setting::kCloseTold)) {
            tray_->showMessage(to_qstring(kProductName),
                               QString::fromUtf8("Korvane vẫn chạy trong khay hệ thống. Bấm vào biểu tượng để mở "
                                                 "lại cửa sổ; chọn \"Thoát\" trong menu của nó để đóng hẳn."),
                               QSystemTrayIcon::Information);
            settings.set(setting::kCloseTold, true);
        }
        return;
    }
    remember_window();
    settings.save();
}

bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_.root) return false;
    switch (event->type()) {
    case QEvent::Close: {
        auto* close = static_cast<QCloseEvent*>(event);
        on_close(close);
        // An ignored close is stopped here, because QWidget's own closeEvent() would accept it
        // again. An accepted one goes on to the window as usual.
        return !close->isAccepted();
    }
    case QEvent::WindowStateChange:
        if (tray_ != nullptr && tray_->isVisible() && minimise_to_tray_->isChecked() &&
            window_.root->isMinimized()) {
            // Hidden once the minimising is done, not in the middle of it.
            QTimer::singleShot(0, window_.root, [root = window_.root] {
                // Checked again because the window may have been restored before the timer ran.
                // With the window as its context, the call is dropped if the window is gone.
                if (root->isMinimized()) root->hide();
            });
        }
        return false;
    case QEvent::Show:
        // Done for the first show alone, so that coming back from the tray does not move a window
        // the user has placed.
        if (fit_when_shown_) {
            fit_when_shown_ = false;
            fit_to_screen(*window_.root, first_start_);
        }
        return false;
    case QEvent::WindowActivate:
        // Another program may have changed the system proxy meanwhile.
        if (window_.activated) window_.activated();
        return false;
    default: return false;
    }
}

void DesktopShell::bring_to_front() {
    QWidget* root = window_.root;
    // Clears the minimised bit and keeps the others, so a maximised window comes back maximised. A
    // window hidden in the tray while minimised would otherwise be shown still minimised. This and
    // show() come before raising and activating, which need a window that is on screen.
    root->setWindowState((root->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    root->show();
    root->raise();
    root->activateWindow();
    bring_before_others(root);
}

void DesktopShell::show_system_proxy(const korvane::SystemProxyState& state) {
    system_proxy_action_->setText(menu_text(system_proxy_line(state)));
    disable_proxy_->setEnabled(can_switch_off(state));
    // Kept apart from the relay line, so that either part can change and show_tooltip() can join
    // them anew.
    system_proxy_tooltip_ = to_qstring(system_proxy_tooltip(state));
    show_tooltip();
}

void DesktopShell::show_relay(const std::string& line) {
    relay_line_ = to_qstring(line);
    show_tooltip();
}

void DesktopShell::show_tooltip() {
    // With no relay line the tooltip has no trailing line break. The joined text is stored even
    // when there is no tray icon to carry it.
    tooltip_ = relay_line_.isEmpty() ? system_proxy_tooltip_ : system_proxy_tooltip_ + u'\n' + relay_line_;
    if (tray_ != nullptr) tray_->setToolTip(tooltip_);
}

void DesktopShell::show_about() {
    // A box that is still open is brought forward instead of a second one being made. The box
    // deletes itself on close, so about_box_ has to read as null after that for the next call to
    // build a new one.
    if (about_box_ != nullptr) {
        about_box_->show();
        about_box_->raise();
        about_box_->activateWindow();
        return;
    }
    auto* box = new QMessageBox(window_.root);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("about_box"));
    box->setWindowTitle(QStringLiteral("Giới thiệu Korvane PC Client"));
    box->setIconPixmap(QPixmap::fromImage(draw_app_icon(64)));
    // The text includes a folder path; as plain text, characters such as < or & in it are shown as
    // they are.
    box->setTextFormat(Qt::PlainText);
    box->setText(to_qstring(std::string(kProductName) + " " + KORVANE_PC_VERSION + "\n\nQt " + qVersion() + "\n" +
                            korvane_client::http_library_version() + "\n\n" + licenses_text()));
    box->setStandardButtons(QMessageBox::Ok);
    about_box_ = box;
    // open() returns at once, unlike exec(), so no nested event loop runs while the box is up.
    box->open();
}

QMessageBox* DesktopShell::about_box() const { return about_box_; }

void DesktopShell::quit() {
    // Set before close(): on_close() would otherwise hide the window in the tray and skip the
    // saving.
    quitting_ = true;
    // The close saves what the window keeps, shown or hidden in the tray.
    window_.root->close();
    // Ends the event loop explicitly, since closing a window already hidden in the tray need not
    // make Qt quit by itself.
    QCoreApplication::quit();
}

}  // namespace korvane_pc
