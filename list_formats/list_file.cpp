#include "list_formats/list_file.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

// UTF-16 to UTF-8; an unpaired surrogate half or a NUL is no text. The
// first pass sizes the text and notes what needs a closer look, the second
// writes it into place, ASCII a byte a unit: a list of many megabytes,
// appended byte by byte, took longer than reading its lines.
std::string utf16_text(std::string_view bytes, bool little_endian) {
    if (bytes.size() % 2 != 0) refuse_as_no_text();
    const std::size_t count = bytes.size() / 2;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t low_byte = little_endian ? 0 : 1;
    const auto unit_at = [&](std::size_t i) {
        return static_cast<char32_t>(data[2 * i + low_byte] | (data[2 * i + (1 - low_byte)] << 8));
    };
    // Branch-free, so that it runs many units at a time: a unit of two or
    // three bytes in UTF-8, a NUL, a surrogate half.
    std::size_t size = count;
    std::size_t nuls = 0;
    std::size_t surrogates = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = unit_at(i);
        size += static_cast<std::size_t>(c >= 0x80) + static_cast<std::size_t>(c >= 0x800);
        nuls += static_cast<std::size_t>(c == 0);
        surrogates += static_cast<std::size_t>((c & 0xF800) == 0xD800);
    }
    if (nuls != 0) refuse_as_no_text();
    std::string text(size - surrogates / 2 * 2, '\0');
    char* out = text.data();
    if (size == count) {
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char>(data[2 * i + low_byte]);
        return text;
    }
    const auto put = [&out](char32_t byte) { *out++ = static_cast<char>(byte); };
    // Four units at a time while they are ASCII: the high byte of each is
    // zero and the low one below 0x80 (the mask as a little-endian word
    // holds them).
    static_assert(std::endian::native == std::endian::little);
    const std::uint64_t not_ascii = little_endian ? 0xFF80FF80FF80FF80 : 0x80FF80FF80FF80FF;
    for (std::size_t i = 0; i < count; ++i) {
        while (i + 4 <= count) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + 2 * i, 8);
            if ((word & not_ascii) != 0) break;
            for (std::size_t k = 0; k < 4; ++k) put(data[2 * (i + k) + low_byte]);
            i += 4;
        }
        if (i >= count) break;
        char32_t c = unit_at(i);
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            // Two units of three bytes each were counted for a pair that
            // takes four.
            const char32_t low = i + 1 < count ? unit_at(i + 1) : 0;
            if (c > 0xDBFF || low < 0xDC00 || low > 0xDFFF) refuse_as_no_text();
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return text;
}

}  // namespace

std::string list_file_text(std::string bytes) {
    if (bytes.starts_with(kUtf16LeMark))
        return utf16_text(std::string_view(bytes).substr(kUtf16LeMark.size()), true);
    if (bytes.starts_with(kUtf16BeMark))
        return utf16_text(std::string_view(bytes).substr(kUtf16BeMark.size()), false);
    if (bytes.starts_with(kUtf8Mark)) bytes.erase(0, kUtf8Mark.size());
    // A text file holds no NUL; UTF-16 without its mark is full of them.
    if (!korvane::is_valid_utf8(bytes) || bytes.find('\0') != std::string::npos) refuse_as_no_text();
    return bytes;
}

std::string read_list_file(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) {
        if (!error || error == std::errc::no_such_file_or_directory) throw ListFileError("không tìm thấy file");
        fail_with("không mở được file", error.value());
    }
    if (std::filesystem::is_directory(status)) throw ListFileError("đây là một thư mục, không phải file");
    // Opening a FIFO waits for a writer, and a device may never end: only
    // a regular file is read.
    if (!std::filesystem::is_regular_file(status)) {
        throw ListFileError("không phải file thường (FIFO, thiết bị...), không đọc");
    }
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
