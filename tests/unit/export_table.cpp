/*
 * Builds the table of every export that takes a connection, which other tests walk to call each
 * export with harmless values, and checks that table against the export list. Commands in the
 * protocol command table that have a values-style export are added in a loop with 1 for every
 * field, and the remaining exports are added by hand. The check compares names: each must appear
 * once in the table, and the set must equal the listed exports whose signature returns int32_t and
 * takes DeviceConnection* first. That signature is tested at compile time by overload resolution
 * on each export's address.
 */
#include <set>
#include <string>

#include "command_calls.h"
#include "exchange_fixture.h"
#include "focus_export_list.h"
#include "protocol/command_table.h"

namespace focus::testing {
namespace {

// An export "takes a connection" when it reports a status for one: its
// first argument the handle, its result an int32_t.
template <class... Args>
constexpr bool takes_a_connection(std::int32_t(FOCUS_CALL*)(DeviceConnection*, Args...)) {
  // Only a pointer to a FOCUS_CALL function returning int32_t with a DeviceConnection* first
  // matches this template; every other export falls to the variadic overload below.
  return true;
}
constexpr bool takes_a_connection(...) {
  return false;
}

std::set<std::string> listed_exports_taking_a_connection() {
  std::set<std::string> names;
  const std::string prefix = "focus_";
// FOCUS_EXPORT_LIST applies the macro to each export name; the name is stringized and its "focus_"
// prefix cut, so focus_laser_off is stored as "laser_off".
#define FOCUS_INSERT_IF_IT_TAKES_A_CONNECTION(name) \
  if (takes_a_connection(&name)) names.insert(std::string(#name).substr(prefix.size()));
  FOCUS_EXPORT_LIST(FOCUS_INSERT_IF_IT_TAKES_A_CONNECTION)
#undef FOCUS_INSERT_IF_IT_TAKES_A_CONNECTION
  return names;
}

}  // namespace

std::vector<ExportCall> every_export_taking_a_connection() {
  // These are static so they outlive the returned table; the lambdas use them directly, and
  // exports can write into result, info and failure between calls.
  static SyncTime time{1, 2, 3, 4};
  static QueryResult result{};
  static SysInfo info{};
  static FocusFailure failure{};
  std::vector<ExportCall> calls;
  // Each command whose export takes the row's values, with the value 1 for
  // each.
  for (const protocol::CommandEntry& row : protocol::kCommandTable) {
    const protocol_text::ValuesCall call = protocol_text::values_call(row);
    // Rows with no values-style export give a null call and are skipped.
    if (call == nullptr) continue;
    calls.push_back({protocol_text::short_export_name(row), [call](DeviceConnection* d) {
                       // The first five fields get 1; any fields beyond five are zero.
                       const int ones[protocol::kMaxPayloadFields] = {1, 1, 1, 1, 1};
                       return call(d, ones);
                     }});
  }
  const std::vector<ExportCall> by_hand = {
      {"sync_time_set", [](DeviceConnection* d) { return focus_sync_time_set(d, &time); }},
      {"single_focus", [](DeviceConnection* d) { return focus_single_focus(d); }},
      {"single_focus_timeout", [](DeviceConnection* d) { return focus_single_focus_timeout(d, 100); }},
      {"single_focus_result", [](DeviceConnection* d) { return focus_single_focus_result(d, 100, &result); }},
      {"query_result", [](DeviceConnection* d) { return focus_query_result(d, &result); }},
      {"read_sys_info", [](DeviceConnection* d) { return focus_read_sys_info(d, &info); }},
      {"set_wait_mode", [](DeviceConnection* d) { return focus_set_wait_mode(d, FOCUS_WAIT_PROMPT); }},
      {"set_reply_match", [](DeviceConnection* d) { return focus_set_reply_match(d, FOCUS_MATCH_COMMAND); }},
      {"last_failure", [](DeviceConnection* d) { return focus_last_failure(d, &failure); }},
      {"line_error", [](DeviceConnection* d) { return focus_line_error(d); }},
      {"set_trace", [](DeviceConnection* d) { return focus_set_trace(d, nullptr, nullptr); }},
      {"set_capture", [](DeviceConnection* d) { return focus_set_capture(d, nullptr, 0); }},
      {"cancel", [](DeviceConnection* d) { return focus_cancel(d); }},
  };
  calls.insert(calls.end(), by_hand.begin(), by_hand.end());
  return calls;
}

// The tests that run every export through the table reach a new export
// only if it is in the table.
TEST(ExportTable, HoldsEveryListedExportThatTakesAConnection) {
  std::set<std::string> tabled;
  for (const ExportCall& e : every_export_taking_a_connection()) {
    // insert(...).second is false for a name already in the set, which flags a duplicate.
    EXPECT_TRUE(tabled.insert(e.name).second) << e.name << " is in the table twice";
  }
  EXPECT_EQ(tabled, listed_exports_taking_a_connection());
}

}  // namespace focus::testing
