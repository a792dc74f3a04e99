#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mutex>
#include <string>

#include "port_name.h"
#include "serial_port_line.h"
#include "served_line.h"
#include "tcp_listen_line.h"

namespace focus::sim {

namespace {

// The line to stop; the mutex keeps it alive while the handler uses it.
std::mutex g_line_mutex;
ServedLine* g_line = nullptr;
// Set once the line is let go; a console closing waits for it, since the
// process ends as soon as the handler returns.
HANDLE g_let_go = nullptr;
// Windows gives a closing console's handlers 5 s in all.
constexpr DWORD kCloseWaitMs = 4000;

BOOL WINAPI on_console_event(DWORD event) {
  {
    const std::lock_guard<std::mutex> lock(g_line_mutex);
    if (g_line != nullptr) g_line->request_stop();
  }
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && g_let_go != nullptr) {
    ::WaitForSingleObject(g_let_go, kCloseWaitMs);
  }
  return TRUE;
}

std::string last_error_text() {
  const DWORD code = ::GetLastError();
  char text[256] = {0};
  DWORD size = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                text, sizeof text, nullptr);
  while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == '.')) --size;
  return std::string(text, size) + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::unique_ptr<ServedLine> open_served_line(const SimOptions& options, std::string& error) {
  if (!options.listen.empty()) return open_listen_line(options.listen, error);
  if (options.port.empty()) {
    error =
        "on Windows the simulator serves an existing COM port or a TCP port: give --device COMn, one end of "
        "a "
        "null-modem pair (com0com or a cable), and open the other end; or --listen PORT and open "
        "tcp://127.0.0.1:PORT";
    return nullptr;
  }
  return SerialPortLine::open(platform::system_platform(), windows_port_path(options.port), options.port,
                              last_error_text, error);
}

StopOnInterrupt::StopOnInterrupt(std::unique_ptr<ServedLine>& line) : line_(line) {
  g_let_go = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  {
    const std::lock_guard<std::mutex> lock(g_line_mutex);
    g_line = line.get();
  }
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopOnInterrupt::~StopOnInterrupt() {
  {
    const std::lock_guard<std::mutex> lock(g_line_mutex);
    g_line = nullptr;
  }
  line_.reset();
  if (g_let_go != nullptr) ::SetEvent(g_let_go);
}

}  // namespace focus::sim
