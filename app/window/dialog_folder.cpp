#include "app/window/dialog_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/settings/window_settings.h"

namespace korvane_pc {

QString dialog_folder(const WindowSettings& settings) {
    QString last = settings.text(setting::kExportFolder);
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    // The system names a Documents folder even where none was made; a save
    // into it would fail.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void remember_dialog_folder(WindowSettings& settings, const QString& chosen_file) {
    settings.set(setting::kExportFolder, QFileInfo(chosen_file).absolutePath());
}

}  // namespace korvane_pc
