#include <stdexcept>

#include "app/desktop/start_with_windows.h"

// No Run key here: the setting is offered on Windows alone.
namespace korvane_pc {

bool autostart_supported() { return false; }

std::filesystem::path running_program() { return {}; }

std::optional<std::string> read_autostart() { return std::nullopt; }

void write_autostart(std::string_view) { throw std::runtime_error("Khởi động cùng Windows chỉ hỗ trợ Windows."); }

void remove_autostart() {}

}  // namespace korvane_pc
