#pragma once

#include <optional>
#include <string>

#include "checks/check_runner.h"

class QString;

// Every key of korvane_pc.ini, in one place: its name in the file, its
// kind, its default and what a stored value must be to count. A new key is
// one line below; WindowSettings reads and writes them.
namespace korvane_pc {

enum class SettingKind { Flag, Number, Text, TextList, Bytes };

// A stored value that does not count (a hand-edited file) reads as the
// default; a number out of range reads as the nearest end of the range.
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
// "auto", "always" or "never".
bool is_relay_mode_key(const QString& text);

namespace setting {

// Where the window stood and which tab it showed when it was closed.
inline constexpr SettingKey kWindowGeometry = SettingKey::bytes("window/geometry");
inline constexpr SettingKey kWindowTab = SettingKey::text("window/tab");
// Where the border between the tab area and the table stood.
inline constexpr SettingKey kWindowSplit = SettingKey::bytes("window/split");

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

// How bulk checks run, in the ranges the check engine takes. The single
// double-click Check keeps its own 5 seconds.
constexpr SettingKey in_flight_number(const char* name, const InFlightRange& range) {
    return SettingKey::number(name, static_cast<int>(range.default_value), static_cast<int>(range.min),
                              static_cast<int>(range.max));
}
inline constexpr SettingKey kDirectInFlight =
    in_flight_number("checks/direct_in_flight", korvane_pc::kDirectInFlight);
inline constexpr SettingKey kServiceInFlight =
    in_flight_number("checks/service_in_flight", korvane_pc::kServiceInFlight);
inline constexpr SettingKey kTimeoutSeconds = SettingKey::number("checks/timeout_seconds", 5, 1, 60);
inline constexpr SettingKey kProxyInFlight =
    in_flight_number("checks/proxy_in_flight", korvane_pc::kProxyInFlight);
inline constexpr SettingKey kProxyTimeoutSeconds = SettingKey::number("checks/proxy_timeout_seconds", 10, 1, 120);
// What a check through the proxy fetches.
inline constexpr SettingKey kCheckUrl =
    SettingKey::text("checks/check_url", "https://api.ipify.org", is_usable_check_url);

// The watch of the row in use: a check through its proxy every interval;
// dead after this many failures in a row; whether Use then moves to the
// fastest live row, of the same order id ("order") or pasted list ("list").
inline constexpr SettingKey kWatchIntervalSeconds = SettingKey::number("watch/interval_seconds", 60, 10, 3600);
inline constexpr SettingKey kWatchFailures = SettingKey::number("watch/failures", 3, 1, 20);
inline constexpr SettingKey kWatchAutoSwitch = SettingKey::flag("watch/auto_switch", false);
bool is_switch_scope(const QString& text);
inline constexpr SettingKey kWatchSwitchWithin = SettingKey::text("watch/switch_within", "order", is_switch_scope);
// The relay: when Use goes through it ("auto", "always", "never"), its
// local port (0: one chosen at first use and kept as relay/chosen_port,
// reused while free), and the destinations it connects to directly, beside
// the local ones.
inline constexpr SettingKey kRelayMode = SettingKey::text("relay/mode", "auto", is_relay_mode_key);
inline constexpr SettingKey kRelayPort = SettingKey::number("relay/port", 0, 0, 65535);
inline constexpr SettingKey kRelayChosenPort = SettingKey::number("relay/chosen_port", 0, 0, 65535);
inline constexpr SettingKey kRelayBypass = SettingKey::texts("relay/bypass");
// Rotation on a timer of an order's rotating rows, as "order_id:minutes"
// entries, 5 to 1440 minutes (RotateTimer); an order without one is not
// rotated on a timer.
inline constexpr SettingKey kRotateEvery = SettingKey::texts("watch/rotate_every");

// A single click on an action label runs it (the double-click runs it
// either way when this is off).
inline constexpr SettingKey kSingleClickActions = SettingKey::flag("table/single_click_actions", false);

// Started with Windows (the per-user Run key, which is where that choice
// itself is kept), start hidden in the tray.
inline constexpr SettingKey kStartInTray = SettingKey::flag("startup/minimised_to_tray", false);

}  // namespace setting

}  // namespace korvane_pc
