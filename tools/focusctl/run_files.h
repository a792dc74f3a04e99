// The files one focusctl run writes: the simulator's --log and monitor's
// --csv and --plot. They are checked together, with --link (where the
// simulator's link will stand), before anything starts, and opened
// together once the device is open, so that a refusal leaves every file as
// it was.
#pragma once

#include <string>
#include <vector>

#include "invocation.h"
#include "output_file.h"
#include "sim_thread.h"

namespace focus::ctl {

class RunFiles {
 public:
  // False, with the refusal ("cannot write --csv X: reason", or two names
  // of one file), when a destination cannot be written.
  bool check(const Invocation& invocation, std::string& error);
  // The simulator's traffic log; its lines wait for open().
  const sim::TrafficLog& log() const { return log_; }
  // Opens every file: the log put in place at once, --csv and --plot as
  // temporary files that finish() puts in place. False, with the reason and
  // none of them left open, when one cannot be opened.
  bool open(std::string& error);
  // Null when not asked for.
  output::OutputFile* csv() { return csv_.is_open() ? &csv_ : nullptr; }
  output::OutputFile* plot() { return plot_.is_open() ? &plot_ : nullptr; }

 private:
  std::vector<output::CheckedDestination> checked_;
  sim::TrafficLog log_;
  output::OutputFile csv_, plot_;
};

}  // namespace focus::ctl
