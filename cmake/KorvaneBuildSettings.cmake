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
