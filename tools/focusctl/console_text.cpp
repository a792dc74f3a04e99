/*
 * Formats printf-style text into a string and passes it to write_text. write_text tries the
 * platform's console writer first, and writes the raw bytes when that declines.
 */
#include "console_text.h"

#include <cstdarg>
#include <string>

namespace focus::ctl {

void write_text(std::FILE* stream, std::string_view utf8) {
  if (utf8.empty() || write_to_console(stream, utf8)) return;
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

int print_text(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  // The text is measured here and formatted below with a copy of the arguments, because one
  // vsnprintf uses up a va_list. The extra byte holds the terminator.
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(size));
    write_text(stream, text);
  }
  va_end(again);
  return size;
}

}  // namespace focus::ctl
