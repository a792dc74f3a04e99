// A simulator serving its line (a pseudo-terminal, or the serial line of
// --device) on a thread of its own, for a program or test that drives the
// device from the same process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "output_file.h"
#include "served_line.h"
#include "sim_options.h"
#include "simulator.h"
#include "traffic_log.h"

namespace focus::sim {

// The replay key given, or a fresh one.
std::uint64_t resolve_replay_key(const SimOptions& options);

// --log FILE among the files a tool writes; none for no log or "-".
std::optional<output::Destination> log_destination(const SimOptions& options);

// The traffic log of --log: "-" is stderr; a file, checked with the tool's
// other destinations, replaces the old one when the run starts (start())
// and is then written line by line as frames pass, so that it can be read
// while the simulator runs. Lines logged before start() wait for it.
class TrafficLog {
 public:
  // No log.
  TrafficLog() = default;
  static TrafficLog to_stderr();
  static TrafficLog to_file(const output::CheckedDestination& file);

  // What the simulator hands each event to; empty without a log.
  TrafficSink sink() const;
  // Puts the file in place. False, with the reason, when it cannot be had.
  bool start(std::string& error);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class SimulatorThread {
 public:
  // Opens the line (and its --link) and starts serving. Null, with the
  // reason in `error`, when the line cannot be had.
  static std::unique_ptr<SimulatorThread> start(const SimOptions& options, std::string& error,
                                                TrafficSink sink = {});
  // Stops serving and closes the line.
  ~SimulatorThread();
  SimulatorThread(const SimulatorThread&) = delete;
  SimulatorThread& operator=(const SimulatorThread&) = delete;

  // The path a host opens; with --device, the line served, whose other
  // end the host opens.
  const std::string& port() const { return line_->name(); }
  std::uint64_t replay_key() const { return replay_key_; }

 private:
  SimulatorThread(std::unique_ptr<ServedLine> line, const SimOptions& options, std::uint64_t replay_key,
                  TrafficSink sink);

  std::unique_ptr<ServedLine> line_;
  std::uint64_t replay_key_;
  Simulator simulator_;
  std::thread thread_;
};

}  // namespace focus::sim
