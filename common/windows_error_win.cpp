#include "common/windows_error.h"

#include <string>

#include <windows.h>

#include "common/text.h"

namespace korvane {

namespace {

// std::system_category() on MinGW asks FormatMessageA, whose text comes in
// the ANSI code page; the logs of this program are UTF-8.
class WindowsCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override {
        wchar_t* buffer = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::string text;
        if (length > 0 && buffer != nullptr) {
            text = trim(from_utf16(std::u16string(buffer, buffer + length)));
        }
        if (buffer != nullptr) LocalFree(buffer);
        if (text.empty()) text = "Unknown error";
        return text + " (error " + std::to_string(static_cast<DWORD>(code)) + ")";
    }
};

}  // namespace

const std::error_category& windows_category() {
    static const WindowsCategory category;
    return category;
}

}  // namespace korvane
