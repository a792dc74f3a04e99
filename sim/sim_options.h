// What focus-sim (and `focusctl --sim`) can be told on its command line.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace focus::sim {

// How the device behaves, faults included.
struct DeviceOptions {
  std::uint32_t ack_delay_ms = 2;
  std::uint32_t focus_ms = 300;
  std::uint32_t rate_hz = 20;
  std::bitset<256> refuse{};                // acknowledged with status 0
  std::bitset<256> silent{};                // not answered at all
  std::optional<std::uint8_t> fail_code{};  // single focus completes with status 0 and this code
};

// What happens to the device's bytes on their way to the host.
struct LineOptions {
  double noise = 0.0;      // probability of stray bytes in front of a frame
  bool split = false;      // every reply in random pieces with short pauses
  double corrupt = 0.0;    // probability of one flipped bit in a reply
  bool echo = false;       // the host's bytes come back first (half-duplex adapter)
  std::uint32_t baud = 0;  // 10 bits a byte at this rate, both ways; 0: as fast as the line takes them
};

struct SimOptions {
  DeviceOptions device;
  LineOptions line;
  std::string link;    // symlink to the slave, "" for none
  std::string port;    // an existing serial line to serve instead of a new pseudo-terminal, "" for none
  std::string listen;  // "[HOST:]PORT" to serve on TCP instead of a line, "" for none
  std::string log;     // traffic log file, "-" for stderr, "" for none
  std::optional<std::uint64_t> replay_key;
};

// One option of the simulator, as its command lines show and read it.
struct SimOption {
  const char* name;
  const char* value;     // what the usage calls its value; nullptr for a flag
  const char* help;      // its line in the usage
  const char* expected;  // what a refused value should have been
  // Sets the option from `value` ("" for a flag); false for a value it
  // does not take.
  bool (*apply)(const std::string& value, SimOptions& options);
};

// The serial line to serve instead of a new pseudo-terminal: focus-sim's
// --device, focusctl's --sim-device.
inline constexpr const char* kDeviceOption = "--device";

// Every option, in the order the usage lists them, kDeviceOption last.
const std::vector<SimOption>& sim_option_table();
const SimOption* find_sim_option(const std::string& name);

enum class OptionParse { consumed, not_mine, error };

// Reads the simulator option at args[index] (and its value); on `consumed`
// index points past what was read. `error` says what is wrong on `error`.
OptionParse parse_sim_option(const std::vector<std::string>& args, std::size_t& index, SimOptions& options,
                             std::string& error);

// What is wrong with options that each parsed but cannot go together; ""
// when nothing is.
std::string conflict_in(const SimOptions& options);

}  // namespace focus::sim
