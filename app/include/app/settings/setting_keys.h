#pragma once

#include <optional>
#include <string>

class QString;

// Every key of korvane_pc.ini, in one place: its name in the file, its
// kind, its default and what a stored value must be to count. A new key is
// one line below; WindowSettings reads and writes them.
namespace korvane_pc {

enum class SettingKind { Flag, Number, Text, TextList, Bytes };

// A stored value that does not count (a hand-edited file, a value out of
// range) reads as the default.
struct SettingKey {
    const char* name;
    SettingKind kind;
    bool default_flag = false;
    int default_number = 0;
    int minimum = 0;
    int maximum = 0;
    const char* default_text = "";
    // Whether a stored text counts; any text does when there is no rule.
    bool (*usable)(const QString& text) = nullptr;

    static constexpr SettingKey flag(const char* name, bool fallback) {
        return {name, SettingKind::Flag, fallback};
    }
    static constexpr SettingKey number(const char* name, int fallback, int minimum, int maximum) {
        return {name, SettingKind::Number, false, fallback, minimum, maximum};
    }
    static constexpr SettingKey text(const char* name, const char* fallback = "",
                                     bool (*usable)(const QString&) = nullptr) {
        return {name, SettingKind::Text, false, 0, 0, 0, fallback, usable};
    }
    static constexpr SettingKey texts(const char* name) { return {name, SettingKind::TextList}; }
    static constexpr SettingKey bytes(const char* name) { return {name, SettingKind::Bytes}; }
};

// The URL a check through the proxy can fetch, encoded as it goes on the
// wire: http:// or https:// with a host. Nothing for any other text.
std::optional<std::string> usable_check_url(const QString& text);
bool is_usable_check_url(const QString& text);

namespace setting {

// Where the window stood and which tab it showed when it was closed.
inline constexpr SettingKey kWindowGeometry = SettingKey::bytes("window/geometry");
inline constexpr SettingKey kWindowTab = SettingKey::text("window/tab");

// The List tab's Format and Protocol choices.
inline constexpr SettingKey kListFormat = SettingKey::text("list/format");
inline constexpr SettingKey kListProtocol = SettingKey::text("list/protocol");

// The tray: minimise and close to it, and whether the first close told the
// user where the program went.
inline constexpr SettingKey kMinimiseToTray = SettingKey::flag("tray/minimise_to_tray", false);
inline constexpr SettingKey kCloseToTray = SettingKey::flag("tray/close_to_tray", false);
inline constexpr SettingKey kCloseTold = SettingKey::flag("tray/close_told", false);

// The look: "system", "light" or "dark" (theme_key).
inline constexpr SettingKey kTheme = SettingKey::text("appearance/theme");

// The table's columns by their identifiers, left to right; those hidden;
// their widths as "ip:160"; the sort column and "ascending" or
// "descending".
inline constexpr SettingKey kTableColumns = SettingKey::texts("table/columns");
inline constexpr SettingKey kTableHiddenColumns = SettingKey::texts("table/hidden_columns");
inline constexpr SettingKey kTableColumnWidths = SettingKey::texts("table/column_widths");
inline constexpr SettingKey kTableSortColumn = SettingKey::text("table/sort_column");
inline constexpr SettingKey kTableSortOrder = SettingKey::text("table/sort_order");

// The last export: its format's name, "file" or "clipboard", and the folder
// of the last file.
inline constexpr SettingKey kExportFormat = SettingKey::text("export/format");
inline constexpr SettingKey kExportTarget = SettingKey::text("export/target");
inline constexpr SettingKey kExportFolder = SettingKey::text("export/folder");

// How bulk checks run. The single double-click Check keeps its own 5
// seconds.
inline constexpr SettingKey kDirectInFlight = SettingKey::number("checks/direct_in_flight", 64, 1, 1000);
inline constexpr SettingKey kServiceInFlight = SettingKey::number("checks/service_in_flight", 4, 1, 32);
inline constexpr SettingKey kTimeoutSeconds = SettingKey::number("checks/timeout_seconds", 5, 1, 60);
inline constexpr SettingKey kProxyInFlight = SettingKey::number("checks/proxy_in_flight", 64, 1, 1000);
inline constexpr SettingKey kProxyTimeoutSeconds = SettingKey::number("checks/proxy_timeout_seconds", 10, 1, 120);
// What a check through the proxy fetches.
inline constexpr SettingKey kCheckUrl =
    SettingKey::text("checks/check_url", "https://api.ipify.org", is_usable_check_url);

// A single click on an action label runs it (the double-click runs it
// either way when this is off).
inline constexpr SettingKey kSingleClickActions = SettingKey::flag("table/single_click_actions", false);

// Started with Windows (the per-user Run key, which is where that choice
// itself is kept), start hidden in the tray.
inline constexpr SettingKey kStartInTray = SettingKey::flag("startup/minimised_to_tray", false);

}  // namespace setting

}  // namespace korvane_pc
