#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace korvane::bench {

// The number given as --name=N on the command line, or fallback.
inline std::size_t option(int argc, char** argv, std::string_view name, std::size_t fallback) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=') {
            return std::strtoull(argv[i] + name.size() + 1, nullptr, 10);
        }
    }
    return fallback;
}

}  // namespace korvane::bench
