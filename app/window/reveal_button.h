#pragma once

class QAction;
class QLineEdit;

namespace korvane_pc {

// An eye at the end of a masked entry: its text shows while the eye is held
// down, and stays shown once a click has toggled the eye on; the next click
// masks it again. The action, named `name`, is checked while toggled on.
QAction* add_reveal_button(QLineEdit* entry, const char* name, const char* tooltip);

}  // namespace korvane_pc
