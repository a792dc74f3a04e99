/*
 * Starts socat to join two raw pseudo-terminals with echo off, linked at stem_sim and stem_host.
 * The constructor waits up to 20 s for both links to appear, and ready_ records whether they did.
 * The child socat process is held for the pair's lifetime.
 */
#include "serial_pair.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace focus::testing {

namespace {

// Only tells whether the path exists; a failed stat reads as absent.
bool exists(const std::string& path) {
  struct stat found {};
  return ::stat(path.c_str(), &found) == 0;
}

}  // namespace

SerialPair::SerialPair(const std::string& stem) : sim_end_(stem + "_sim"), host_end_(stem + "_host") {
  socat_ = std::make_unique<Child>(FOCUS_SOCAT_PROGRAM, std::vector<std::string>{
                                                            "pty,raw,echo=0,link=" + sim_end_,
                                                            "pty,raw,echo=0,link=" + host_end_,
                                                        });
  // socat makes the links once both ends are up; a loaded machine may take
  // its time.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(exists(sim_end_) && exists(host_end_)) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Checked again here because the loop may have ended on the deadline rather than on the links
  // appearing.
  ready_ = exists(sim_end_) && exists(host_end_);
}

}  // namespace focus::testing
