// A Windows console takes text as UTF-16 through WriteConsoleW; UTF-8
// written through the C library shows garbled there even with the output
// code page set to UTF-8. Redirected handles are no console: they get the
// bytes unchanged.
#include "console_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

#include <climits>

#include "console_text.h"

namespace focus::ctl {

std::wstring console_utf16(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(utf8.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), wide);
  return text;
}

bool write_to_console(std::FILE* stream, std::string_view utf8) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) return false;
  // What went through the C library before comes out first.
  std::fflush(stream);
  const std::wstring text = console_utf16(utf8);
  for (std::size_t done = 0; done < text.size();) {
    const DWORD chunk = static_cast<DWORD>(text.size() - done < 16384 ? text.size() - done : 16384);
    DWORD written = 0;
    if (::WriteConsoleW(handle, text.data() + done, chunk, &written, nullptr) == 0 || written == 0) break;
    done += written;
  }
  return true;
}

}  // namespace focus::ctl
