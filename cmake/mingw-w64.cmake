# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# flavour). Used by the Wine test stage:
#   cmake -S . -B build/wine -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKORVANE_BUILD_APP=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the test programs run under Wine without copying MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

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
