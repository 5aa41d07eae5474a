/*
 * Keeps window settings in an INI file and turns its failures into one message for the user.
 * Loading and saving both report through note_problem(), and take_problem() hands the message out
 * a single time. After a failed load, reads give the caller's fallback.
 */
#include "app/window/window_settings.h"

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

QVariant WindowSettings::value(QAnyStringView key, const QVariant& fallback) const {
    if (!readable_) return fallback;
    return settings_->value(key, fallback);
}

// Changes the value held by QSettings; whether it could be written shows only in save(). While the
// file counts as unreadable, value() does not return what was set here.
void WindowSettings::set_value(QAnyStringView key, const QVariant& value) { settings_->setValue(key, value); }

bool WindowSettings::save() {
    // The status must be read after sync(), which does the writing.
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
    // The first problem stays: when loading has failed, a later failed save adds no second
    // message.
    if (problem_) return;
    const char* why = settings_->status() == QSettings::FormatError ? "not an INI file" : "access denied";
    problem_ = what + korvane::path_to_utf8(file_.filename()) + " (" + why + ")" + then;
}

}  // namespace korvane_pc
