/*
 * Holds the one table of simulator options. Each entry has a name, a value placeholder, help, an
 * expected-value phrase, and an apply function that parses a value into SimOptions and reports
 * whether it was acceptable. parse_sim_option looks an argument up in that table, advances the
 * index by one for a flag or by two for an option with a value, and builds its messages from the
 * entry's name and expected phrase. conflict_in checks combinations once every option has been
 * read, since each apply sees only its own value.
 */
#include "sim_options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "command_catalog.h"
#include "wire_pacer.h"

namespace focus::sim {

namespace {

// Accepts only the whole text as a number within [low, high], and leaves `out` untouched
// otherwise. For example, "60001" fails --ack-delay's range, "12ms" fails the end check, and "-1"
// fails from_chars for an unsigned type.
template <class Number>
bool parse_number(std::string_view text, Number low, Number high, Number& out) {
  Number value{};
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc{} || end != text.data() + text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

bool parse_probability(const std::string& text, double& out) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The negated range test also refuses the NaN that strtod reads from "nan"; "1.5" fails the
  // range, and "0.5" passes.
  if (text.empty() || end != text.c_str() + text.size() || !(value >= 0.0 && value <= 1.0)) return false;
  out = value;
  return true;
}

// "A7", "0xA7", "laser-off", or several of them separated by commas.
bool parse_command_set(const std::string& text, std::bitset<256>& set) {
  std::size_t start = 0;
  bool any = false;
  // The `<=` gives the last item its turn. For example, "A7,laser-off" takes "A7", sets start to
  // 3, takes "laser-off", then sets start to 13, past the size of 12, and stops.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view item(text.data() + start, end - start);
    start = end + 1;
    // Empty items from ",," or a trailing comma are skipped; a text with no items at all, such as
    // "" or ",", is refused.
    if (item.empty()) continue;
    const std::optional<std::uint8_t> code = text::parse_command(item);
    if (!code) return false;
    set.set(*code);
    any = true;
  }
  return any;
}

}  // namespace

