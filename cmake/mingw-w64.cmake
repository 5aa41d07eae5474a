# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# flavour), against the Windows libraries (Qt 6 DLLs, static libcurl) unpacked
# from the toolchain archive. scripts/test-stages/20-windows.sh does:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DCMAKE_PREFIX_PATH=<unpacked archive> \
#     -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
#
# Every program links the MinGW runtime as DLLs (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll from the archive's runtime/): Qt's
# DLLs are built that way, and one C++ runtime per process keeps exceptions
# and memory crossing between them sound. The programs then need those DLLs
# beside them, or on WINEPATH under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_TRIPLET}-windres)

# Packages and libraries come from MinGW's own folder and from the prefixes
# given in CMAKE_PREFIX_PATH (the unpacked archive), never from the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# nlohmann/json is header-only, so the host's copy serves. Only its own
# folder is offered to the cross compiler: the rest of the host's
# /usr/include (glibc) must never shadow MinGW's headers.
if(NOT CMAKE_IN_TRY_COMPILE)
  set(_korvane_host_headers "${CMAKE_BINARY_DIR}/host-header-only")
  file(MAKE_DIRECTORY "${_korvane_host_headers}/include" "${_korvane_host_headers}/share/cmake")
  if(NOT EXISTS "${_korvane_host_headers}/include/nlohmann")
    file(CREATE_LINK /usr/include/nlohmann "${_korvane_host_headers}/include/nlohmann" SYMBOLIC)
  endif()
  if(NOT EXISTS "${_korvane_host_headers}/share/cmake/nlohmann_json")
    file(CREATE_LINK /usr/share/cmake/nlohmann_json "${_korvane_host_headers}/share/cmake/nlohmann_json"
         SYMBOLIC)
  endif()
  # The package's own config derives its include folder from where it is
  # found, which is the folder above.
  set(nlohmann_json_DIR "${_korvane_host_headers}/share/cmake/nlohmann_json" CACHE PATH "" FORCE)
endif()

# ctest runs the Windows programs under Wine.
find_program(KORVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_WINE})
endif()
