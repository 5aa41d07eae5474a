// korvane_watchdog.exe: hands the system proxy back when korvane_pc.exe ends
// without doing so. A windowed program, so that no console opens; started
// by the program (Watchdog::start), never by hand.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "watchdog_core.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return 2;
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        const std::wstring_view argument(wide[i]);
        arguments.push_back(korvane::from_utf16(std::u16string(argument.begin(), argument.end())));
    }
    LocalFree(wide);
    return korvane::watchdog_main(arguments);
}
