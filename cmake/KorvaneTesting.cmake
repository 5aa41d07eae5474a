# GoogleTest: an installed package first (Debian's libgtest-dev and
# libgmock-dev on the host, vcpkg or MSYS2 on Windows); only where there is
# none, as in the MinGW cross build, compiled from its sources.
find_package(GTest CONFIG QUIET)
if(NOT TARGET GTest::gtest_main)
  find_package(GTest MODULE QUIET)
endif()
if(NOT TARGET GTest::gtest_main OR NOT TARGET GTest::gmock)
  set(KORVANE_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources to build when no installed GoogleTest is found (Debian: package googletest)")
  if(NOT EXISTS ${KORVANE_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest found: install it (Debian: libgtest-dev libgmock-dev googletest) "
                        "or point KORVANE_GOOGLETEST_SOURCE_DIR at its sources")
  endif()
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KORVANE_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
endif()
include(GoogleTest)

# korvane_add_gtest(name SOURCES... LIBS ...): one test executable per unit.
function(korvane_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE korvane_build_settings GTest::gtest_main GTest::gmock ${ARG_LIBS})
  if(CMAKE_CROSSCOMPILING)
    # Run under Wine by the test script; discovery at build time would need Wine too.
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
