#include "app/korvane_pc_app.h"

// TODO(manual and list issue): the List tab.
namespace korvane_pc {
void KorvanePCApp::_build_list_tab() {}
void KorvanePCApp::on_add_list_to_table() {}
}  // namespace korvane_pc
