// The simulator on an existing serial port through the library's own
// platform layer (kernel32 on Windows): opened exclusively and refused as
// the library refuses a port, set to 115200 8N1, served until a stop is
// requested, and put back as it was found when closed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial_platform.h"
#include "served_line.h"
#include "simulator.h"
#include "transmit_buffer.h"

namespace focus::sim {

class SerialPortLine final : public ServedLine {
 public:
  // The operating system's reason for the call that just failed.
  using SystemReason = std::function<std::string()>;

  // Opens `path` ("COM3", "\\.\COM12"); `name` is how the user wrote it.
  // Null, with the reason in `error`, when the port cannot be opened or has
  // no line settings.
  static std::unique_ptr<SerialPortLine> open(platform::SerialPlatform& platform, const std::string& path,
                                              const std::string& name, const SystemReason& reason,
                                              std::string& error);
  ~SerialPortLine() override;
  SerialPortLine(const SerialPortLine&) = delete;
  SerialPortLine& operator=(const SerialPortLine&) = delete;

  const std::string& name() const override { return name_; }

  // Serves `sim` on the port until a stop is requested; times given to the
  // simulator are milliseconds since the call.
  void serve(Simulator& sim) override;
  // Ends serve() soon; safe from any thread.
  void request_stop() override { stop_ = true; }

 private:
  SerialPortLine(platform::SerialPlatform& platform, platform::PortHandle port, std::string name,
                 const platform::LineSettings& found, const platform::SerialTimeouts& found_timeouts);
  void wait_for_bytes(std::uint32_t wait_ms);
  // Writes what is waiting until the line takes no more within a write's
  // timeout; the rest waits for the next pass.
  void send_waiting();

  platform::SerialPlatform& platform_;
  platform::PortHandle port_;
  std::string name_;
  platform::LineSettings found_;
  platform::SerialTimeouts found_timeouts_;
  std::uint32_t read_wait_ms_ = 0;
  // The device's output the host has not taken yet: bounded, whole frames
  // dropped when the host does not read.
  TransmitBuffer transmit_;
  std::atomic<bool> stop_{false};
};

}  // namespace focus::sim
