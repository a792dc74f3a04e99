// The line focus-sim serves: on POSIX a pseudo-terminal of its own or the
// serial line given with --device; on Windows the COM port given with
// --device; on both a TCP port with --listen.
#pragma once

#include <memory>
#include <string>

#include "sim_options.h"
#include "simulator.h"

namespace focus::sim {

class ServedLine {
 public:
  virtual ~ServedLine() = default;
  // What the host opens: the pseudo-terminal, the serial line served, or
  // the tcp:// address listened on.
  virtual const std::string& name() const = 0;
  // Serves `sim` until a stop is requested; times given to the simulator
  // are milliseconds since the call.
  virtual void serve(Simulator& sim) = 0;
  // Ends serve() soon; safe from any thread.
  virtual void request_stop() = 0;
  // What the user should know before the line is used; "" for nothing.
  virtual std::string warning() const { return {}; }
#ifndef _WIN32
  // A descriptor whose becoming readable ends serve(): one byte written to
  // it is request_stop() from a signal handler.
  virtual int stop_fd() const = 0;
#endif
};

// The line `options` asks for (with its --link). Null, with the reason in
// `error`, when it cannot be had.
std::unique_ptr<ServedLine> open_served_line(const SimOptions& options, std::string& error);

// The TCP line of --listen `address` ("[HOST:]PORT").
std::unique_ptr<ServedLine> open_listen_line(const std::string& address, std::string& error);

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
