// Two pseudo-terminals joined by socat: what a program writes on one end,
// a program on the other end reads, as over a null-modem cable.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace focus::testing {

class SerialPair {
 public:
  // Links to the two ends at `stem`_sim and `stem`_host. Check ready().
  explicit SerialPair(const std::string& stem);

  bool ready() const { return ready_; }
  const std::string& sim_end() const { return sim_end_; }
  const std::string& host_end() const { return host_end_; }
  // Kills socat: both ends hang up at once, as when a USB adapter is
  // pulled out.
  void pull_out() { socat_.reset(); }

 private:
  std::string sim_end_;
  std::string host_end_;
  std::unique_ptr<Child> socat_;
  bool ready_ = false;
};

}  // namespace focus::testing
