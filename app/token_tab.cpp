#include "app/korvane_pc_app.h"

// TODO(desktop issue): the Token tab.
namespace korvane_pc {
void KorvanePCApp::_build_token_tab() {}
void KorvanePCApp::on_clear_list() {}
void KorvanePCApp::on_save_config() {}
void KorvanePCApp::on_load_list() {}
void KorvanePCApp::on_disable_proxy() {}
}  // namespace korvane_pc
