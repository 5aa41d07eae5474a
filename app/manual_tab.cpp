#include "app/korvane_pc_app.h"

// TODO(manual and list issue): the Manual tab.
namespace korvane_pc {
void KorvanePCApp::_build_manual_tab() {}
void KorvanePCApp::on_manual_use() {}
void KorvanePCApp::on_manual_disable() {}
}  // namespace korvane_pc
