#pragma once

namespace korvane {

// When standard output is a Windows console, has it show UTF-8 (the banner
// and the log lines are UTF-8 and full of Vietnamese) until the program
// ends, when the console's own code page is put back. Output to a file or a
// pipe is left alone, and so is every other system. Safe to call often.
void use_utf8_console_output() noexcept;

}  // namespace korvane
