// Every command the host sends, in one table: its code, its name on
// focusctl's command line, the export that sends it, the payload that
// export sends, what the device sends after its acknowledgement, the line
// focusctl's usage shows, and the names and documentation the Python and
// .NET packages give it. The command codes (command_codes.h), the
// library's requests, focusctl's subcommands, the panel's streams, the
// simulator's answers and the catalogue are read from it, and the
// simulator judges a request's length by it. A new command is one row here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/little_endian.h"

namespace focus::protocol {

// One field of a request payload.
struct PayloadField {
  enum Kind : std::uint8_t {
    none,  // past the last field
    flag,  // the constant 0x01 that opens most requests; the device does not read it
    byte,  // a value, the low 8 bits of what the caller gives
    word,  // a value, 16 bits, low byte first
  };
  Kind kind = none;
  std::string_view name;   // a value's name, as focusctl's usage shows it
  std::string_view param;  // its argument's name in the Python and .NET packages
};

inline constexpr std::size_t kMaxPayloadFields = 5;
using PayloadShape = std::array<PayloadField, kMaxPayloadFields>;

// What the device sends after it acknowledged a command.
enum class After : std::uint8_t {
  nothing,
  focus_run,     // a focus result once its focus run is over
  focus_result,  // a focus result at once
  range_result,  // a range result at once
  focus_stream,  // focus results until the next command
  range_stream,  // range results until the next command
  sys_info,      // the system information
};

struct CommandEntry {
  std::uint8_t code;
  std::string_view name;         // kebab case, as focusctl spells it
  std::string_view export_name;  // the library function that sends it
  PayloadShape payload;
  After after;
  std::string_view summary;  // focusctl's usage line
  std::string_view doc;      // what the packages' documentation of the command opens with

  // A result follows at once, for the caller to collect.
  constexpr bool collects_result() const {
    return after == After::focus_result || after == After::range_result;
  }
  constexpr bool starts_stream() const {
    return after == After::focus_stream || after == After::range_stream;
  }

  constexpr std::size_t value_count() const {
    std::size_t count = 0;
    for (const PayloadField& field : payload)
      count += field.kind == PayloadField::byte || field.kind == PayloadField::word;
    return count;
  }
  constexpr std::size_t payload_size() const {
    std::size_t size = 0;
    for (const PayloadField& field : payload) size += field_size(field);
    return size;
  }
  // The bytes the device reads: up to the end of the last value; none for
  // a request that carries only the flag.
  constexpr std::size_t bytes_read() const {
    std::size_t size = 0;
    std::size_t read = 0;
    for (const PayloadField& field : payload) {
      size += field_size(field);
      if (field.kind == PayloadField::byte || field.kind == PayloadField::word) read = size;
    }
    return read;
  }

