#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

// Every path this program makes from text, and every path it shows as text,
// goes through these two. Texts are UTF-8 everywhere in this program, but a
// std::filesystem::path built from a std::string takes it in the platform's
// narrow encoding: under MinGW that widens a UTF-8 folder name such as
// "Nguyễn" byte by byte into a folder that does not exist, and path::string()
// throws on any character outside the code page.
std::filesystem::path path_from_utf8(std::string_view utf8);

// The path as UTF-8 text, for logs and messages; never throws for a path
// that holds any character (an unpaired UTF-16 half becomes U+FFFD).
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace korvane
