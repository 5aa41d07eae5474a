#include "app/desktop/theme.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QStyle>
#include <QWidget>

#include "app/desktop/ui_colours.h"
#include "desktop_platform.h"
#include "window/form_widgets.h"

namespace korvane_pc {

std::string_view theme_key(ThemeChoice choice) {
    switch (choice) {
    case ThemeChoice::Light: return "light";
    case ThemeChoice::Dark: return "dark";
    case ThemeChoice::FollowSystem: break;
    }
    return "system";
}

std::optional<ThemeChoice> theme_from_key(std::string_view key) {
    for (const ThemeChoice choice : {ThemeChoice::FollowSystem, ThemeChoice::Light, ThemeChoice::Dark}) {
        if (key == theme_key(choice)) return choice;
    }
    return std::nullopt;
}

namespace {

// The light look is the one the program started with: the platform's style
// and palette, taken before anything changes them.
struct LightLook {
    QString style;
    QPalette palette;
};

const LightLook& light_look() {
    static const LightLook look{QApplication::style()->name(), QApplication::palette()};
    return look;
}

}  // namespace

Theme::Theme(QWidget* window, ThemeChoice choice)
    : window_(window),
      choice_(choice),
      dark_(light_look().style != QApplication::style()->name()),
      watcher_(watch_colour_scheme([this] { refresh(); })) {
    if (watcher_) QCoreApplication::instance()->installNativeEventFilter(watcher_.get());
    // Room between a button's text and its edges in either look; padding
    // alone keeps the style's own drawing of the button.
    if (window_ != nullptr) {
        window_->setStyleSheet(window_->styleSheet() +
                               QStringLiteral("QPushButton { padding: 3px %1px; }").arg(kButtonSidePadding));
    }
    refresh();
}

Theme::~Theme() {
    if (watcher_) QCoreApplication::instance()->removeNativeEventFilter(watcher_.get());
}

void Theme::set_choice(ThemeChoice choice) {
    choice_ = choice;
    refresh();
}

void Theme::refresh() {
    switch (choice_) {
    case ThemeChoice::Light: show(false); break;
    case ThemeChoice::Dark: show(true); break;
    case ThemeChoice::FollowSystem: show(system_prefers_dark().value_or(false)); break;
    }
}

void Theme::show(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    // The palette first: the new style then polishes every widget, those
    // with a style sheet included, against it.
    if (dark) {
        QApplication::setPalette(dark_palette());
        // The native Windows style draws most controls in the system's own
        // light colours whatever the palette says; Fusion follows it.
        QApplication::setStyle(QStringLiteral("Fusion"));
    } else {
        QApplication::setPalette(light_look().palette);
        QApplication::setStyle(light_look().style);
    }
    // After the style, which may reset the palettes of single classes.
    for (const char* type : {"QCheckBox", "QRadioButton"}) {
        QApplication::setPalette(indicator_palette(QApplication::palette()), type);
    }
    set_dark_title_bar(window_, dark);
}

}  // namespace korvane_pc
