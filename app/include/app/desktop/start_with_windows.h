#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Starting with Windows: one value of the current user's Run key,
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, which
// holds the program's path in quotes (a path with blanks would otherwise be
// cut at the first one) and kAutostartArgument. One file per platform;
// elsewhere nothing is supported.
namespace korvane_pc {

inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValueName = "Korvane PC Client";
// Tells a start by Windows from a start by the user: only the first may
// start hidden in the tray.
inline constexpr std::string_view kAutostartArgument = "--autostart";

// The Run value's text for this program.
std::string autostart_command(const std::filesystem::path& program);

// Whether this system has a Run key (Windows).
bool autostart_supported();
// This program's file.
std::filesystem::path running_program();
// The Run value of kRunValueName as UTF-8; nothing when there is none.
// Throws std::runtime_error saying why when the key cannot be read.
std::optional<std::string> read_autostart();
// Writes the value (REG_SZ), making the key when it is missing. Throws
// std::runtime_error saying why.
void write_autostart(std::string_view command);
// Removes the value; nothing when it is not there. Throws saying why.
void remove_autostart();

// Switches the start with Windows on or off for this program; the failure
// text for the status line, or nothing when it worked.
std::optional<std::string> set_start_with_windows(bool on);

}  // namespace korvane_pc
