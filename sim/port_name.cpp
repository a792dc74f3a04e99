#include "port_name.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cctype>

namespace focus::sim {

std::string windows_port_path(const std::string& name) {
  // Names under five characters (COM1 to COM9) pass unchanged; "COM12" becomes "\\.\COM12", while
  // "COM05" stays as it is.
  if (name.size() < 5) return name;
  const auto upper = [&name](std::size_t i) { return std::toupper(static_cast<unsigned char>(name[i])); };
  if (upper(0) != 'C' || upper(1) != 'O' || upper(2) != 'M' || name[3] == '0') return name;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return name;
  }
  return "\\\\.\\" + name;
}

std::string library_port_name(const std::string& name) {
#ifdef _WIN32
  return windows_port_path(name);
#else
  return name;
#endif
}

bool same_port(const std::string& a, const std::string& b) {
#ifdef _WIN32
  const auto plain = [](const std::string& name) {
    // "\\.\com12" and "COM12" both come out as "COM12".
    std::string upper = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  };
  return plain(a) == plain(b);
#else
  if (a == b) return true;
  // std::filesystem::equivalent refuses device files: ask stat.
  struct stat first {};
  struct stat second {};
  // A name that stat cannot reach never matches another name.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
#endif
}

}  // namespace focus::sim
