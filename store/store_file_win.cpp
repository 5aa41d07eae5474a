#include "store_file.h"

#include <string>

#include <windows.h>

#include "common/windows_error.h"

namespace korvane_pc::store_detail {

bool folder_accepts_files(const std::filesystem::path& folder, std::string& reason) {
    const std::wstring probe = (folder / (L".korvane_pc.db-probe-" + std::to_wstring(GetCurrentProcessId()) +
                                          L"-" + std::to_wstring(GetTickCount64())))
                                   .native();
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = korvane::windows_category().message(static_cast<int>(GetLastError()));
        return false;
    }
    CloseHandle(file);
    return true;
}

// The per-user folder (%LOCALAPPDATA%) is the user's own already.
void make_private_folder(const std::filesystem::path& folder) { std::filesystem::create_directories(folder); }

// Passwords are sealed for the current user; the file keeps the folder's
// access list, as the program's other files do.
void make_owner_only_file(const std::filesystem::path&) {}

}  // namespace korvane_pc::store_detail
