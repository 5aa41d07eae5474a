#pragma once

#include <string_view>

class QWidget;

namespace korvane_pc {

// A modal error box over parent; returns when the user has closed it. The
// text is shown as plain text, whatever it holds.
void show_error_box(QWidget* parent, std::string_view title, std::string_view text);

}  // namespace korvane_pc
