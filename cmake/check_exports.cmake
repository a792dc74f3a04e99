# The tests of the one list of exports, run with cmake -P:
#   -DLIST=src/exports.txt -DHEADER=include/focus.h
#       focus.h declares exactly the listed functions;
#   -DLIST=src/exports.txt -DLIBRARY=libfocus.so -DNM=nm
#       the shared library's dynamic symbol table defines exactly the
#       listed names (no helper, no runtime symbol besides them).
cmake_minimum_required(VERSION 3.22...3.25)
include(${CMAKE_CURRENT_LIST_DIR}/export_list.cmake)
focus_read_export_list(${LIST} listed)
list(LENGTH listed count)
if(count EQUAL 0)
  message(FATAL_ERROR "${LIST} lists no exports")
endif()

if(DEFINED HEADER)
  focus_header_exports(${HEADER} found)
  set(found_as ${HEADER})
elseif(DEFINED LIBRARY)
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed (${status})")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  set(found)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND found ${name})
  endforeach()
  set(found_as "the dynamic symbols of ${LIBRARY}")
else()
  message(FATAL_ERROR "check_exports.cmake: give HEADER or LIBRARY")
endif()

focus_compare_exports(${LIST} "${listed}" "${found_as}" "${found}" difference)
if(difference)
  message(FATAL_ERROR "The exports differ:${difference}")
endif()
message(STATUS "${found_as}: the ${count} exports of ${LIST}, no more, no fewer")
