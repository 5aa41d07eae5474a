#include "app/settings/window_settings.h"

#include <algorithm>
#include <cassert>

#include <QSettings>

#include "app/qt_text.h"
#include "common/path_text.h"
#include "common/program_dir.h"

namespace korvane_pc {

std::filesystem::path WINDOW_SETTINGS_FILE() { return korvane::program_dir() / "korvane_pc.ini"; }

WindowSettings::WindowSettings(const std::filesystem::path& file)
    : file_(file),
      settings_(std::make_unique<QSettings>(to_qstring(korvane::path_to_utf8(file)), QSettings::IniFormat)) {
    // QSettings reads the file here and reports a failure only as its status.
    if (settings_->status() != QSettings::NoError) {
        readable_ = false;
        note_problem("Không đọc được ", "; dùng cài đặt mặc định.");
    }
}

WindowSettings::~WindowSettings() = default;

QVariant WindowSettings::stored(const SettingKey& key) const {
    if (!readable_) return {};
    return settings_->value(QLatin1String(key.name));
}

bool WindowSettings::flag(const SettingKey& key) const {
    assert(key.kind == SettingKind::Flag);
    const QVariant value = stored(key);
    return value.isValid() ? value.toBool() : key.default_flag;
}

int WindowSettings::number(const SettingKey& key) const {
    assert(key.kind == SettingKind::Number);
    bool ok = false;
    const int value = stored(key).toString().trimmed().toInt(&ok);
    if (!ok) return key.default_number;
    // A hand-edited 5000 where 2000 is the most means "as many as may be".
    return std::clamp(value, key.minimum, key.maximum);
}

QString WindowSettings::text(const SettingKey& key) const {
    assert(key.kind == SettingKind::Text);
    const QVariant value = stored(key);
    if (!value.isValid()) return QString::fromUtf8(key.default_text);
    QString text = value.toString();
    if (key.usable != nullptr && !key.usable(text)) return QString::fromUtf8(key.default_text);
    return text;
}

QStringList WindowSettings::texts(const SettingKey& key) const {
    assert(key.kind == SettingKind::TextList);
    return stored(key).toStringList();
}

QByteArray WindowSettings::bytes(const SettingKey& key) const {
    assert(key.kind == SettingKind::Bytes);
    return stored(key).toByteArray();
}

void WindowSettings::set(const SettingKey& key, const QVariant& value) {
    settings_->setValue(QLatin1String(key.name), value);
}

bool WindowSettings::save() {
    settings_->sync();
    if (settings_->status() == QSettings::NoError) return true;
    note_problem("Không lưu được ", ".");
    return false;
}

std::optional<std::string> WindowSettings::take_problem() {
    if (problem_given_ || !problem_) return std::nullopt;
    problem_given_ = true;
    return problem_;
}

void WindowSettings::note_problem(const char* what, const char* then) {
    if (problem_) return;
    const char* why = settings_->status() == QSettings::FormatError ? "not an INI file" : "access denied";
    problem_ = what + korvane::path_to_utf8(file_.filename()) + " (" + why + ")" + then;
}

}  // namespace korvane_pc
