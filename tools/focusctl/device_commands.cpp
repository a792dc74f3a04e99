/*
 * Turns each command-table row that has a library call into a SimpleCommand. Each one holds the
 * row's names and summary, value arguments with their allowed ranges, a call that passes the
 * parsed values to the export, and whether a result follows. The list is built once and searched
 * by name. parse_values checks a command's arguments against its ValueArg ranges, and call_text
 * prints the call for reports.
 */
#include "device_commands.h"

#include <array>
#include <charconv>
#include <functional>
#include <utility>

#include "command_calls.h"
#include "protocol/command_codes.h"
#include "protocol/command_table.h"

namespace focus::ctl {

namespace {

namespace codes = focus::protocol;

// focusctl's call of an export that takes a record rather than the row's
// values; every other command's export is called through its row.
std::int32_t sync_time_set(DeviceConnection* dev, const Values& values) {
  // Each value becomes one 16-bit word of the record, in argument order.
  const SyncTime time{static_cast<std::uint16_t>(values[0]), static_cast<std::uint16_t>(values[1]),
                      static_cast<std::uint16_t>(values[2]), static_cast<std::uint16_t>(values[3])};
  return focus_sync_time_set(dev, &time);
}

// The row's call; empty for the commands with subcommands of their own
// (the single focus, the system information).
std::function<std::int32_t(DeviceConnection*, const Values&)> call_of(const protocol::CommandEntry& row) {
  // This row's export takes a SyncTime record, so it gets its own call instead of a values call.
  if (row.code == codes::kSyncTimeSet) return sync_time_set;
  const protocol_text::ValuesCall call = protocol_text::values_call(row);
  if (call == nullptr) return {};
  return [call](DeviceConnection* dev, const Values& values) {
    // The array is zero-filled: values past kMaxPayloadFields are dropped, and fields given no
    // value are sent as 0.
    std::array<int, protocol::kMaxPayloadFields> ints{};
    for (std::size_t i = 0; i < values.size() && i < ints.size(); ++i) ints[i] = static_cast<int>(values[i]);
    return call(dev, ints.data());
  };
}

std::vector<ValueArg> value_args(const protocol::CommandEntry& row) {
  std::vector<ValueArg> args;
  for (const protocol::PayloadField& field : row.payload) {
    // A byte field allows 0 to 255 and a word field 0 to 65535; a field of any other kind takes no
    // argument.
    if (field.kind == protocol::PayloadField::byte) args.push_back({field.name, 255});
    if (field.kind == protocol::PayloadField::word) args.push_back({field.name, 65535});
  }
  return args;
}

// In the order of the command table.
std::vector<SimpleCommand> make_simple_commands() {
  std::vector<SimpleCommand> commands;
  for (const protocol::CommandEntry& row : protocol::kCommandTable) {
    auto call = call_of(row);
    // Rows without a call, such as those with subcommands of their own, are left out of the list.
    if (call) {
      commands.push_back(
          {row.name, row.export_name, value_args(row), row.summary, std::move(call), row.collects_result()});
    }
  }
  return commands;
}

}  // namespace

const std::vector<SimpleCommand>& simple_commands() {
  // Built on first use and kept for the life of the program, so pointers returned by
  // find_simple_command stay valid.
  static const std::vector<SimpleCommand> commands = make_simple_commands();
  return commands;
}

const SimpleCommand* find_simple_command(std::string_view name) {
  for (const SimpleCommand& command : simple_commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

bool parse_uint(std::string_view text, std::uint32_t max, std::uint32_t& out) {
  int base = 10;
  // The prefix counts only with something after it: "0x1F" parses as hex 31, while a bare "0x"
  // stays decimal and then fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  // Parsed into 64 bits and checked against max afterwards. A minus sign, a leading plus, trailing
  // text or a number too big for 64 bits all fail; with max 255, "255" passes and "256" fails.
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || failure != std::errc{} || end != text.data() + text.size() || value > max) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool parse_values(std::string_view command, const std::vector<ValueArg>& wanted,
                  const std::vector<std::string>& args, Values& out, std::string& error) {
  std::string synopsis(command);
  for (const ValueArg& arg : wanted) synopsis.append(" ").append(arg.name);
  // The count is checked before any value, so the message can give the synopsis with every
  // argument name.
  if (args.size() != wanted.size()) {
    error = std::string(command) + " takes " + std::to_string(wanted.size()) + " argument" +
            (wanted.size() == 1 ? "" : "s") + ", got " + std::to_string(args.size()) + " (" + synopsis + ")";
    return false;
  }
  // After a range failure, out keeps the values parsed before it.
  out.clear();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    std::uint32_t value = 0;
    if (!parse_uint(args[i], wanted[i].max, value)) {
      error = std::string(command) + ": " + std::string(wanted[i].name) +
              " must be a whole number from 0 to " + std::to_string(wanted[i].max) + ", not \"" + args[i] +
              "\"";
      return false;
    }
    out.push_back(value);
  }
  return true;
}

std::string call_text(std::string_view export_name, const Values& values) {
  std::string text(export_name);
  text += "(";
  // With export "focus_calib_move" and values {10, 500} this gives "focus_calib_move(10, 500)"; no
  // values give "name()".
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(values[i]);
  }
  return text + ")";
}

}  // namespace focus::ctl
