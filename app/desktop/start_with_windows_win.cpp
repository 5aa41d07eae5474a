#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>

#include "app/desktop/start_with_windows.h"
#include "common/text.h"
#include "common/windows_error.h"

namespace korvane_pc {

namespace {

std::wstring wide(std::string_view utf8) {
    const std::u16string utf16 = korvane::to_utf16(utf8);
    return std::wstring(utf16.begin(), utf16.end());
}

[[noreturn]] void fail(const char* what, LSTATUS code) {
    throw std::runtime_error(std::string(what) + ": " +
                             korvane::windows_category().message(static_cast<int>(code)));
}

// An open key of the current user's Run key, closed with its owner.
class RunKey {
public:
    RunKey(REGSAM access, bool create) {
        const std::wstring path = wide(kRunKeyPath);
        const LSTATUS status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access,
                                                        nullptr, &key_, nullptr)
                                      : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key_);
        if (status == ERROR_FILE_NOT_FOUND && !create) return;
        if (status != ERROR_SUCCESS) fail("HKCU\\...\\Run", status);
    }
    ~RunKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;

    // Nothing when the key is not there.
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

bool autostart_supported() { return true; }

std::filesystem::path running_program() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) fail("GetModuleFileNameW", static_cast<LSTATUS>(GetLastError()));
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> read_autostart() {
    const RunKey key(KEY_QUERY_VALUE, false);
    if (key.get() == nullptr) return std::nullopt;
    const std::wstring name = wide(kRunValueName);
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) fail("RegQueryValueExW", status);
    std::vector<BYTE> data(size);
    status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) fail("RegQueryValueExW", status);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::string();
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    if (const auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    return korvane::from_utf16(text);
}

void write_autostart(std::string_view command) {
    const RunKey key(KEY_SET_VALUE, true);
    const std::wstring name = wide(kRunValueName);
    const std::wstring text = wide(command);
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    if (status != ERROR_SUCCESS) fail("RegSetValueExW", status);
}

void remove_autostart() {
    const RunKey key(KEY_SET_VALUE, false);
    if (key.get() == nullptr) return;
    const std::wstring name = wide(kRunValueName);
    const LSTATUS status = RegDeleteValueW(key.get(), name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) fail("RegDeleteValueW", status);
}

}  // namespace korvane_pc
