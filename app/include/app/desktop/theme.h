#pragma once

#include <memory>
#include <optional>
#include <string_view>

class QAbstractNativeEventFilter;
class QWidget;

namespace korvane_pc {

// The look the user chose: as Windows is set (the default), or always light
// or dark. Off Windows, following the system is the light look.
enum class ThemeChoice { FollowSystem, Light, Dark };

// The choice as korvane_pc.ini keeps it: "system", "light", "dark".
std::string_view theme_key(ThemeChoice choice);
std::optional<ThemeChoice> theme_from_key(std::string_view key);

// The application's look. The light look is the one the program starts with,
// untouched; the dark one is Qt's Fusion style with a dark palette and, on
// Windows, a dark title bar on `window`. Following the system, it looks at
// Windows' setting at start and again whenever the user changes it.
class Theme {
public:
    Theme(QWidget* window, ThemeChoice choice);
    ~Theme();
    Theme(const Theme&) = delete;
    Theme& operator=(const Theme&) = delete;

    ThemeChoice choice() const { return choice_; }
    void set_choice(ThemeChoice choice);
    // Whether the dark look is on.
    bool dark() const { return dark_; }
    // Looks at the system's setting again.
    void refresh();

private:
    void show(bool dark);

    QWidget* window_;
    ThemeChoice choice_;
    bool dark_;
    std::unique_ptr<QAbstractNativeEventFilter> watcher_;
};

}  // namespace korvane_pc
