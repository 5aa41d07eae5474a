#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// Reading a proxy list from a file.
namespace korvane_pc {

// Why a list file cannot be read, in the window's words. It names the kind
// of failure only, never any of the file's content.
class ListFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Larger files are refused rather than read into memory.
inline constexpr std::uintmax_t kMaxListFileBytes = std::uintmax_t{128} * 1024 * 1024;

// The file's text as UTF-8. UTF-8, with or without a byte-order mark, and
// UTF-16 (little- or big-endian) with one are read; anything else (other
// encodings, a NUL, a file larger than kMaxListFileBytes) is refused. The
// mark is dropped. Throws ListFileError.
std::string read_list_file(const std::filesystem::path& file);
// The same for a file's bytes.
std::string list_file_text(std::string bytes);

}  // namespace korvane_pc
