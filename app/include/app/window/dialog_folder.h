#pragma once

#include <QString>

namespace korvane_pc {

class WindowSettings;

// The one folder the file dialogs open in (export and "Mở file..."): the
// folder of the last file chosen in either, else the user's Documents
// folder when there is one, else the home folder.
QString dialog_folder(const WindowSettings& settings);
// Remembers the folder of a chosen file for the next dialog.
void remember_dialog_folder(WindowSettings& settings, const QString& chosen_file);

}  // namespace korvane_pc
