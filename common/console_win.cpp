#include "console.h"

#include <windows.h>

namespace korvane {

namespace {

// The console's code page belongs to the console, not to this process: the
// window it was started from would keep UTF-8 after the program ended.
class Utf8Console {
public:
    Utf8Console() {
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_CHAR) return;
        DWORD mode = 0;
        if (!GetConsoleMode(out, &mode)) return;  // a character device, but no console
        previous_ = GetConsoleOutputCP();
        if (previous_ == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) previous_ = 0;
    }
    ~Utf8Console() {
        if (previous_ != 0) SetConsoleOutputCP(previous_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT previous_ = 0;
};

}  // namespace

void use_utf8_console_output() noexcept { static const Utf8Console console; }

}  // namespace korvane
