// The serial line on kernel32: one call per operation, synchronous, with no
// overlapped I/O. Results are passed back as the calls report them; what
// the library makes of them is decided above this layer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/invalid_argument.h"
#include "platform/serial_platform.h"
#include "platform/win32_timeouts.h"

namespace focus::platform {

namespace {

static_assert(sizeof(DCB) == 28, "the line record is 28 bytes on every Windows target");
static_assert(sizeof(DCB) <= sizeof(LineSettings::driver_record), "the line record fits");
static_assert(alignof(DCB) <= alignof(LineSettings), "the line record's alignment fits");
static_assert(MAXDWORD == kMaxDword, "the polling interval is MAXDWORD");
static_assert(NOPARITY == kNoParity && ODDPARITY == kOddParity && EVENPARITY == kEvenParity,
              "parity values as the line record spells them");
static_assert(ONESTOPBIT == kOneStopBit && TWOSTOPBITS == kTwoStopBits,
              "stop-bit values as the line record spells them");

// What a handle points to: the port's file, and what ends its waits early
// (wake()): an event the pauses wait on, a flag the next read tests, and
// whether a read is in the driver, which CancelIoEx then ends.
struct Win32Port {
  HANDLE file;
  HANDLE wake_event;
  std::atomic<bool> woken{false};
  std::atomic<bool> reading{false};
  // The thread in ReadFile, for CancelSynchronousIo: the handle is made
  // when a thread first reads and kept while the same thread reads on.
  std::atomic<HANDLE> reader{nullptr};
  DWORD reader_id = 0;
  // The code that ended the line (line_error()), 0 while it is fine.
  DWORD gone = 0;
  // The record the library set last, before its spelling for the driver.
  SerialTimeouts requested{};
  // Wine's driver spun through a wait on this port (read()): its reads
  // return at once until bytes come again.
  bool spinning = false;
};

// Wine ends neither a synchronous serial ReadFile through CancelIoEx nor
// through CancelSynchronousIo: a read that waits longer than this is made
// of reads of at most this long, the wake tested between them.
constexpr std::uint32_t kWakeSliceMs = 20;

bool waits_for_first_byte(const SerialTimeouts& t) {
  return t.read_interval == kMaxDword && t.read_total_multiplier == kMaxDword && t.read_total_constant != 0 &&
         t.read_total_constant != kMaxDword;
}

// The codes with which a serial driver fails a read, a write or a status
// query once its device is gone (a USB adapter pulled out). An abort that
// no wake() asked for is one too: the driver cancelled the I/O itself.
// Wine reports a pseudo-terminal whose far end closed (the tty's EIO) as
// ERROR_NOT_READY.
bool ends_the_line(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_OPERATION_ABORTED: return true;
    default: return false;
  }
}

// Whether a read that came back empty did so because the line went: Wine
// serves reads on a hung-up pseudo-terminal as empty successes (waiting
// ones spin through their time), and only the port's status query fails.
// A line that is there answers it; the error flags it clears are of no use
// here. On a lost line the code is left in GetLastError().
bool emptied_by_a_lost_line(HANDLE file) {
  DWORD errors = 0;
  COMSTAT status;
  std::memset(&status, 0, sizeof status);
  if (::ClearCommError(file, &errors, &status) != 0) return false;
  return ends_the_line(::GetLastError());
}

Win32Port& port_of(PortHandle port) {
  return *reinterpret_cast<Win32Port*>(port);
}

HANDLE handle_of(PortHandle port) {
  return port_of(port).file;
}

class Win32SerialPlatform final : public SerialPlatform {
 public:
  PortHandle open_port(const char* name) override {
    // Exclusive (share mode 0), synchronous (no FILE_FLAG_OVERLAPPED). The
    // name goes through as given: "COM3", or "\\.\COM12" from COM10 up.
    // On failure INVALID_HANDLE_VALUE, i.e. kInvalidPort, with the reason in
    // GetLastError().
    const HANDLE file =
        ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kInvalidPort;
    const HANDLE wake_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* port = wake_event == nullptr ? nullptr : new (std::nothrow) Win32Port{file, wake_event};
    if (port == nullptr) {
      const DWORD reason = wake_event == nullptr ? ::GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
      if (wake_event != nullptr) ::CloseHandle(wake_event);
      ::CloseHandle(file);
      ::SetLastError(reason);
      return kInvalidPort;
    }
    return reinterpret_cast<PortHandle>(port);
  }

  // The whole record goes into `driver_record`, so that setting the line
  // later writes back every field but the four the library changes. The
  // record starts zeroed with its length set whether or not the driver
  // fills it.
  bool get_line_settings(PortHandle port, LineSettings& settings) override {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof(DCB);
    const bool ok = ::GetCommState(handle_of(port), &dcb) != 0;
    settings.driver_record.fill(0);
    std::memcpy(settings.driver_record.data(), &dcb, sizeof dcb);
    settings.baud_rate = dcb.BaudRate;
    settings.byte_size = dcb.ByteSize;
    settings.parity = dcb.Parity;
    settings.stop_bits = dcb.StopBits;
    return ok;
  }

