#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractNativeEventFilter;
class QWidget;

// What the window asks of the desktop it runs on, one file per platform.
namespace korvane_pc {

// Whether Windows asks programs for the dark look (AppsUseLightTheme 0 under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize);
// nothing where the value is not there, and off Windows.
std::optional<bool> system_prefers_dark();

// Draws the window's title bar dark or light where the system draws it and
// can be asked to (Windows 10 1809 and later); elsewhere nothing.
void set_dark_title_bar(QWidget* window, bool dark);

// A filter that calls `changed` each time the user switches Windows between
// light and dark, for QCoreApplication::installNativeEventFilter; nothing
// off Windows.
std::unique_ptr<QAbstractNativeEventFilter> watch_colour_scheme(const std::function<void()>& changed);

// Brings a shown window before the others, as far as the system lets this
// program (a later start that asked for it lets it, on Windows).
void bring_before_others(QWidget* window);

// The About box's line on the licences of the libraries that come with the
// program, and where their texts are.
std::string licenses_text();

}  // namespace korvane_pc
