/*
 * Outside Windows, arguments and port names pass through as bytes, unchanged.
 */
#include "system_names.h"

namespace focus::ctl {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // argv[0], the program's name, is skipped; with argc of 0 the vector is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool library_name_bytes(const std::string& utf8, std::string& bytes) {
  bytes = utf8;
  return true;
}

}  // namespace focus::ctl
