# Writes OUTPUT, a C++ file holding the files of ASSETS (a list of
# URL-path=file=content-type triples) as byte arrays, with panel_assets()
# listing them. Run as `cmake -P` at build time.
set(arrays "")
set(rows "")
set(index 0)
foreach(asset IN LISTS ASSETS)
  string(REPLACE "=" ";" parts "${asset}")
  list(GET parts 0 url)
  list(GET parts 1 file)
  list(GET parts 2 type)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kAsset${index}[] = {${bytes}0};\n")
  string(APPEND rows "    {\"${url}\", \"${type}\", {reinterpret_cast<const char*>(kAsset${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the panel's web files; do not edit.
#include \"panel_assets.h\"

namespace focus::ctl::panel {

namespace {
${arrays}
const Asset kAssets[] = {
${rows}};

}  // namespace

std::span<const Asset> panel_assets() {
  return kAssets;
}

}  // namespace focus::ctl::panel
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
