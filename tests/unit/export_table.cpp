#include <set>
#include <string>

#include "exchange_fixture.h"
#include "focus_export_list.h"

namespace focus::testing {
namespace {

// An export "takes a connection" when it reports a status for one: its
// first argument the handle, its result an int32_t.
template <class... Args>
constexpr bool takes_a_connection(std::int32_t(FOCUS_CALL*)(DeviceConnection*, Args...)) {
  return true;
}
constexpr bool takes_a_connection(...) {
  return false;
}

std::set<std::string> listed_exports_taking_a_connection() {
  std::set<std::string> names;
  const std::string prefix = "focus_";
#define FOCUS_INSERT_IF_IT_TAKES_A_CONNECTION(name) \
  if (takes_a_connection(&name)) names.insert(std::string(#name).substr(prefix.size()));
  FOCUS_EXPORT_LIST(FOCUS_INSERT_IF_IT_TAKES_A_CONNECTION)
#undef FOCUS_INSERT_IF_IT_TAKES_A_CONNECTION
  return names;
}

}  // namespace

std::vector<ExportCall> every_export_taking_a_connection() {
  static SyncTime time{1, 2, 3, 4};
  static QueryResult result{};
  static SysInfo info{};
  static FocusFailure failure{};
  return {
      {"continuous_focus", [](DeviceConnection* d) { return focus_continuous_focus(d); }},
      {"calib_mode", [](DeviceConnection* d) { return focus_calib_mode(d); }},
      {"calib_move", [](DeviceConnection* d) { return focus_calib_move(d, 1, 2); }},
      {"calib_save", [](DeviceConnection* d) { return focus_calib_save(d); }},
      {"laser_on", [](DeviceConnection* d) { return focus_laser_on(d, 1); }},
      {"laser_off", [](DeviceConnection* d) { return focus_laser_off(d); }},
      {"laser_power", [](DeviceConnection* d) { return focus_laser_power(d, 1); }},
      {"single_range", [](DeviceConnection* d) { return focus_single_range(d); }},
      {"continuous_range", [](DeviceConnection* d) { return focus_continuous_range(d); }},
      {"lift_control", [](DeviceConnection* d) { return focus_lift_control(d, 1); }},
      {"ext_trigger_set", [](DeviceConnection* d) { return focus_ext_trigger_set(d); }},
      {"ext_trigger_fire", [](DeviceConnection* d) { return focus_ext_trigger_fire(d); }},
      {"auto_descend", [](DeviceConnection* d) { return focus_auto_descend(d); }},
      {"fixed_cycle", [](DeviceConnection* d) { return focus_fixed_cycle(d, 1, 2); }},
      {"sync_time_set", [](DeviceConnection* d) { return focus_sync_time_set(d, &time); }},
      {"sync_time_get", [](DeviceConnection* d) { return focus_sync_time_get(d); }},
      {"power_off", [](DeviceConnection* d) { return focus_power_off(d); }},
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
}

// The tests that run every export through the table reach a new export
// only if it is in the table.
TEST(ExportTable, HoldsEveryListedExportThatTakesAConnection) {
  std::set<std::string> tabled;
  for (const ExportCall& e : every_export_taking_a_connection()) {
    EXPECT_TRUE(tabled.insert(e.name).second) << e.name << " is in the table twice";
  }
  EXPECT_EQ(tabled, listed_exports_taking_a_connection());
}

}  // namespace focus::testing
