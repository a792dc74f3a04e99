# focus_version_resource(TARGET DESCRIPTION): gives a Windows program or DLL
# a version resource with the project's version (from focus.h), the authors
# as company and the license's copyright line.
function(focus_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(FOCUS_RC_FILE_TYPE VFT_DLL)
    set(FOCUS_RC_FILE_NAME ${target}.dll)
  else()
    set(FOCUS_RC_FILE_TYPE VFT_APP)
    set(FOCUS_RC_FILE_NAME ${target}.exe)
  endif()
  set(FOCUS_RC_NAME ${target})
  set(FOCUS_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/focus_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
