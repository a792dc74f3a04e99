// Every export of the library against the simulator over a real
// pseudo-terminal, in real time.
#include <fcntl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "command_calls.h"
#include "protocol/command_codes.h"
#include "protocol/command_table.h"
#include "simulated_device.h"

namespace focus::sim {
namespace {

// Pairs an export's table name with a callable that takes the connection and returns the library
// status. The name is printed by PrintTo and also becomes the generated test name, so each name
// must be unique and usable as a gtest test name.
struct SimpleCall {
  std::string name;
  std::function<std::int32_t(DeviceConnection*)> call;
};

// Shared by the sync-time call in simple_calls and by the system-information test, which compares
// info2, info7, info10 and info11 with word1 to word4. Changing it changes what both tests send
// and expect.
const SyncTime kTime{2026, 1210, 1105, 33};

// Every command that only wants its acknowledgement, through its row: each
// value at the top of its range. The clock's record by hand.
std::vector<SimpleCall> simple_calls() {
  std::vector<SimpleCall> calls;
  for (const protocol::CommandEntry& row : protocol::kCommandTable) {
    const std::string name = protocol_text::short_export_name(row);
    // The sync-time export takes a record pointer rather than a values array, so its row gets its
    // own lambda and never reaches values_call.
    if (row.code == protocol::kSyncTimeSet) {
      calls.push_back({name, [](DeviceConnection* d) { return focus_sync_time_set(d, &kTime); }});
      continue;
    }
    const protocol_text::ValuesCall call = protocol_text::values_call(row);
    // Rows with no values call are left out. The count test below expects exactly two such rows in
    // the table.
    if (call == nullptr) continue;
    // Value-initialised, so unused slots stay zero. Only byte and word fields advance next, so the
    // payload must hold no more of them than kMaxPayloadFields. For example, a byte field then a
    // word field give {255, 65535, 0, ...}.
    std::array<int, protocol::kMaxPayloadFields> values{};
    std::size_t next = 0;
    for (const protocol::PayloadField& field : row.payload) {
      if (field.kind == protocol::PayloadField::byte) values[next++] = 255;
      if (field.kind == protocol::PayloadField::word) values[next++] = 65535;
    }
    // The lambda captures call and the array by value, so each parameter keeps its own values
    // after simple_calls returns.
    calls.push_back({name, [call, values](DeviceConnection* d) { return call(d, values.data()); }});
  }
  return calls;
}

// gtest finds this through argument-dependent lookup and prints the parameter by its name instead
// of its raw bytes.
void PrintTo(const SimpleCall& call, std::ostream* out) {
  *out << call.name;
}

class SimpleCommand : public SimulatedDevice, public ::testing::WithParamInterface<SimpleCall> {};

// A command that returns FOCUS_OK but leaves an error message behind still fails here.
TEST_P(SimpleCommand, IsAcknowledgedAndStoresNoMessage) {
  start();
  EXPECT_EQ(GetParam().call(dev()), FOCUS_OK);
  EXPECT_STREQ(focus_get_error(dev()), "");
}

// simple_calls runs once, at registration. The lambda names each instance after its export.
INSTANTIATE_TEST_SUITE_P(Exports, SimpleCommand, ::testing::ValuesIn(simple_calls()),
                         [](const auto& info) { return info.param.name; });

// The loop above reaches every command of the table but those with exports
// of their own below.
TEST(SimpleCommands, AreEveryCommandButTheSingleFocusAndTheSystemInformation) {
  // The two missing rows are the ones values_call returns null for. Adding a table row without a
  // values call breaks this count.
  EXPECT_EQ(simple_calls().size(), protocol::kCommandTable.size() - 2);
}

using Exports = SimulatedDevice;

// Three calls on one connection: no limit, a 2000 ms limit and a limit of 0. The test expects 0 to
// complete like the unlimited call.
TEST_F(Exports, SingleFocusCompletesWithEitherLimitAndWithoutOne) {
  start();
  EXPECT_EQ(focus_single_focus(dev()), FOCUS_OK);
  EXPECT_EQ(focus_single_focus_timeout(dev(), 2000), FOCUS_OK);
  EXPECT_EQ(focus_single_focus_timeout(dev(), 0), FOCUS_OK);
  EXPECT_STREQ(focus_get_error(dev()), "");
}

TEST_F(Exports, ASingleFocusLongerThanTheLimitTimesOut) {
  SimOptions options;
  // A 1500 ms focus is longer than the 300 ms limit below, so the first call must time out. The
  // 6000 ms limit of the second call covers it.
  options.device.focus_ms = 1500;
  start(options);
  EXPECT_EQ(focus_single_focus_timeout(dev(), 300), FOCUS_ERR_TIMEOUT);
  EXPECT_STREQ(focus_get_error(dev()), "单次对焦等待超时");
  // The run that timed out does not end the next one early: the device
  // drops its completion when the next command comes.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(focus_single_focus_timeout(dev(), 6000), FOCUS_OK);
  // 1400 ms is a margin below the 1500 ms focus. If the timed-out run's completion ended the
  // second call, that call would return well before this.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

TEST_F(Exports, TheRangeResultOfASingleRangeIsCollectedByQueryOnce) {
  start();
  ASSERT_EQ(focus_single_range(dev()), FOCUS_OK);
  QueryResult result{};
  ASSERT_EQ(focus_query_result(dev(), &result), FOCUS_OK);
  EXPECT_EQ(result.kind, protocol::kRangeResult);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.code, 0);
  EXPECT_NEAR(result.value, 20000, 8);
  QueryResult again{};
  // A single range yields one result. The second query finds nothing and times out.
  EXPECT_EQ(focus_query_result(dev(), &again), FOCUS_ERR_TIMEOUT) << "one range, one result";
}

TEST_F(Exports, ExternalTriggerFireSendsOneFocusResult) {
  start();
  // The test expects the focus value to follow the lift setting as 1000 + 4 × lift. Here that is
  // 1000 + 200 = 1200, within 2.
  ASSERT_EQ(focus_lift_control(dev(), 50), FOCUS_OK);
  ASSERT_EQ(focus_ext_trigger_fire(dev()), FOCUS_OK);
  QueryResult result{};
  ASSERT_EQ(focus_query_result(dev(), &result), FOCUS_OK);
  EXPECT_EQ(result.kind, protocol::kFocusResult);
  EXPECT_NEAR(result.value, 1000 + 4 * 50, 2);
}

TEST_F(Exports, ContinuousModesStreamResultsUntilTheNextCommand) {
  start();
  ASSERT_EQ(focus_continuous_focus(dev()), FOCUS_OK);
  for (int i = 0; i < 6; ++i) {
    QueryResult result{};
    ASSERT_EQ(focus_query_result(dev(), &result), FOCUS_OK) << "result " << i;
    EXPECT_EQ(result.kind, protocol::kFocusResult);
  }
  // Switching modes is a new command. The three queries after it must all be range results.
  ASSERT_EQ(focus_continuous_range(dev()), FOCUS_OK);
  for (int i = 0; i < 3; ++i) {
    QueryResult result{};
    ASSERT_EQ(focus_query_result(dev(), &result), FOCUS_OK);
    EXPECT_EQ(result.kind, protocol::kRangeResult) << "no focus result survives the switch";
  }
  ASSERT_EQ(focus_laser_off(dev()), FOCUS_OK);
  QueryResult result{};
  // Laser off ends the stream, so a query after it waits and times out.
  EXPECT_EQ(focus_query_result(dev(), &result), FOCUS_ERR_TIMEOUT);
}

TEST_F(Exports, SystemInformationReportsTheStateTheCommandsSet) {
  start();
  ASSERT_EQ(focus_laser_on(dev(), 80), FOCUS_OK);
  // The later power of 120, not the 80 given to laser_on, is what info3 reports.
  ASSERT_EQ(focus_laser_power(dev(), 120), FOCUS_OK);
  ASSERT_EQ(focus_lift_control(dev(), 40), FOCUS_OK);
  ASSERT_EQ(focus_calib_mode(dev()), FOCUS_OK);
  ASSERT_EQ(focus_sync_time_set(dev(), &kTime), FOCUS_OK);
  ASSERT_EQ(focus_ext_trigger_set(dev()), FOCUS_OK);
  SysInfo info{};
  ASSERT_EQ(focus_read_sys_info(dev(), &info), FOCUS_OK);
  EXPECT_EQ(info.info1, 1);
  // The 16-bit fields of the packed record are compared as copies.
  EXPECT_EQ(+info.info2, kTime.word1);
  EXPECT_EQ(info.info3, 120);
  EXPECT_EQ(info.info4, 40);
  EXPECT_EQ(info.info5, 1);
  EXPECT_EQ(info.info6, kFirmwareMajor);
  EXPECT_EQ(+info.info7, kTime.word2);
  EXPECT_EQ(info.info8, kFirmwareMinor);
  EXPECT_EQ(info.info9, kFlagTriggerArmed);
  EXPECT_EQ(+info.info10, kTime.word3);
  EXPECT_EQ(+info.info11, kTime.word4);

  ASSERT_EQ(focus_calib_save(dev()), FOCUS_OK);
  ASSERT_EQ(focus_auto_descend(dev()), FOCUS_OK);
  ASSERT_EQ(focus_laser_off(dev()), FOCUS_OK);
  ASSERT_EQ(focus_read_sys_info(dev(), &info), FOCUS_OK);
  // After calib_save, auto_descend and laser_off, info1, info4 and info5 are back at zero. info9
  // keeps the trigger flag and gains the saved-calibration flag.
  EXPECT_EQ(info.info1, 0);
  EXPECT_EQ(info.info4, 0);
  EXPECT_EQ(info.info5, 0);
  EXPECT_EQ(info.info9, kFlagTriggerArmed | kFlagCalibrationSaved);
}

TEST_F(Exports, AfterPowerOffTheDeviceAnswersNothing) {
  start();
  ASSERT_EQ(focus_power_off(dev()), FOCUS_OK);
  // After power-off, even a plain command gets no reply and times out.
  EXPECT_EQ(focus_laser_off(dev()), FOCUS_ERR_TIMEOUT);
}

TEST_F(Exports, ConnectionsOpenExclusivelyCloseAndOpenAgain) {
  start();
  EXPECT_STREQ(focus_get_error(dev()), "");
  // Cleared so that the check below reads the errno left by this focus_init.
  errno = 0;
  // The port is already open through dev(), so a second open is refused with EBUSY.
  EXPECT_EQ(focus_init(port().c_str()), nullptr) << "the port is taken";
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(focus_laser_off(dev()), FOCUS_OK) << "the failed open did not disturb the connection";

  // Closes and reopens the connection on the same simulator.
  reconnect();
  ASSERT_NE(dev(), nullptr) << "the simulator serves one host after another";
  EXPECT_EQ(focus_laser_on(dev(), 10), FOCUS_OK);
}

TEST(ConnectionExports, AMissingPortAndNullHandlesAreReported) {
  errno = 0;
  // A path that does not exist fails with ENOENT, and a null path fails without a handle.
  EXPECT_EQ(focus_init("/dev/focus-sim-no-such-port"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(focus_init(nullptr), nullptr);
  EXPECT_STREQ(focus_get_error(nullptr), "null handle");
  // Called with null to show that closing no handle returns without crashing.
  focus_close(nullptr);
}

}  // namespace
}  // namespace focus::sim
