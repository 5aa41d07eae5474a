/*
 * Converts between UTF-8 text and filesystem paths, with one pair of functions per platform.
 */
#include "common/path_text.h"

#include "common/text.h"

namespace korvane {

// Windows keeps paths as UTF-16 (wchar_t); POSIX as the bytes themselves.
#ifdef _WIN32

std::filesystem::path path_from_utf8(std::string_view utf8) {
    // wchar_t is 16 bits on Windows, so units copy one for one.
    const std::u16string utf16 = to_utf16(utf8);
    return std::filesystem::path(std::wstring(utf16.begin(), utf16.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return from_utf16(std::u16string(native.begin(), native.end()));
}

#else

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

// Invalid bytes are replaced, so such a text no longer names the same file.
std::string path_to_utf8(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

#endif

}  // namespace korvane
