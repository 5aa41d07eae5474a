/*
 * Logs messages to a file in the program's folder, passing write_log_line a function that gives
 * the path.
 */
#include "app/app_log.h"

#include "common/log_file.h"
#include "common/program_dir.h"

namespace korvane_pc {

std::filesystem::path LOG_FILE() { return korvane::program_dir() / "korvane_pc.log"; }

void log(std::string_view msg) noexcept { korvane::write_log_line(&LOG_FILE, msg); }

}  // namespace korvane_pc
