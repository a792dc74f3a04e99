# Which of the parts beyond the library are built. The library needs a
# compiler alone; the tools, the tests and the benchmarks need packages.
# FOCUS_BUILD_TOOLS and FOCUS_BUILD_TESTS are ON, OFF or AUTO (the default
# at top level: built when their packages are found, else left out with one
# line saying what to install); ON fails at configure when a package is
# missing. Afterwards the three variables hold ON or OFF for the rest of
# the build.
set(focus_tools_packages "libcli11-dev nlohmann-json3-dev")
set(focus_tests_packages "googletest libgtest-dev (and ${focus_tools_packages})")
set(focus_bench_packages "libbenchmark-dev")

include(${CMAKE_CURRENT_LIST_DIR}/header_only_libraries.cmake)
if(CMAKE_CROSSCOMPILING AND WIN32)
  # The cross build compiles GoogleTest from its sources.
  set(focus_gtest_found OFF)
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    set(focus_gtest_found ON)
  endif()
else()
  find_package(GTest QUIET)
  set(focus_gtest_found ${GTest_FOUND})
endif()

# focus_resolve_part(VARIABLE FOUND WHAT PACKAGES)
function(focus_resolve_part variable found what packages)
  set(wanted ${${variable}})
  string(TOUPPER "${wanted}" wanted)
  if(wanted STREQUAL "AUTO")
    if(found)
      set(${variable} ON PARENT_SCOPE)
    else()
      message(STATUS "focus: ${what} left out: install ${packages} to build them (scripts/install-deps.sh)")
      set(${variable} OFF PARENT_SCOPE)
    endif()
  elseif(wanted)
    if(NOT found)
      message(FATAL_ERROR "${variable}=ON: ${what} need ${packages}; install them (scripts/install-deps.sh native) "
                          "or configure with -D${variable}=OFF")
    endif()
    set(${variable} ON PARENT_SCOPE)
  else()
    set(${variable} OFF PARENT_SCOPE)
  endif()
endfunction()

focus_resolve_part(FOCUS_BUILD_TOOLS "${FOCUS_HEADER_ONLY_FOUND}" "the tools (focus-sim, focusctl)"
                   "${focus_tools_packages}")
set(focus_tests_found OFF)
if(FOCUS_HEADER_ONLY_FOUND AND focus_gtest_found)
  set(focus_tests_found ON)
endif()
focus_resolve_part(FOCUS_BUILD_TESTS "${focus_tests_found}" "the tests" "${focus_tests_packages}")

if(FOCUS_BUILD_BENCH)
  if(NOT FOCUS_BUILD_TESTS)
    message(FATAL_ERROR "FOCUS_BUILD_BENCH=ON needs the tests: FOCUS_BUILD_TESTS=ON and ${focus_tests_packages}")
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "FOCUS_BUILD_BENCH=ON: the benchmarks need ${focus_bench_packages}; install it "
                        "(scripts/install-deps.sh native) or configure with -DFOCUS_BUILD_BENCH=OFF")
  endif()
elseif(PROJECT_IS_TOP_LEVEL)
  message(STATUS "focus: the benchmarks left out: -DFOCUS_BUILD_BENCH=ON builds them (needs ${focus_bench_packages})")
endif()
