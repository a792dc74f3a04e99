// The serial line on kernel32: one call per operation, synchronous, with no
// overlapped I/O. Results are passed back as the calls report them; what
// the library makes of them is decided above this layer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/invalid_argument.h"
#include "platform/serial_platform.h"
#include "platform/win32_timeouts.h"

namespace focus::platform {

namespace {

static_assert(sizeof(HANDLE) == sizeof(PortHandle), "a port handle holds a HANDLE");
static_assert(sizeof(DCB) == 28, "the line record is 28 bytes on every Windows target");
static_assert(sizeof(DCB) <= sizeof(LineSettings::driver_record), "the line record fits");
static_assert(alignof(DCB) <= alignof(LineSettings), "the line record's alignment fits");
static_assert(MAXDWORD == kMaxDword, "the polling interval is MAXDWORD");
static_assert(NOPARITY == kNoParity && ODDPARITY == kOddParity && EVENPARITY == kEvenParity,
              "parity values as the line record spells them");
static_assert(ONESTOPBIT == kOneStopBit && TWOSTOPBITS == kTwoStopBits,
              "stop-bit values as the line record spells them");

HANDLE handle_of(PortHandle port) {
  return reinterpret_cast<HANDLE>(port);
}

class Win32SerialPlatform final : public SerialPlatform {
 public:
  PortHandle open_port(const char* name) override {
    // Exclusive (share mode 0), synchronous (no FILE_FLAG_OVERLAPPED). The
    // name goes through as given: "COM3", or "\\.\COM12" from COM10 up.
    // On failure INVALID_HANDLE_VALUE, i.e. kInvalidPort, with the reason in
    // GetLastError().
    const HANDLE port =
        ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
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

  // Wine serves a waiting read on a line that hung up (a pseudo-terminal
  // whose far end closed: poll reports POLLHUP, read returns 0) by reading
  // and polling again until the read's time runs out, so the thread spins
  // inside ReadFile, and the read looks like one on a quiet line. A read
  // that came back empty after spending a quarter of its wait or more as CPU
  // time (a third to a half under Wine, the rest in its server) is
  // that spin: from then on the port's reads do not wait but return at once
  // with what has arrived (which the library's wait follows with a pause),
  // until bytes come again. A driver that truly sleeps never trips it.
  bool read(PortHandle port, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& count) override {
    const HANDLE handle = handle_of(port);
    DWORD transferred = 0;
    if (spins(port)) {
      const bool ok = read_at_once(handle, buffer, size, transferred);
      count = transferred;
      if (ok && transferred > 0) note_spin(port, false);
      return ok;
    }
    // A long wait is read in slices of at most kSliceMs, so that a line
    // that hangs up during it costs one slice of spinning, not the whole
    // wait (up to a minute without a limit).
    COMMTIMEOUTS record;
    std::memset(&record, 0, sizeof record);
    const bool sliced = ::GetCommTimeouts(handle, &record) != 0 && record.ReadIntervalTimeout != MAXDWORD &&
                        record.ReadTotalTimeoutMultiplier == 0 && record.ReadTotalTimeoutConstant > kSliceMs;
    std::uint64_t left = sliced ? record.ReadTotalTimeoutConstant : 0;
    bool ok = false;
    for (;;) {
      const std::uint64_t this_slice = left < kSliceMs ? left : kSliceMs;
      if (sliced) {
        COMMTIMEOUTS slice = record;
        slice.ReadTotalTimeoutConstant = static_cast<DWORD>(this_slice);
        ::SetCommTimeouts(handle, &slice);
      }
      const ULONGLONG started = ::GetTickCount64();
      const std::uint64_t cpu_before = thread_cpu_ms();
      ok = ::ReadFile(handle, buffer, size, &transferred, nullptr) != 0;
      if (!ok || transferred > 0) break;
      const std::uint64_t waited = ::GetTickCount64() - started;
      if (waited >= kSpinCheckMs && 4 * (thread_cpu_ms() - cpu_before) >= waited) {
        note_spin(port, true);
        break;
      }
      // A slice that came back early and empty ends the read: the caller
      // decides what follows (the tick is only good to about 16 ms).
      if (!sliced || waited >= left || waited + 20 < this_slice) break;
      left -= waited;
    }
    if (sliced) ::SetCommTimeouts(handle, &record);
    count = transferred;
    return ok;
  }

  bool write(PortHandle port, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written) override {
    DWORD transferred = 0;
    const bool ok = ::WriteFile(handle_of(port), data, size, &transferred, nullptr) != 0;
    written = transferred;
    return ok;
  }

  bool close_port(PortHandle port) override {
    note_spin(port, false);
    return ::CloseHandle(handle_of(port)) != 0;
  }

  void sleep_ms(std::uint32_t ms) override { ::Sleep(ms); }

  std::uint64_t tick_ms() override { return ::GetTickCount64(); }

 private:
  // Reads shorter than this are not judged: the clocks are too coarse.
  static constexpr std::uint64_t kSpinCheckMs = 50;
  // The longest single ReadFile of a long wait.
  static constexpr std::uint64_t kSliceMs = 250;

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

  bool spins(PortHandle port) {
    const std::lock_guard<std::mutex> lock(spinning_mutex_);
    return spinning_.count(port) != 0;
  }
  void note_spin(PortHandle port, bool spinning) {
    const std::lock_guard<std::mutex> lock(spinning_mutex_);
    if (spinning) {
      spinning_.insert(port);
    } else {
      spinning_.erase(port);
    }
  }

  // Ports whose driver spun through a read; connections on other threads
  // share this backend.
  std::mutex spinning_mutex_;
  std::set<PortHandle> spinning_;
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
