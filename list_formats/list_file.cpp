#include "list_formats/list_file.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/text.h"

namespace korvane_pc {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

[[noreturn]] void refuse_as_no_text() { throw ListFileError("không phải văn bản UTF-8 hoặc UTF-16 có BOM"); }

[[noreturn]] void fail_with(std::string_view what, int error) {
    std::string reason(what);
    if (error == EACCES || error == EPERM) throw ListFileError(reason + ": không có quyền đọc");
    reason += ": ";
    reason += std::generic_category().message(error != 0 ? error : EIO);
    throw ListFileError(reason);
}

std::string utf16_text(std::string_view bytes, bool little_endian) {
    if (bytes.size() % 2 != 0) refuse_as_no_text();
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(little_endian ? first | (second << 8) : (first << 8) | second));
    }
    // Every surrogate half must be one of a pair.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            refuse_as_no_text();
        }
    }
    return korvane::from_utf16(units);
}

}  // namespace

std::string list_file_text(std::string bytes) {
    std::string text;
    if (bytes.starts_with(kUtf16LeMark) && !bytes.starts_with(kUtf8Mark)) {
        text = utf16_text(std::string_view(bytes).substr(kUtf16LeMark.size()), true);
    } else if (bytes.starts_with(kUtf16BeMark)) {
        text = utf16_text(std::string_view(bytes).substr(kUtf16BeMark.size()), false);
    } else {
        if (bytes.starts_with(kUtf8Mark)) bytes.erase(0, kUtf8Mark.size());
        if (!korvane::is_valid_utf8(bytes)) refuse_as_no_text();
        text = std::move(bytes);
    }
    // A text file holds no NUL; UTF-16 without its mark is full of them.
    if (text.find('\0') != std::string::npos) refuse_as_no_text();
    return text;
}

std::string read_list_file(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) {
        if (!error || error == std::errc::no_such_file_or_directory) throw ListFileError("không tìm thấy file");
        fail_with("không mở được file", error.value());
    }
    if (std::filesystem::is_directory(status)) throw ListFileError("đây là một thư mục, không phải file");
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > kMaxListFileBytes) throw ListFileError("file lớn hơn 128 MB");

    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) fail_with("không mở được file", errno);
    // Read in one go where the size is known, then on to the end, which
    // may lie further when the file grew meanwhile.
    std::string bytes(error ? 0 : static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::array<char, 65536> chunk{};
    while (in) {
        in.read(chunk.data(), chunk.size());
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxListFileBytes) throw ListFileError("file lớn hơn 128 MB");
    }
    if (in.bad()) fail_with("không đọc được file", errno);
    return list_file_text(std::move(bytes));
}

}  // namespace korvane_pc
