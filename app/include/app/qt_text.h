#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace korvane_pc {

// Text crossing into and out of Qt. Qt's own UTF-8 decoding drops a leading
// U+FEFF as a byte-order mark; a token, a cookie or a service answer may
// start with one, so these keep every character. Invalid UTF-8 becomes
// U+FFFD.
QString to_qstring(std::string_view utf8);
std::string to_utf8(const QString& text);

}  // namespace korvane_pc
