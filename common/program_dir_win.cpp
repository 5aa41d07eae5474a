/*
 * Asks Windows for the path of the running program and for the per-user local application data
 * folder. Both functions turn a failed call into a std::system_error.
 */
#include "common/program_dir.h"

#include <system_error>
#include <vector>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "common/windows_error.h"

namespace korvane {

std::filesystem::path executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "cannot find the running program");
        }
        // A path that does not fit is cut and reported with the full buffer size, so only a
        // smaller length is a whole path; 260 of 260 means another try with 520.
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path default_user_state_dir() {
    wchar_t* folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    if (FAILED(result) || folder == nullptr) {
        CoTaskMemFree(folder);
        throw std::system_error(static_cast<int>(result), windows_category(),
                                "cannot find the per-user application data folder");
    }
    // The path copies the text, so the shell's buffer can be freed next.
    std::filesystem::path dir(folder);
    CoTaskMemFree(folder);
    return dir / L"Korvane";
}

}  // namespace korvane