  bool set_line_settings(PortHandle port, const LineSettings& settings) override {
    DCB dcb;
    std::memcpy(&dcb, settings.driver_record.data(), sizeof dcb);
    dcb.BaudRate = settings.baud_rate;
    dcb.ByteSize = settings.byte_size;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stop_bits;
    return ::SetCommState(handle_of(port), &dcb) != 0;
  }

  bool get_timeouts(PortHandle port, SerialTimeouts& timeouts) override {
    COMMTIMEOUTS record;
    std::memset(&record, 0, sizeof record);
    if (::GetCommTimeouts(handle_of(port), &record) == 0) return false;
    timeouts.read_interval = record.ReadIntervalTimeout;
    timeouts.read_total_multiplier = record.ReadTotalTimeoutMultiplier;
    timeouts.read_total_constant = record.ReadTotalTimeoutConstant;
    timeouts.write_total_multiplier = record.WriteTotalTimeoutMultiplier;
    timeouts.write_total_constant = record.WriteTotalTimeoutConstant;
    return true;
  }

  // The prompt read's record in the form both Windows and Wine honour.
  SerialTimeouts driver_timeouts(const SerialTimeouts& requested) const override {
    return win32_driver_timeouts(requested);
  }

  bool set_timeouts(PortHandle port, const SerialTimeouts& requested) override {
    port_of(port).requested = requested;
    return apply_timeouts(port, requested);
  }

  bool apply_timeouts(PortHandle port, const SerialTimeouts& requested) {
    const SerialTimeouts timeouts = driver_timeouts(requested);
    COMMTIMEOUTS record;
    record.ReadIntervalTimeout = timeouts.read_interval;
    record.ReadTotalTimeoutMultiplier = timeouts.read_total_multiplier;
    record.ReadTotalTimeoutConstant = timeouts.read_total_constant;
    record.WriteTotalTimeoutMultiplier = timeouts.write_total_multiplier;
    record.WriteTotalTimeoutConstant = timeouts.write_total_constant;
    return ::SetCommTimeouts(handle_of(port), &record) != 0;
  }

  // The receive side only; bytes queued for transmission still go out.
  bool purge_received(PortHandle port) override { return ::PurgeComm(handle_of(port), PURGE_RXCLEAR) != 0; }

  // A read that wake() ends returns what it holds; a ReadFile cancelled
  // by it fails (ERROR_OPERATION_ABORTED), and the caller learns why.
  //
  // Wine serves a waiting read on a line that hung up (a pseudo-terminal
  // whose far end closed: poll reports POLLHUP, read returns 0) by reading
  // and polling again until the read's time runs out, so the thread spins
  // inside ReadFile, and the read looks like one on a quiet line. A wait
  // that came back empty after spending a quarter of its time or more as
  // CPU time is that spin: from then on the port's reads do not wait but
  // return at once with what has arrived (which the library's wait follows
  // with a pause), until bytes come again. A driver that truly sleeps never
  // trips it. Every read that comes back empty also asks the port's status:
  // when that fails as a lost line does, the read fails and the line is
  // gone (on Wine, the hung-up pseudo-terminal ends the call so at once).
  bool read(PortHandle handle, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& count) override {
    Win32Port& port = port_of(handle);
    count = 0;
    if (port.gone != 0) {
      ::SetLastError(port.gone);
      return false;
    }
    if (port.spinning) {
      DWORD transferred = 0;
      bool ok = read_at_once(port.file, buffer, size, transferred);
      if (ok && transferred == 0 && emptied_by_a_lost_line(port.file)) {
        ok = false;
        port.gone = ::GetLastError();
      }
      count = transferred;
      if (ok && transferred > 0) port.spinning = false;
      return ok;
    }
    if (port.reader_id != ::GetCurrentThreadId()) {
      HANDLE reader = nullptr;
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &reader,
                        THREAD_TERMINATE, FALSE, 0);
      if (HANDLE before = port.reader.exchange(reader)) ::CloseHandle(before);
      port.reader_id = ::GetCurrentThreadId();
    }
    port.reading.store(true);
    if (port.woken.exchange(false)) {
      port.reading.store(false);
      return true;
    }
    const SerialTimeouts requested = port.requested;
    const bool sliced = waits_for_first_byte(requested) && requested.read_total_constant > kWakeSliceMs;
    const std::uint64_t started = ::GetTickCount64();
    const std::uint64_t deadline = started + requested.read_total_constant;
    const std::uint64_t cpu_before = thread_cpu_ms();
    DWORD transferred = 0;
    bool ok = true;
    for (;;) {
      if (sliced) {
        const std::uint64_t now = ::GetTickCount64();
        SerialTimeouts slice = requested;
        slice.read_total_constant = static_cast<std::uint32_t>(
            now >= deadline ? 1 : std::min<std::uint64_t>(deadline - now, kWakeSliceMs));
        apply_timeouts(handle, slice);
      }
      ok = ::ReadFile(port.file, buffer, size, &transferred, nullptr) != 0;
      if (!ok || transferred > 0) break;
      if (emptied_by_a_lost_line(port.file)) {
        ok = false;
        break;
      }
      const std::uint64_t waited = ::GetTickCount64() - started;
      if (waited >= kSpinCheckMs && 4 * (thread_cpu_ms() - cpu_before) >= waited) {
        port.spinning = true;
        break;
      }
      if (!sliced || ::GetTickCount64() >= deadline || port.woken.load()) break;
    }
    port.reading.store(false);
    if (sliced) {
      const DWORD error = ::GetLastError();
      apply_timeouts(handle, requested);
      ::SetLastError(error);
    }
    count = transferred;
    if (!ok) {
      const DWORD error = ::GetLastError();
      // An abort that wake() caused is no lost line.
      const bool woken = error == ERROR_OPERATION_ABORTED && port.woken.exchange(false);
      if (!woken && ends_the_line(error)) port.gone = error;
      if (woken) return true;
      ::SetLastError(error);
    } else if (sliced) {
      port.woken.store(false);
    }
    return ok;
  }

