/*
 * On Windows, reads the arguments from the UTF-16 command line as UTF-8, and converts a UTF-8 port
 * name to the ANSI code page for focus_init, refusing any name that cannot be converted exactly.
 */
#include "system_names.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <climits>

namespace focus::ctl {

namespace {

std::string utf8_of(const wchar_t* wide) {
  // With a length of -1 the size includes the terminating NUL, so a size of 1 is an empty string
  // and 0 is a failure; both give "".
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // If the wide command line cannot be split, this falls back to argv as given, just as on other
  // systems.
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  // Starts at 1 to skip the program's name, as the POSIX version does.
  for (int i = 1; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

bool library_name_bytes(const std::string& utf8, std::string& bytes) {
  bytes.clear();
  if (utf8.empty()) return true;
  // The conversion functions take an int length, so a longer string is refused rather than
  // truncated.
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(utf8.size());
  // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail here instead of being replaced.
  const int wide_size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (wide_size <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), wide_size);
  // `lost` is set when some character has no exact form in the ANSI code page; together with
  // WC_NO_BEST_FIT_CHARS this refuses the name instead of mapping the character to a look-alike.
  BOOL lost = FALSE;
  const int narrow_size =
      ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, nullptr, 0, nullptr, &lost);
  if (narrow_size <= 0 || lost) return false;
  bytes.assign(static_cast<std::size_t>(narrow_size), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, bytes.data(), narrow_size,
                        nullptr, &lost);
  return !lost;
}

}  // namespace focus::ctl
