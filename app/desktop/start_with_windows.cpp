#include "app/desktop/start_with_windows.h"

#include <exception>

#include "common/path_text.h"

namespace korvane_pc {

std::string autostart_command(const std::filesystem::path& program) {
    return "\"" + korvane::path_to_utf8(program) + "\" " + std::string(kAutostartArgument);
}

std::optional<std::string> set_start_with_windows(bool on) {
    if (!autostart_supported()) return std::string("Khởi động cùng Windows chỉ hỗ trợ Windows.");
    try {
        if (on) {
            write_autostart(autostart_command(running_program()));
        } else {
            remove_autostart();
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(on ? "Không bật được Khởi động cùng Windows: "
                              : "Không tắt được Khởi động cùng Windows: ") +
               error.what();
    }
}

}  // namespace korvane_pc
