# The library's exports come from one list, src/exports.txt. From it the
# configure step writes, into ${FOCUS_EXPORTS_DIR}:
#   focus.def            the DLL's exports (and its import libraries')
#   focus.map            the linker version script: libfocus.so exports the
#                        list and nothing else (one anonymous version node,
#                        so the symbols stay unversioned)
#   focus_export_list.h  FOCUS_EXPORT_LIST(X): X(name) per export, for the
#                        tests (target focus_export_list)
# and stops when include/focus.h declares other functions than the list.
# Included by the root CMakeLists.txt before the library targets; the
# tests register the checks with focus_add_export_tests().
include(${CMAKE_CURRENT_LIST_DIR}/export_list.cmake)

set(FOCUS_EXPORTS_FILE ${PROJECT_SOURCE_DIR}/src/exports.txt)
set(FOCUS_EXPORTS_DIR ${PROJECT_BINARY_DIR}/exports)
set(FOCUS_DEF_FILE ${FOCUS_EXPORTS_DIR}/focus.def)
set(FOCUS_VERSION_SCRIPT ${FOCUS_EXPORTS_DIR}/focus.map)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${FOCUS_EXPORTS_FILE} ${PROJECT_SOURCE_DIR}/include/focus.h)

focus_read_export_list(${FOCUS_EXPORTS_FILE} FOCUS_EXPORTS)
focus_header_exports(${PROJECT_SOURCE_DIR}/include/focus.h focus_declared)
focus_compare_exports(src/exports.txt "${FOCUS_EXPORTS}" include/focus.h "${focus_declared}" focus_difference)
if(focus_difference)
  message(FATAL_ERROR "src/exports.txt and the FOCUS_CALL functions of include/focus.h differ:"
                      "${focus_difference}\nAn export is listed in src/exports.txt and declared in focus.h.")
endif()

list(JOIN FOCUS_EXPORTS "\n  " focus_def_names)
file(CONFIGURE OUTPUT ${FOCUS_DEF_FILE} @ONLY CONTENT
"; Written by the build from src/exports.txt: the exports of focus.dll,
; undecorated (__cdecl on 32-bit x86, the x64 convention on x86_64).
LIBRARY \"focus.dll\"
EXPORTS
  ${focus_def_names}
")

list(JOIN FOCUS_EXPORTS ";\n    " focus_map_names)
file(CONFIGURE OUTPUT ${FOCUS_VERSION_SCRIPT} @ONLY CONTENT
"/* Written by the build from src/exports.txt: what libfocus.so exports. */
{
  global:
    ${focus_map_names};
  local:
    *;
};
")

list(TRANSFORM FOCUS_EXPORTS PREPEND "  X(" OUTPUT_VARIABLE focus_x_lines)
list(TRANSFORM focus_x_lines APPEND ")")
list(JOIN focus_x_lines " \\\n" focus_x_lines)
file(CONFIGURE OUTPUT ${FOCUS_EXPORTS_DIR}/focus_export_list.h @ONLY CONTENT
"// Written by the build from src/exports.txt: X(name) for each export of
// the library, in the list's order.
#ifndef FOCUS_EXPORT_LIST_H
#define FOCUS_EXPORT_LIST_H
#define FOCUS_EXPORT_LIST(X) \\
${focus_x_lines}
#endif
")
add_library(focus_export_list INTERFACE)
target_include_directories(focus_export_list INTERFACE ${FOCUS_EXPORTS_DIR})

# The shared library TARGET exports exactly the list: on Windows through the
# .def file (cmake/windows_dll.cmake), elsewhere through the version script.
function(focus_export_only_the_list target)
  if(WIN32 OR APPLE)
    return()
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${FOCUS_VERSION_SCRIPT}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${FOCUS_VERSION_SCRIPT})
endfunction()

# The tests: focus.h against the list, and libfocus.so's dynamic symbols.
function(focus_add_export_tests)
  add_test(NAME exports_match_header
           COMMAND ${CMAKE_COMMAND} -DLIST=${FOCUS_EXPORTS_FILE} -DHEADER=${PROJECT_SOURCE_DIR}/include/focus.h
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
  if(TARGET focus AND NOT WIN32 AND NOT APPLE)
    add_test(NAME exports_of_shared_library
             COMMAND ${CMAKE_COMMAND} -DLIST=${FOCUS_EXPORTS_FILE} -DLIBRARY=$<TARGET_FILE:focus> -DNM=${CMAKE_NM}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
  endif()
endfunction()
