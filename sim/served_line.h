// The line focus-sim serves, on the platform it was built for: on POSIX a
// pseudo-terminal of its own or the serial line given with --device; on
// Windows the COM port given with --device.
#pragma once

#include <memory>
#include <string>

#include "sim_options.h"

#ifdef _WIN32
#include "serial_port_line.h"
#else
#include "pty_line.h"
#endif

namespace focus::sim {

#ifdef _WIN32
using ServedLine = SerialPortLine;
#else
using ServedLine = PtyLine;
#endif

// The line `options` asks for (with its --link). Null, with the reason in
// `error`, when it cannot be had.
std::unique_ptr<ServedLine> open_served_line(const SimOptions& options, std::string& error);

// While it lives, Ctrl-C, SIGINT, SIGTERM, SIGHUP or the console closing end the
// line's serve(). On its way out it lets the line go (its settings put
// back), which a closing console waits for.
class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(std::unique_ptr<ServedLine>& line);
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

 private:
  std::unique_ptr<ServedLine>& line_;
};

}  // namespace focus::sim
