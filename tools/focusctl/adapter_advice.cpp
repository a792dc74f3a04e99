#include <string>

#include "adapter_latency.h"

namespace focus::ctl {

// An FTDI-style adapter sends what it received to the host when its buffer
// fills or its latency timer runs out; a reply of this device (7 to 22
// bytes) never fills it, so every reply waits for the timer.
std::string latency_advice(unsigned timer_ms, const std::string& device) {
  if (timer_ms <= 1) return {};
  const std::string ms = std::to_string(timer_ms);
  std::string text = "the adapter holds each short reply up to " + ms + " ms before passing it on: up to " +
                     ms + " ms added to every reply (" + std::to_string(timer_ms - 1) +
                     " ms more than at 1 ms)\n";
#ifdef _WIN32
  text += "set it to 1 ms: Device Manager, " + device +
          ", Properties, Port Settings, Advanced, Latency Timer (msec) = 1; or the DWORD LatencyTimer = 1 "
          "in the port's FTDIBUS key, ...\\Device Parameters; then unplug and plug in the adapter\n";
#else
  text += "set it to 1 ms now: echo 1 | sudo tee /sys/bus/usb-serial/devices/" + device +
          "/latency_timer; for good, a udev rule in /etc/udev/rules.d/99-usb-serial-latency.rules: "
          "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"\n";
#endif
  return text;
}

}  // namespace focus::ctl