  bool write(PortHandle handle, const std::uint8_t* data, std::uint32_t size,
             std::uint32_t& written) override {
    Win32Port& port = port_of(handle);
    written = 0;
    if (port.gone != 0) {
      ::SetLastError(port.gone);
      return false;
    }
    DWORD transferred = 0;
    const bool ok = ::WriteFile(port.file, data, size, &transferred, nullptr) != 0;
    written = transferred;
    if (!ok) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_OPERATION_ABORTED && ends_the_line(error)) port.gone = error;
      ::SetLastError(error);
    }
    return ok;
  }

  int line_error(PortHandle handle) const override {
    return handle == kInvalidPort ? 0 : static_cast<int>(port_of(handle).gone);
  }

  bool close_port(PortHandle handle) override {
    Win32Port* port = &port_of(handle);
    const bool closed = ::CloseHandle(port->file) != 0;
    ::CloseHandle(port->wake_event);
    if (HANDLE reader = port->reader.load()) ::CloseHandle(reader);
    delete port;
    return closed;
  }

  void sleep_ms(std::uint32_t ms) override { ::Sleep(ms); }

  // The flag stops a read about to start, and a sliced read between its
  // slices; CancelSynchronousIo and CancelIoEx end a ReadFile in the driver
  // where the system honours them (Windows does; Wine does not).
  void wake(PortHandle handle) noexcept override {
    Win32Port& port = port_of(handle);
    port.woken.store(true);
    ::SetEvent(port.wake_event);
    if (!port.reading.load()) return;
    if (HANDLE reader = port.reader.load()) ::CancelSynchronousIo(reader);
    ::CancelIoEx(port.file, nullptr);
  }

  void rearm(PortHandle handle) override {
    Win32Port& port = port_of(handle);
    port.woken.store(false);
    ::ResetEvent(port.wake_event);
  }

  void pause(PortHandle handle, std::uint32_t ms) override {
    Win32Port& port = port_of(handle);
    if (::WaitForSingleObject(port.wake_event, ms) == WAIT_OBJECT_0) {
      ::ResetEvent(port.wake_event);
      port.woken.store(false);
    }
  }

  std::uint64_t tick_ms() override { return ::GetTickCount64(); }

 private:
  // Reads shorter than this are not judged: the clocks are too coarse.
  static constexpr std::uint64_t kSpinCheckMs = 50;

  static std::uint64_t thread_cpu_ms() {
    FILETIME created, exited, kernel, user;
    if (::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user) == 0) return 0;
    const auto ticks = [](const FILETIME& t) {
      return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return (ticks(kernel) + ticks(user)) / 10000;  // 100 ns units
  }

  // One read under {MAXDWORD, 0, 0}, the port's own timeouts set back after.
  static bool read_at_once(HANDLE handle, std::uint8_t* buffer, std::uint32_t size, DWORD& transferred) {
    COMMTIMEOUTS saved;
    std::memset(&saved, 0, sizeof saved);
    const bool switched = ::GetCommTimeouts(handle, &saved) != 0;
    if (switched) {
      COMMTIMEOUTS at_once = saved;
      at_once.ReadIntervalTimeout = MAXDWORD;
      at_once.ReadTotalTimeoutMultiplier = 0;
      at_once.ReadTotalTimeoutConstant = 0;
      ::SetCommTimeouts(handle, &at_once);
    }
    const bool ok = ::ReadFile(handle, buffer, size, &transferred, nullptr) != 0;
    if (switched) ::SetCommTimeouts(handle, &saved);
    return ok;
  }
};

}  // namespace

SerialPlatform& system_platform() {
  static Win32SerialPlatform platform;
  return platform;
}

void note_invalid_argument() {
  errno = EINVAL;
  ::SetLastError(ERROR_INVALID_PARAMETER);
}

}  // namespace focus::platform
