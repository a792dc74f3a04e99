# focus.dll: the shared library as Windows hosts load it. Included by the
# root CMakeLists.txt on Windows targets, once the `focus` target exists.
#
# - Output focus.dll (no "lib" prefix) with the import library focus.lib.
# - The exports are the names of the .def file cmake/exports.cmake writes
#   from src/exports.txt, undecorated on both architectures; nothing else
#   is exported.
# - libgcc, libstdc++ and libwinpthread are linked in (-static), so that the
#   DLL imports only system DLLs (KERNEL32 and the C runtime msvcrt).
# - A version resource: file and product version, company, copyright,
#   product name, description.
# - On x86, an import library that /SAFESEH linkers take (llvm-dlltool).
focus_version_resource(focus "${PROJECT_DESCRIPTION}")

target_sources(focus PRIVATE ${FOCUS_DEF_FILE})
set_target_properties(focus PROPERTIES
  PREFIX ""
  OUTPUT_NAME focus
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".lib"
  LINK_DEPENDS ${FOCUS_DEF_FILE})
target_link_options(focus PRIVATE -static -Wl,--no-undefined)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # 32-bit x86: the exports are __cdecl, whose names carry no decoration;
  # --kill-at drops any "@N" suffix all the same, so that only the plain
  # names of the .def file can appear in the export table.
  target_link_options(focus PRIVATE -Wl,--kill-at)
  # The import library GNU ld writes is refused by MSVC-style linkers under
  # /SAFESEH, their default on x86 (its objects carry no SafeSEH mark).
  # llvm-dlltool makes one of short import records from the .def file,
  # which those linkers and MinGW's ld (-lfocus) both take.
  find_program(FOCUS_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool)
  if(FOCUS_LLVM_DLLTOOL)
    add_custom_command(TARGET focus POST_BUILD
      COMMAND ${FOCUS_LLVM_DLLTOOL} -m i386 -d ${FOCUS_DEF_FILE} -l $<TARGET_LINKER_FILE:focus>
      COMMENT "focus.lib for /SAFESEH linkers (llvm-dlltool)"
      VERBATIM)
  else()
    message(WARNING "llvm-dlltool not found: the x86 focus.lib links with MinGW, but MSVC-style "
                    "linkers take it only with /SAFESEH:NO")
  endif()
endif()
