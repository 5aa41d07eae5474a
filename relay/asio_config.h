#pragma once

// Asio without Boost, as Debian's libasio-dev ships it; CMake defines
// ASIO_STANDALONE and, on Windows, the Windows version for the whole target.
#include <asio.hpp>
