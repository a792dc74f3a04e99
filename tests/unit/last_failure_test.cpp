// The failure record: what each call that sends or collects leaves in it,
// that a success clears it while the error text stays, and that calls which
// send nothing leave it alone.
#include <gtest/gtest.h>

#include <functional>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

// The three fields of FocusFailure in a plain struct, so that the test table can build expected
// records as brace lists and compare them field by field.
struct Record {
  std::int32_t status;
  std::int32_t device_code;
  std::uint32_t command;
};

class LastFailure : public ExchangeTest {
 protected:
  // Reads the record through the export. EXPECT rather than ASSERT lets a failed read still return
  // the zero-filled record, which then fails the field checks as well.
  Record record() const {
    FocusFailure failure{};
    EXPECT_EQ(focus_last_failure(dev, &failure), FOCUS_OK);
    return {failure.status, failure.device_code, failure.command};
  }
};

// Checks each field on its own and tags any mismatch with the case name, so a failing parameter
// shows both which outcome and which field went wrong.
void expect_record(const Record& actual, const Record& expected, const char* name) {
  EXPECT_EQ(actual.status, expected.status) << name;
  EXPECT_EQ(actual.device_code, expected.device_code) << name;
  EXPECT_EQ(actual.command, expected.command) << name;
}

// A device code of -1 means the record holds no code, and command 0 means no command has been
// recorded yet.
TEST_F(LastFailure, AFreshConnectionReadsOkWithoutCodeOrCommand) {
  expect_record(record(), {FOCUS_OK, -1, 0}, "fresh");
}

// answer scripts the line before the call, call makes exactly one export call and returns its
// status, and expected is the record that call must leave behind.
struct OutcomeCase {
  const char* name;
  std::function<void(ScriptedLine&)> answer;
  std::function<std::int32_t(DeviceConnection*)> call;
  Record expected;
};

// Prints just the case name, so gtest output never tries to show the std::function members.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << c.name;
}

// Only the 0xF5 command byte matters to the record; the 15 payload bytes are arbitrary.
Bytes sys_info_reply() {
  return device_frame(0xF5, Bytes(15, 0x11));
}

// Every command row records its own command byte, whether it succeeded, was refused, timed out or
// was cut short. Both query rows record command 0 because a query writes nothing. Only
// single_focus_failed keeps a device code.
const OutcomeCase kOutcomes[] = {
    {"command_accepted",
     [](ScriptedLine& l) {
       // The acknowledgement arrives 10 ms after the request is written, well within the call's
       // wait.
       l.on_write([](ScriptedLine& s, const Bytes&) { s.arrive_in(10, ack(1, 0xA7)); });
     },
     [](DeviceConnection* d) { return focus_laser_off(d); },
     {FOCUS_OK, -1, 0xA7}},
    {"command_refused_with_a_code",
     [](ScriptedLine& l) {
       l.on_write([](ScriptedLine& s, const Bytes&) {
         // The zero after the acknowledgement kind refuses the command, and the record still shows
         // -1, so the trailing 4 is not kept as a device code.
         s.arrive_in(10, device_frame(0xA6, {protocol::kAcknowledgement, 0, 4}));
       });
     },
     [](DeviceConnection* d) { return focus_laser_on(d, 3); },
     {FOCUS_ERR_DEVICE, -1, 0xA6}},
    {"command_unanswered",
     [](ScriptedLine&) {},
     [](DeviceConnection* d) { return focus_calib_save(d); },
     {FOCUS_ERR_TIMEOUT, -1, 0xA5}},
    {"command_write_cut_short",
     [](ScriptedLine& l) { l.limit_writes(3); },
     [](DeviceConnection* d) { return focus_fixed_cycle(d, 1, 2); },
     {FOCUS_ERR_WRITE, -1, 0xC2}},
    {"query_collected",
     [](ScriptedLine& l) {
       // The result is queued before the call because focus_query_result sends no request that a
       // write hook could answer.
       l.arrive_in(10, device_frame(0xA9, {protocol::kRangeResult, 1, 0, 1, 0}));
     },
     [](DeviceConnection* d) {
       QueryResult r;
       return focus_query_result(d, &r);
     },
     {FOCUS_OK, -1, 0}},
    {"query_unanswered",
     [](ScriptedLine&) {},
     [](DeviceConnection* d) {
       QueryResult r;
       return focus_query_result(d, &r);
     },
     {FOCUS_ERR_TIMEOUT, -1, 0}},
    {"sys_info_read",
     [](ScriptedLine& l) {
       l.on_write([](ScriptedLine& s, const Bytes&) { s.arrive_in(10, sys_info_reply()); });
     },
     [](DeviceConnection* d) {
       SysInfo info;
       return focus_read_sys_info(d, &info);
     },
     {FOCUS_OK, -1, 0xF5}},
    {"sys_info_unanswered",
     [](ScriptedLine&) {},
     [](DeviceConnection* d) {
       SysInfo info;
       return focus_read_sys_info(d, &info);
     },
     {FOCUS_ERR_TIMEOUT, -1, 0xF5}},
    {"single_focus_failed",
     [](ScriptedLine& l) {
       l.on_write([](ScriptedLine& s, const Bytes&) {
         // A focus result with status byte 0 fails the call, and its following byte, 200, becomes
         // the recorded device code.
         s.arrive_in(10, device_frame(0xA1, {protocol::kFocusResult, 0, 200}));
       });
     },
     [](DeviceConnection* d) { return focus_single_focus(d); },
     {FOCUS_ERR_DEVICE, 200, 0xA1}},
    {"single_focus_refused",
     [](ScriptedLine& l) {
       l.on_write([](ScriptedLine& s, const Bytes&) {
         // A refusal by acknowledgement to the single focus request leaves the device code at -1,
         // unlike the failed result above.
         s.arrive_in(10, device_frame(0xA1, {protocol::kAcknowledgement, 0, 5}));
       });
     },
     [](DeviceConnection* d) { return focus_single_focus_timeout(d, 100); },
     {FOCUS_ERR_DEVICE, -1, 0xA1}},
    {"single_focus_timed_out",
     [](ScriptedLine&) {},
     [](DeviceConnection* d) { return focus_single_focus_timeout(d, 100); },
     {FOCUS_ERR_TIMEOUT, -1, 0xA1}},
};

