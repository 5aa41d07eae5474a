# One interface target carries the settings every target of the project shares.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_library(korvane_build_settings INTERFACE)
target_compile_features(korvane_build_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
if(MSVC)
  # Sources are UTF-8 (Vietnamese texts throughout); /permissive- for the
  # standard's rules rather than MSVC's old leniencies.
  target_compile_options(korvane_build_settings INTERFACE /W4 /utf-8 /permissive-)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(korvane_build_settings INTERFACE -Wall -Wextra -Wpedantic)
endif()
target_compile_definitions(korvane_build_settings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT)
if(WIN32)
  target_compile_definitions(korvane_build_settings INTERFACE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()

# lld links a test program several times faster than GNU ld, and every tree
# links dozens of them; GNU ld where there is no lld.
option(KORVANE_USE_LLD "Link with lld where the compiler can" ON)
if(KORVANE_USE_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" KORVANE_LINKER_LLD)
  if(KORVANE_LINKER_LLD)
    target_link_options(korvane_build_settings INTERFACE -fuse-ld=lld)
  endif()
endif()

option(KORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KORVANE_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR MSVC)
    message(FATAL_ERROR "KORVANE_SANITIZE needs GCC or Clang")
  endif()
  target_compile_options(korvane_build_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(korvane_build_settings INTERFACE -fsanitize=address,undefined)
endif()

find_package(nlohmann_json 3.10 REQUIRED)
