// The console's events, through a console control handler. Windows runs it
// on a thread of its own: it hands the stop to the server's thread, and on
// a closing console waits for the panel's orderly end, as the process goes
// when it returns.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <boost/asio/post.hpp>
#include <mutex>

#include "stop_requests.h"

namespace focus::ctl::panel {

namespace {

// The stop to hand over, while a StopRequests stands; the mutex keeps it
// and its io_context alive while the handler posts.
std::mutex g_mutex;
boost::asio::io_context* g_io = nullptr;
const std::function<void()>* g_stop = nullptr;
bool g_requested = false;
// Set once the panel has ended in order (OrderlyEnd's destructor).
HANDLE g_ended = nullptr;
// Windows gives a closing console's handlers 5 s in all.
constexpr DWORD kCloseWaitMs = 4000;

BOOL WINAPI on_console_event(DWORD event) {
  // Ctrl-C and Ctrl-Break leave the process to end by itself; a closing
  // console, a logoff or a shutdown end it when this returns.
  const bool closing = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_io == nullptr) {
      // No server running (still opening the device, or already ending):
      // Ctrl-C ends the process as usual; a closing console still waits
      // for an orderly end under way.
      if (!closing || g_ended == nullptr) return FALSE;
    } else if (!g_requested) {
      g_requested = true;
      boost::asio::post(*g_io, *g_stop);
    }
  }
  if (closing) ::WaitForSingleObject(g_ended, kCloseWaitMs);
  return TRUE;
}

}  // namespace

OrderlyEnd::OrderlyEnd() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Registered once and never removed: removing it would wait for a
  // handler that is waiting for this very end.
  static const bool registered = ::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  (void)registered;
}

OrderlyEnd::~OrderlyEnd() {
  // The handle stays: a handler may still be waiting on it, and the
  // process ends soon after.
  ::SetEvent(g_ended);
}

struct StopRequests::Waiting {
  std::function<void()> stop;
};

StopRequests::StopRequests(boost::asio::io_context& io, std::function<void()> stop)
    : waiting_(std::make_unique<Waiting>(Waiting{std::move(stop)})) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_io = &io;
  g_stop = &waiting_->stop;
  g_requested = false;
}

StopRequests::~StopRequests() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_io = nullptr;
  g_stop = nullptr;
}

}  // namespace focus::ctl::panel