const std::vector<SimOption>& sim_option_table() {
  // Built once, on first use, and shared by every lookup.
  static const std::vector<SimOption> table = {
#ifndef _WIN32
      // A name for the pseudo-terminal, which only the POSIX build makes.
      {"--link", "PATH", "also reach the line through a symlink at PATH", "a path",
       [](const std::string& value, SimOptions& options) {
         options.link = value;
         // The empty value is stored but refused, so parse_sim_option reports it. --log and the
         // device option do the same.
         return !value.empty();
       }},
#endif
      {"--ack-delay", "MS", "acknowledge each command after MS ms (default 2)", "milliseconds, 0 to 60000",
       [](const std::string& value, SimOptions& options) {
         return parse_number<std::uint32_t>(value, 0, 60000, options.device.ack_delay_ms);
       }},
      {"--focus-ms", "MS", "a single focus completes MS ms after its ack (default 300)",
       "milliseconds, 0 to 600000",
       [](const std::string& value, SimOptions& options) {
         return parse_number<std::uint32_t>(value, 0, 600000, options.device.focus_ms);
       }},
      {"--rate", "HZ", "results per second of the continuous modes (default 20)",
       "results per second, 1 to 1000",
       [](const std::string& value, SimOptions& options) {
         return parse_number<std::uint32_t>(value, 1, 1000, options.device.rate_hz);
       }},
      {"--refuse", "CMD", "acknowledge CMD with status 0 (repeatable; A7, 0xA7 or laser-off)",
       "a command such as A7, 0xA7 or laser-off",
       [](const std::string& value, SimOptions& options) {
         return parse_command_set(value, options.device.refuse);
       }},
      {"--fail-code", "N", "a single focus fails with device error code N", "a device error code, 0 to 255",
       [](const std::string& value, SimOptions& options) {
         std::uint32_t code = 0;
         // Read as a wider number first; the 0 to 255 range makes the narrowing cast below
         // lossless.
         if (!parse_number<std::uint32_t>(value, 0, 255, code)) return false;
         options.device.fail_code = static_cast<std::uint8_t>(code);
         return true;
       }},
      {"--silent", "CMD", "never answer CMD (repeatable)", "a command such as A7, 0xA7 or laser-off",
       [](const std::string& value, SimOptions& options) {
         return parse_command_set(value, options.device.silent);
       }},
      {"--noise", "P", "stray bytes in front of a reply with probability P", "a probability, 0 to 1",
       [](const std::string& value, SimOptions& options) {
         return parse_probability(value, options.line.noise);
       }},
      {"--split", nullptr, "write every reply in random pieces with short pauses", "",
       [](const std::string&, SimOptions& options) { return options.line.split = true; }},
      {"--corrupt", "P", "flip one bit of a reply with probability P", "a probability, 0 to 1",
       [](const std::string& value, SimOptions& options) {
         return parse_probability(value, options.line.corrupt);
       }},
      {"--echo", nullptr, "send every host byte back first, as a half-duplex adapter does", "",
       [](const std::string&, SimOptions& options) { return options.line.echo = true; }},
      {"--baud", "RATE",
       "a line at RATE baud: what the device sends is paced at 10 bits a byte, and the host's bytes are "
       "taken no faster than the wire carries them (default: as fast as the line takes them; not with "
       "--device, a real line has its own rate)",
       "a standard rate: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800 or 921600",
       [](const std::string& value, SimOptions& options) {
         std::uint32_t rate = 0;
         // The range test runs before is_standard_baud, and a rate of 0 never gets through.
         // conflict_in relies on that to read 0 as "no --baud given".
         if (!parse_number<std::uint32_t>(value, 1, 921600, rate) || !is_standard_baud(rate)) return false;
         options.line.baud = rate;
         return true;
       }},
      {"--log", "FILE|-",
       "log every frame, both ways (- for stderr); FILE is checked first and replaced only once the line is "
       "served (a refusal leaves it as it was), then written line by line as frames pass",
       "a file name or -",
       [](const std::string& value, SimOptions& options) {
         options.log = value;
         return !value.empty();
       }},
      {"--replay", "N", "repeat the random faults and readings of an earlier run", "a whole number",
       [](const std::string& value, SimOptions& options) {
         std::uint64_t replay_key = 0;
         if (!parse_number<std::uint64_t>(value, 0, UINT64_MAX, replay_key)) return false;
         options.replay_key = replay_key;
         return true;
       }},
      {kDeviceOption, "NAME",
       "serve the existing serial line NAME (/dev/ttyS1, COM20: one end of a null-modem pair) instead of a "
       "new "
       "pseudo-terminal",
       "a serial line such as /dev/ttyUSB0 or COM20",
       [](const std::string& value, SimOptions& options) {
         options.port = value;
         return !value.empty();
       }},
  };
  return table;
}

const SimOption* find_sim_option(const std::string& name) {
  for (const SimOption& option : sim_option_table()) {
    // A linear search by exact name; nullptr for any name the table lacks.
    if (name == option.name) return &option;
  }
  return nullptr;
}

OptionParse parse_sim_option(const std::vector<std::string>& args, std::size_t& index, SimOptions& options,
                             std::string& error) {
  // Requires index < args.size().
  const std::string& name = args[index];
  const SimOption* option = find_sim_option(name);
  if (option == nullptr) return OptionParse::not_mine;
  if (option->value == nullptr) {
    // A flag's apply result is not checked.
    option->apply("", options);
    ++index;
    return OptionParse::consumed;
  }
  if (index + 1 >= args.size()) {
    error = name + " needs a value";
    return OptionParse::error;
  }
  const std::string& value = args[index + 1];
  if (!option->apply(value, options)) {
    // For example: "--rate 0: expected results per second, 1 to 1000".
    error = name + " " + value + ": expected " + option->expected;
    return OptionParse::error;
  }
  index += 2;
  return OptionParse::consumed;
}

std::string conflict_in(const SimOptions& options) {
  // The checks run in this order, so --listen with --device reports the --listen message and never
  // reaches the --device message below.
  if (!options.listen.empty() && (!options.port.empty() || !options.link.empty())) {
    return "--listen serves a TCP port: it excludes --device and --link, which name a line";
  }
  if (!options.port.empty() && options.line.baud != 0) {
    return "--baud paces a pseudo-terminal or a TCP port: a serial line (--device) has its own rate";
  }
  if (!options.port.empty() && !options.link.empty()) {
    return "--device and --link exclude each other: --link names a pseudo-terminal the simulator makes";
  }
  return "";
}

}  // namespace focus::sim
