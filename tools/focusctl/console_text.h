// focusctl's text output. Everything it prints is UTF-8 (the library's
// messages, several in Chinese, and its own). A Windows console shows
// those bytes garbled when they go through the C library, so text for a
// console goes to it as UTF-16; files and pipes get the bytes unchanged.
#pragma once

#include <cstdio>
#include <string_view>

#if defined(__MINGW_PRINTF_FORMAT)
#define FOCUSCTL_PRINTF(format_index, first_arg) \
  __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_arg)))
#elif defined(__GNUC__)
#define FOCUSCTL_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define FOCUSCTL_PRINTF(format_index, first_arg)
#endif

namespace focus::ctl {

// Writes `utf8` to `stream`: to the console behind it, or as bytes.
void write_text(std::FILE* stream, std::string_view utf8);

// printf into `stream` through write_text(). Returns the bytes formatted,
// or a negative number when the format fails.
int print_text(std::FILE* stream, const char* format, ...) FOCUSCTL_PRINTF(2, 3);

// The operating system's part: writes `utf8` to the console behind
// `stream` and returns true, or returns false, writing nothing, when the
// stream is no console (always, where consoles take bytes as they are).
bool write_to_console(std::FILE* stream, std::string_view utf8);

}  // namespace focus::ctl