// Reuses the fixture's record() helper and takes one OutcomeCase as the parameter.
class LastFailureOutcome : public LastFailure, public ::testing::WithParamInterface<OutcomeCase> {};

// Each outcome is recorded over an earlier failure with a device code, and a
// success afterwards clears the record while the error text stays.
TEST_P(LastFailureOutcome, DescribesTheLastCallAndASuccessClearsIt) {
  // Primes the record with a failure carrying device code 77, so every case must overwrite all
  // three fields, including putting the code back to -1.
  line.on_write([](ScriptedLine& s, const Bytes&) {
    s.arrive_in(10, device_frame(0xA1, {protocol::kFocusResult, 0, 77}));
  });
  ASSERT_EQ(focus_single_focus(dev), FOCUS_ERR_DEVICE);
  expect_record(record(), {FOCUS_ERR_DEVICE, 77, 0xA1}, "before");
  // Drops the priming hook so that only the case's own answer replies to its request.
  line.on_write(nullptr);

  GetParam().answer(line);
  EXPECT_EQ(GetParam().call(dev), GetParam().expected.status);
  expect_record(record(), GetParam().expected, GetParam().name);

  // Undoes any write limit a case set, such as the 3-byte limit in command_write_cut_short, so the
  // following calibration request is written whole.
  line.limit_writes(0xFFFFFFFFu);
  const std::string text = error();
  line.on_write([](ScriptedLine& s, const Bytes&) { s.arrive_in(10, ack(1, 0xA3)); });
  ASSERT_EQ(focus_calib_mode(dev), FOCUS_OK);
  expect_record(record(), {FOCUS_OK, -1, 0xA3}, "after a success");
  // The error text is compared against the text captured after the case's call.
  EXPECT_EQ(error(), text) << "the error text is kept across a success";
}

INSTANTIATE_TEST_SUITE_P(Calls, LastFailureOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LastFailure, CallsThatSendNothingLeaveIt) {
  // Every request gets a focus result with code 7, which primes the record before the calls that
  // must not touch it.
  reply_to_each_request(device_frame(0xA1, {protocol::kFocusResult, 0, 7}));
  ASSERT_EQ(focus_single_focus(dev), FOCUS_ERR_DEVICE);
  EXPECT_EQ(focus_single_focus_result(dev, 100, nullptr), FOCUS_ERR_ARG);
  EXPECT_EQ(focus_query_result(dev, nullptr), FOCUS_ERR_ARG);
  EXPECT_EQ(focus_read_sys_info(dev, nullptr), FOCUS_ERR_ARG);
  EXPECT_EQ(focus_sync_time_set(dev, nullptr), FOCUS_ERR_ARG);
  // 9 is neither wait mode, so it is refused; the valid mode on the next line is accepted, and
  // neither call sends anything.
  EXPECT_EQ(focus_set_wait_mode(dev, 9), FOCUS_ERR_ARG);
  EXPECT_EQ(focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT), FOCUS_OK);
  focus_get_error(dev);
  expect_record(record(), {FOCUS_ERR_DEVICE, 7, 0xA1}, "after calls that sent nothing");
}

TEST_F(LastFailure, TheNotOpenGuardIsRecorded) {
  // Built over the line but never opened. The guard refuses with FOCUS_ERR_NOT_OPEN and still
  // records 0xA8, the command that was not sent.
  DeviceConnection unopened(line);
  EXPECT_EQ(focus_laser_power(&unopened, 5), FOCUS_ERR_NOT_OPEN);
  FocusFailure failure{};
  ASSERT_EQ(focus_last_failure(&unopened, &failure), FOCUS_OK);
  expect_record({failure.status, failure.device_code, failure.command}, {FOCUS_ERR_NOT_OPEN, -1, 0xA8},
                "not open");
}

TEST(LastFailureArguments, NullHandleOrRecordIsRefusedAndNothingWritten) {
  ScriptedLine line;
  DeviceConnection* dev = connection::open_connection(line, "COM1");
  ASSERT_NE(dev, nullptr);
  // Filled with 5s so the check after the refusal can show that nothing was written into the
  // caller's record.
  FocusFailure failure{5, 5, 5};
  EXPECT_EQ(focus_last_failure(nullptr, &failure), FOCUS_ERR_ARG);
  EXPECT_EQ(failure.status, 5);
  EXPECT_EQ(focus_last_failure(dev, nullptr), FOCUS_ERR_ARG);
  connection::close_connection(dev);
}

}  // namespace
}  // namespace focus::testing
