# CLI11 and nlohmann-json for the tools and the tests, both header-only
# (Debian: libcli11-dev, nlohmann-json3-dev). Sets FOCUS_HEADER_ONLY_FOUND;
# when both are found, defines the targets focus_cli11 and focus_json.
#
# A native build takes their CMake packages. A cross build (MinGW) must not
# search /usr/include, where the host's C library lives too: the two header
# folders are found on the build machine and copied into the build tree,
# which is all the cross compiler sees of them.
set(FOCUS_HEADER_ONLY_FOUND OFF)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 CONFIG QUIET)
  find_package(nlohmann_json 3 CONFIG QUIET)
  if(CLI11_FOUND AND nlohmann_json_FOUND)
    set(FOCUS_HEADER_ONLY_FOUND ON)
    add_library(focus_cli11 INTERFACE)
    add_library(focus_json INTERFACE)
    target_link_libraries(focus_cli11 INTERFACE CLI11::CLI11)
    target_link_libraries(focus_json INTERFACE nlohmann_json::nlohmann_json)
  endif()
  return()
endif()

find_path(FOCUS_CLI_HEADERS CLI/CLI.hpp HINTS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
find_path(FOCUS_nlohmann_HEADERS nlohmann/json.hpp HINTS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
if(NOT FOCUS_CLI_HEADERS OR NOT FOCUS_nlohmann_HEADERS)
  return()
endif()
set(FOCUS_HEADER_ONLY_FOUND ON)
set(FOCUS_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header_only)
file(COPY ${FOCUS_CLI_HEADERS}/CLI ${FOCUS_nlohmann_HEADERS}/nlohmann DESTINATION ${FOCUS_HEADER_ONLY_DIR})
add_library(focus_cli11 INTERFACE)
add_library(focus_json INTERFACE)
target_include_directories(focus_cli11 SYSTEM INTERFACE ${FOCUS_HEADER_ONLY_DIR})
target_include_directories(focus_json SYSTEM INTERFACE ${FOCUS_HEADER_ONLY_DIR})
