#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/settings/setting_keys.h"

class QSettings;

namespace korvane_pc {

// korvane_pc.ini beside the program: the window's own settings (how bulk
// checks run, columns, window state), never korvane_config.json, whose keys
// stay the client's.
std::filesystem::path WINDOW_SETTINGS_FILE();

// The window's settings file, an INI file read when the window starts and
// replaced whole (written aside, then renamed) when saved, holding the keys
// of setting_keys.h. A file that cannot be read or written never stops the
// program: the values fall back to their defaults and take_problem() says
// so, once. Nothing secret is ever kept here.
class WindowSettings {
public:
    explicit WindowSettings(const std::filesystem::path& file = WINDOW_SETTINGS_FILE());
    WindowSettings(const WindowSettings&) = delete;
    WindowSettings& operator=(const WindowSettings&) = delete;
    ~WindowSettings();

    // The stored value of a key of its kind, or its default when there is
    // none, it does not count, or the file could not be read.
    bool flag(const SettingKey& key) const;
    int number(const SettingKey& key) const;
    QString text(const SettingKey& key) const;
    QStringList texts(const SettingKey& key) const;
    QByteArray bytes(const SettingKey& key) const;
    void set(const SettingKey& key, const QVariant& value);

    // Writes the changes now. False when the file could not be written.
    bool save();

    // The status text for the first time the file could not be read or
    // written, given once; nothing while all went well or once given.
    std::optional<std::string> take_problem();

private:
    // Invalid when there is none or the file could not be read.
    QVariant stored(const SettingKey& key) const;
    void note_problem(const char* what, const char* then);

    std::filesystem::path file_;
    std::unique_ptr<QSettings> settings_;
    bool readable_ = true;
    std::optional<std::string> problem_;
    bool problem_given_ = false;
};

}  // namespace korvane_pc
