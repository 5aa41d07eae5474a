#include "app/korvane_pc_app.h"

// TODO(desktop issue): Use, Rotate, Check.
namespace korvane_pc {
void KorvanePCApp::handle_use(const std::string&, const RowInfo&) {}
void KorvanePCApp::handle_rotate(const std::string&, const RowInfo&) {}
void KorvanePCApp::handle_check(const std::string&, const RowInfo&) {}
}  // namespace korvane_pc
