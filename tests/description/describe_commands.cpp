// Prints the command table as JSON, for the surfaces that are not C++ (the
// Python and .NET packages, the Pascal unit, the Wireshark dissector): their
// generator and their checks.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "protocol/command_table.h"

namespace {

using focus::protocol::After;
using focus::protocol::PayloadField;

// Gives each `After` value the spelling the JSON's `after` field carries. The final return covers
// a value outside the named ones.
const char* after_name(After after) {
  switch (after) {
    case After::nothing: return "nothing";
    case After::focus_run: return "focus_run";
    case After::focus_result: return "focus_result";
    case After::range_result: return "range_result";
    case After::focus_stream: return "focus_stream";
    case After::range_stream: return "range_stream";
    case After::sys_info: return "sys_info";
  }
  return "?";
}

}  // namespace

int main() {
  nlohmann::json rows = nlohmann::json::array();
  for (const focus::protocol::CommandEntry& entry : focus::protocol::kCommandTable) {
    nlohmann::json values = nlohmann::json::array();
    // Only byte and word fields become values, and the flag and the `none` padding are left out.
    // So `values` has `value_count()` entries, in payload order.
    for (const PayloadField& field : entry.payload) {
      if (field.kind == PayloadField::byte || field.kind == PayloadField::word) {
        // `max` is the largest value the field carries on the wire: 255 for a byte, 65535 for a
        // word.
        values.push_back({{"name", std::string(field.name)},
                          {"param", std::string(field.param)},
                          {"max", field.kind == PayloadField::byte ? 255 : 65535}});
      }
    }
    // `code` goes out as a plain number, so 0xA1 appears as 161.
    rows.push_back({{"code", entry.code},
                    {"name", std::string(entry.name)},
                    {"export", std::string(entry.export_name)},
                    {"values", values},
                    {"after", after_name(entry.after)},
                    {"summary", std::string(entry.summary)},
                    {"doc", std::string(entry.doc)}});
  }
  // `dump(2)` indents by two spaces, and `puts` adds the final newline.
  std::puts(rows.dump(2).c_str());
  return 0;
}
