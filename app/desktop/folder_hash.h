#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace korvane_pc {

// 64-bit FNV-1a of `bytes` as 16 lower-case hex digits: short, fixed-length
// and free of path characters, for names that stand for a folder. Not a
// secret and not a defence: anyone may compute it.
inline std::string folder_hash(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace korvane_pc