 private:
  static constexpr std::size_t field_size(const PayloadField& field) {
    return field.kind == PayloadField::word ? 2 : field.kind == PayloadField::none ? 0 : 1;
  }
};

namespace shape {
inline constexpr PayloadField kFlag{PayloadField::flag, {}, {}};
constexpr PayloadField byte(std::string_view name, std::string_view param) {
  return {PayloadField::byte, name, param};
}
constexpr PayloadField word(std::string_view name, std::string_view param) {
  return {PayloadField::word, name, param};
}
}  // namespace shape

// clang-format off
inline constexpr std::array<CommandEntry, 19> kCommandTable{{
    {0xA1, "single-focus",     "focus_single_focus",     {shape::kFlag}, After::focus_run,
     "focus once and wait for the outcome",
     "Runs a single focus and waits for its outcome."},
    {0xA2, "continuous-focus", "focus_continuous_focus", {shape::kFlag}, After::focus_stream,
     "start continuous focusing (results: query, monitor)",
     "Starts continuous focusing."},
    {0xA3, "calib-mode",       "focus_calib_mode",       {shape::kFlag}, After::nothing,
     "enter calibration mode",
     "Enters calibration mode."},
    {0xA4, "calib-move",       "focus_calib_move",       {shape::byte("X", "x"), shape::word("Y", "y")}, After::nothing,
     "calibration move to X (0-255), Y (0-65535)",
     "Calibration move."},
    {0xA5, "calib-save",       "focus_calib_save",       {shape::kFlag}, After::nothing,
     "save the calibration",
     "Saves the calibration."},
    {0xA6, "laser-on",         "focus_laser_on",         {shape::kFlag, shape::byte("N", "power")}, After::nothing,
     "switch the laser on (N 0-255)",
     "Switches the laser on at the given power."},
    {0xA7, "laser-off",        "focus_laser_off",        {shape::kFlag}, After::nothing,
     "switch the laser off",
     "Switches the laser off."},
    {0xA8, "laser-power",      "focus_laser_power",      {shape::kFlag, shape::byte("N", "power")}, After::nothing,
     "set the laser power (N 0-255)",
     "Sets the laser power."},
    {0xA9, "single-range",     "focus_single_range",     {shape::kFlag}, After::range_result,
     "measure the range once and show the result",
     "Measures the range once."},
    {0xAA, "continuous-range", "focus_continuous_range", {shape::kFlag}, After::range_stream,
     "start continuous ranging (results: query, monitor)",
     "Starts continuous ranging."},
    {0xAB, "lift-control",     "focus_lift_control",     {shape::byte("N", "position")}, After::nothing,
     "move the lift (N 0-255)",
     "Moves the lift to the given position."},
    {0xAC, "ext-trigger-set",  "focus_ext_trigger_set",  {shape::kFlag}, After::nothing,
     "arm the external trigger",
     "Arms the external trigger."},
    {0xAD, "ext-trigger-fire", "focus_ext_trigger_fire", {shape::kFlag}, After::focus_result,
     "fire the external trigger and show the result",
     "Fires the external trigger."},
    {0xC1, "auto-descend",     "focus_auto_descend",     {shape::kFlag}, After::nothing,
     "automatic descent",
     "Starts the automatic descent."},
    {0xC2, "fixed-cycle",      "focus_fixed_cycle",      {shape::kFlag, shape::word("X", "x"), shape::word("Y", "y")},
     After::nothing,
     "run the fixed cycle X, Y (0-65535)",
     "Runs the fixed cycle."},
    {0xC6, "sync-time-set",    "focus_sync_time_set",
     {shape::kFlag, shape::word("W1", "w1"), shape::word("W2", "w2"), shape::word("W3", "w3"),
      shape::word("W4", "w4")}, After::nothing,
     "set the device clock to four 16-bit words",
     "Sets the device's clock words."},
    {0xC7, "sync-time-get",    "focus_sync_time_get",    {shape::kFlag}, After::nothing,
     "ask for the device clock (only the ack comes back)",
     "Asks for the device's clock; only the acknowledgement's outcome counts."},
    {0xD1, "power-off",        "focus_power_off",        {shape::kFlag}, After::nothing,
     "power the device off",
     "Powers the device off; it answers nothing afterwards."},
    {0xF5, "sys-info",         "focus_read_sys_info",    {shape::kFlag}, After::sys_info,
     "read the system information",
     "Reads the system information."},
}};
// clang-format on

// The index of a code's or a name's row; kNoCommand when no command has it.
// Constants are found by index: GCC's UBSan instrumentation turns a
// comparison of a table row's address with nullptr into a non-constant.
inline constexpr std::size_t kNoCommand = kCommandTable.size();
constexpr std::size_t command_index(std::uint8_t code) {
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
    if (kCommandTable[i].code == code) return i;
  }
  return kNoCommand;
}
constexpr std::size_t command_index(std::string_view name) {
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
    if (kCommandTable[i].name == name) return i;
  }
  return kNoCommand;
}

// The row of a code or a name; nullptr when no command has it.
constexpr const CommandEntry* find_command_entry(std::uint8_t code) {
  const std::size_t index = command_index(code);
  return index == kNoCommand ? nullptr : &kCommandTable[index];
}
constexpr const CommandEntry* find_command_entry(std::string_view name) {
  const std::size_t index = command_index(name);
  return index == kNoCommand ? nullptr : &kCommandTable[index];
}

// The code of a named command, for constants: a name not in the table does
// not compile.
consteval std::uint8_t command_code(std::string_view name) {
  const std::size_t index = command_index(name);
  if (index == kNoCommand) throw "no command by this name";
  return kCommandTable[index].code;
}

// A request's payload as the table shapes it, from the caller's values in
// order; at most 1 + 4 x 2 bytes. A code not in the table, or a number of
// values other than the table's, does not compile.
struct RequestPayload {
  std::array<std::uint8_t, 9> bytes{};
  std::size_t size = 0;
};
template <std::uint8_t Code, class... Values>
constexpr RequestPayload request_payload(Values... values) {
  constexpr std::size_t index = command_index(Code);
  static_assert(index != kNoCommand, "a command of the table");
  constexpr const CommandEntry& row = kCommandTable[index];
  static_assert(row.value_count() == sizeof...(Values), "as many values as the table gives the command");
  const std::array<int, sizeof...(Values)> given{static_cast<int>(values)...};
  RequestPayload out;
  std::size_t next_value = 0;
  for (const PayloadField& field : row.payload) {
    switch (field.kind) {
      case PayloadField::none: break;
      case PayloadField::flag: out.bytes[out.size++] = 0x01; break;
      case PayloadField::byte:
        out.bytes[out.size++] = static_cast<std::uint8_t>(given[next_value++] & 0xFF);
        break;
      case PayloadField::word: {
        const auto value = static_cast<std::uint16_t>(given[next_value++] & 0xFFFF);
        out.bytes[out.size++] = low_byte(value);
        out.bytes[out.size++] = high_byte(value);
        break;
      }
    }
  }
  return out;
}

}  // namespace focus::protocol
