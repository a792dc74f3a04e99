// The device model on its own: what it answers to each command, when, and
// what each command does to the state that system information reports.
#include "device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "protocol/command_codes.h"
#include "protocol/command_table.h"

namespace focus::sim {
namespace {

namespace codes = focus::protocol;
using protocol::Bytes;

// Drives the device model directly on a clock the test supplies. Each send hands a host frame and
// a time to Device::handle, which reports how the frame was handled, and until collects every
// outgoing frame due by a given time. Outgoing frames carry their due time, so delays are checked
// as exact numbers rather than by waiting. With default options the tests rely on an ack 2 ms
// after a request, a single focus completion 300 ms after its ack, and a stream period of 50 ms. A
// parameterized suite checks each listed command's ack and follow-up frames; the rest check
// timing, refusals, payload sizes, silencing, power-off and what system information reports.
protocol::Frame host_frame(std::uint8_t command, Bytes payload) {
  return protocol::make_host_frame(command, payload.data(), payload.size());
}

// A device on a clock that the test moves.
class DeviceTest : public ::testing::Test {
 protected:
  // Replaces the fixture's device; the seed 7 matches the default one, so only the options differ
  // between tests.
  void make(DeviceOptions options) { device_ = std::make_unique<Device>(options, 7); }

  // Times are absolute milliseconds on the test's clock, and the returned Handling tells how the
  // model took the frame.
  Handling send(std::uint8_t command, Bytes payload, std::uint64_t at_ms) {
    return device_->handle(host_frame(command, std::move(payload)), at_ms);
  }
  // Takes, and so removes, every frame due at or before ms; a later call returns only frames not
  // yet taken.
  std::vector<Outgoing> until(std::uint64_t ms) { return device_->take_due(ms); }

  std::unique_ptr<Device> device_ = std::make_unique<Device>(DeviceOptions{}, 7);
};

// Checks one device reply against its due time, its command and the first three payload bytes,
// which hold the reply kind, status and code; a failed ASSERT on the payload size ends only this
// helper, not the test.
void expect_reply(const Outgoing& out, std::uint64_t due, std::uint8_t command, std::uint8_t kind,
                  std::uint8_t status, std::uint8_t code) {
  EXPECT_EQ(out.due_ms, due);
  EXPECT_EQ(out.frame.header, protocol::kHeader);
  EXPECT_EQ(out.frame.direction, protocol::kDeviceDirection);
  EXPECT_EQ(out.frame.command, command);
  ASSERT_GE(out.frame.payload.size(), 3u);
  EXPECT_EQ(out.frame.payload[0], kind);
  EXPECT_EQ(out.frame.payload[1], status);
  EXPECT_EQ(out.frame.payload[2], code);
}

// Reads the 16-bit reading that follows kind, status and code, low byte first: bytes 3 and 4 of
// 232 and 3 give 232 + 3·256 = 1000.
std::uint16_t value_of(const Outgoing& out) {
  return static_cast<std::uint16_t>(out.frame.payload.at(3) | (out.frame.payload.at(4) << 8));
}

// What each command draws from the device, besides its acknowledgement.
struct Answer {
  std::uint8_t command;
  // The request payload, long enough for the command to be answered rather than refused.
  Bytes payload;
  std::vector<std::uint8_t> follow_kinds;  // kinds of the frames after the ack, in order
};

// A case is named after its command, as focusctl spells it but in the
// letters a test name may hold.
std::string command_name(std::uint8_t code) {
  // Looks the code up in the shared command table; hyphens become underscores because a test name
  // may hold only letters, digits and underscores.
  std::string name(protocol::find_command_entry(code)->name);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// Lets gtest print a failing parameter by its command name instead of raw bytes.
void PrintTo(const Answer& answer, std::ostream* out) {
  *out << command_name(answer.command);
}

class EveryCommand : public DeviceTest, public ::testing::WithParamInterface<Answer> {};

// Sent at 1000, the ack is due at 1002, so until(1001) finds nothing; until(1302) reaches a single
// focus's completion 300 ms after its ack, so each command shows its ack and every frame that
// follows it.
TEST_P(EveryCommand, IsAcknowledgedAfterTheAckDelayThenAnsweredAsItsKindRequires) {
  const Answer& answer = GetParam();
  ASSERT_EQ(send(answer.command, answer.payload, 1000), Handling::answered);
  EXPECT_TRUE(until(1001).empty()) << "nothing before the 2 ms ack delay";
  // Long enough for a single focus, short of the first result of a stream.
  std::vector<Outgoing> out = until(1000 + 2 + 300);
  ASSERT_EQ(out.size(), 1 + answer.follow_kinds.size());
  expect_reply(out[0], 1002, answer.command, codes::kAcknowledgement, codes::kStatusAccepted, 0);
  // A plain ack carries only kind, status and code, with no value after them.
  EXPECT_EQ(out[0].frame.payload.size(), 3u);
  for (std::size_t i = 0; i < answer.follow_kinds.size(); ++i) {
    EXPECT_EQ(out[i + 1].frame.command, answer.command);
    EXPECT_EQ(out[i + 1].frame.payload.at(0), answer.follow_kinds[i]);
  }
}

// Each instance is named by command_name, so a failure names the command.
INSTANTIATE_TEST_SUITE_P(
    Commands, EveryCommand,
    ::testing::Values(Answer{codes::kSingleFocus, {1}, {codes::kFocusResult}},
                      Answer{codes::kCalibMode, {1}, {}}, Answer{codes::kCalibMove, {7, 1, 2}, {}},
                      Answer{codes::kCalibSave, {1}, {}}, Answer{codes::kLaserOn, {1, 80}, {}},
                      Answer{codes::kLaserOff, {1}, {}}, Answer{codes::kLaserPower, {1, 44}, {}},
                      Answer{codes::kSingleRange, {1}, {codes::kRangeResult}},
                      Answer{codes::kLiftControl, {9}, {}}, Answer{codes::kExtTriggerSet, {1}, {}},
                      Answer{codes::kExtTriggerFire, {1}, {codes::kFocusResult}},
                      Answer{codes::kAutoDescend, {1}, {}},
                      Answer{codes::kFixedCycle, {1, 0x2C, 1, 0xF4, 1}, {}},
                      Answer{codes::kSyncTimeSet, {1, 2, 1, 4, 3, 5, 0, 6, 0}, {}},
                      Answer{codes::kSyncTimeGet, {1}, {}}, Answer{codes::kPowerOff, {1}, {}},
                      // System information: its payload is no reply kind; byte 0 is the laser.
                      Answer{codes::kSysInfo, {1}, {0}}),
    [](const auto& info) { return command_name(info.param.command); });

TEST_F(DeviceTest, SingleFocusCompletesFocusMsAfterItsAckWithTheLensPosition) {
  // Ack due at 100 + 5 = 105 and completion at 105 + 120 = 225, so until(224) finds only the ack
  // and until(225) only the completion.
  make(DeviceOptions{.ack_delay_ms = 5, .focus_ms = 120});
  send(codes::kSingleFocus, {1}, 100);
  EXPECT_EQ(until(224).size(), 1u) << "only the ack before 105 + 120";
  const std::vector<Outgoing> done = until(225);
  ASSERT_EQ(done.size(), 1u);
  expect_reply(done[0], 225, codes::kSingleFocus, codes::kFocusResult, codes::kStatusAccepted, 0);
  // With the lift at 0 the lens position is about 1000, within 2.
  EXPECT_NEAR(value_of(done[0]), 1000, 2);
}

TEST_F(DeviceTest, FailCodeMakesTheSingleFocusCompleteWithStatusZeroAndTheCode) {
  // Default delays: ack at 2 and completion at 2 + 300 = 302, the completion now with status 0 and
  // the fail code as its code.
  make(DeviceOptions{.fail_code = std::uint8_t{42}});
  send(codes::kSingleFocus, {1}, 0);
  const std::vector<Outgoing> out = until(10000);
  ASSERT_EQ(out.size(), 2u);
  expect_reply(out[0], 2, codes::kSingleFocus, codes::kAcknowledgement, codes::kStatusAccepted, 0);
  expect_reply(out[1], 302, codes::kSingleFocus, codes::kFocusResult, 0, 42);
}

TEST_F(DeviceTest, ContinuousModesStreamAtTheRateUntilTheNextCommand) {
  // Both continuous commands are checked the same way, each on a fresh device.
  for (const auto& [command, kind] : {std::pair{codes::kContinuousFocus, codes::kFocusResult},
                                      std::pair{codes::kContinuousRange, codes::kRangeResult}}) {
    SCOPED_TRACE(command);
    make(DeviceOptions{.rate_hz = 40});
    send(command, {1}, 0);
    const std::vector<Outgoing> first = until(1002);
    // At 40 Hz the period is 25 ms: after the ack at 2 the results fall at 27, 52, and so on up to
    // 1002, the 40th at 2 + 25·40.
    ASSERT_EQ(first.size(), 1u + 40u) << "the ack and 40 results in the first second";
    for (std::size_t i = 1; i < first.size(); ++i) {
      expect_reply(first[i], 2 + 25 * i, command, kind, codes::kStatusAccepted, 0);
    }
    // The result due at 1027 was on its way when the command came at 1030.
    send(codes::kLaserOff, {1}, 1030);
    const std::vector<Outgoing> after = until(5000);
    // The stream stops at laser-off: only the result due at 1027 and laser-off's ack at 1030 + 2
    // follow, nothing at 1052 or later.
    ASSERT_EQ(after.size(), 2u);
    expect_reply(after[0], 1027, command, kind, codes::kStatusAccepted, 0);
    expect_reply(after[1], 1032, codes::kLaserOff, codes::kAcknowledgement, codes::kStatusAccepted, 0);
  }
}

TEST_F(DeviceTest, ANewCommandDropsTheCompletionOfASingleFocusStillRunning) {
  // The single focus would complete at 302; laser-off at 100 drops it, leaving only the focus's
  // ack and laser-off's.
  send(codes::kSingleFocus, {1}, 0);
  send(codes::kLaserOff, {1}, 100);
  const std::vector<Outgoing> out = until(10000);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].frame.command, codes::kSingleFocus);
  EXPECT_EQ(out[1].frame.command, codes::kLaserOff);
}

// All are sent at 0, so every ack is due at 2 and the system information reply is the last frame
// taken by 100.
TEST_F(DeviceTest, SystemInformationReportsWhatTheCommandsSet) {
  send(codes::kLaserOn, {1, 80}, 0);
  send(codes::kLaserPower, {1, 120}, 0);
  send(codes::kLiftControl, {40}, 0);
  send(codes::kCalibMode, {1}, 0);
  send(codes::kSyncTimeSet, {1, 0xEA, 0x07, 0xCA, 0x04, 0x57, 0x04, 0x33, 0x00}, 0);
  send(codes::kExtTriggerSet, {1}, 0);
  send(codes::kSysInfo, {1}, 0);
  std::vector<Outgoing> out = until(100);
  ASSERT_FALSE(out.empty());
  // Laser on at 0, power 120 replacing the 80 that laser-on carried, lift 40 at 4, calibration
  // mode at 5, firmware at 6 and 9, flags at 10; the eight time bytes after sync-time-set's
  // leading 1 land at positions 1–2, 7–8 and 11–14.
  EXPECT_EQ(out.back().frame.payload, (Bytes{1, 0xEA, 0x07, 120, 40, 1, kFirmwareMajor, 0xCA, 0x04,
                                             kFirmwareMinor, kFlagTriggerArmed, 0x57, 0x04, 0x33, 0x00}));

  send(codes::kCalibSave, {1}, 200);
  send(codes::kLaserOff, {1}, 200);
  send(codes::kAutoDescend, {1}, 200);
  send(codes::kSysInfo, {1}, 200);
  // The second round is sent at 200, so this take holds only its frames.
  out = until(300);
  const Bytes& info = out.back().frame.payload;
  ASSERT_EQ(info.size(), 15u);
  EXPECT_EQ(info[0], 0) << "laser off";
  EXPECT_EQ(info[3], 120) << "power kept";
  EXPECT_EQ(info[4], 0) << "auto-descend brings the lift to 0";
  EXPECT_EQ(info[5], 0) << "calib-save ends calibration mode";
  // The trigger stays armed from the first round and the saved flag is added beside it.
  EXPECT_EQ(info[10], kFlagTriggerArmed | kFlagCalibrationSaved);
}

TEST_F(DeviceTest, TheFreshStateIsReportedWithTheFirmwareVersion) {
  // Before any command only the default laser power and the firmware bytes are non-zero.
  EXPECT_EQ(sys_info_payload(DeviceState{}),
            (Bytes{0, 0, 0, kDefaultLaserPower, 0, 0, kFirmwareMajor, 0, 0, kFirmwareMinor, 0, 0, 0, 0, 0}));
}

TEST_F(DeviceTest, ReadingsFollowTheLift) {
  // Lift 100, then twenty range and trigger-fire requests in turn, 5 ms apart.
  send(codes::kLiftControl, {100}, 0);
  for (int i = 0; i < 20; ++i) {
    send(codes::kSingleRange, {1}, 10 + 10 * i);
    send(codes::kExtTriggerFire, {1}, 15 + 10 * i);
  }
  // Only the results that do arrive are checked, so the test does not rest on how many survive the
  // next request; expected range 20000 − 50·100 = 15000 within 8, focus 1000 + 4·100 = 1400 within
  // 2.
  for (const Outgoing& out : until(1000)) {
    if (out.frame.payload[0] == codes::kRangeResult) {
      EXPECT_NEAR(value_of(out), 20000 - 50 * 100, 8);
    } else if (out.frame.payload[0] == codes::kFocusResult) {
      EXPECT_NEAR(value_of(out), 1000 + 4 * 100, 2);
    }
  }
}

TEST_F(DeviceTest, RefusedCommandsAreAcknowledgedWithStatusZeroAndChangeNothing) {
  DeviceOptions options;
  // refuse is a set of command codes; each code set here is refused whatever its payload.
  options.refuse.set(codes::kLaserOn);
  options.refuse.set(codes::kSingleFocus);
  make(options);
  EXPECT_EQ(send(codes::kLaserOn, {1, 80}, 0), Handling::refused);
  EXPECT_EQ(send(codes::kSingleFocus, {1}, 10), Handling::refused);
  const std::vector<Outgoing> out = until(10000);
  ASSERT_EQ(out.size(), 2u) << "no completion for a refused focus";
  // Each refusal is an ack due at send time + 2 with status 0 and kRefusedOnRequest as its code.
  expect_reply(out[0], 2, codes::kLaserOn, codes::kAcknowledgement, 0, kRefusedOnRequest);
  expect_reply(out[1], 12, codes::kSingleFocus, codes::kAcknowledgement, 0, kRefusedOnRequest);
  // Laser-on was refused, so the state still reports the laser off.
  EXPECT_FALSE(device_->state().laser_on);
}

TEST_F(DeviceTest, UnknownCommandsAndShortPayloadsAreRefusedWithTheirCodes) {
  // An unknown code and short payloads are refused with their own codes, still on the 2 ms ack
  // delay.
  EXPECT_EQ(send(0x3F, {1}, 0), Handling::refused);
  EXPECT_EQ(send(codes::kLaserOn, {1}, 0), Handling::refused);
  EXPECT_EQ(send(codes::kSyncTimeSet, {1, 2, 3}, 0), Handling::refused);
  const std::vector<Outgoing> out = until(100);
  ASSERT_EQ(out.size(), 3u);
  expect_reply(out[0], 2, 0x3F, codes::kAcknowledgement, 0, kRefusedUnknownCommand);
  expect_reply(out[1], 2, codes::kLaserOn, codes::kAcknowledgement, 0, kRefusedShortPayload);
  expect_reply(out[2], 2, codes::kSyncTimeSet, codes::kAcknowledgement, 0, kRefusedShortPayload);
}

// The payload each command must carry: every byte up to the last value
// the device reads (a lone 0x01 is not read). Written out here, apart from
// the command table the model reads it from.
TEST(DevicePayloads, EachCommandNeedsTheBytesUpToItsLastValue) {
  // Sizes are written out by command code; a size of 0 means an empty payload is enough, and then
  // no shorter payload is tried.
  const std::pair<std::uint8_t, std::size_t> needed[] = {
      {0xA1, 0}, {0xA2, 0}, {0xA3, 0}, {0xA4, 3}, {0xA5, 0}, {0xA6, 2}, {0xA7, 0},
      {0xA8, 2}, {0xA9, 0}, {0xAA, 0}, {0xAB, 1}, {0xAC, 0}, {0xAD, 0}, {0xC1, 0},
      {0xC2, 5}, {0xC6, 9}, {0xC7, 0}, {0xD1, 0}, {0xF5, 0},
  };
  for (const auto& [command, size] : needed) {
    // A fresh device for each command, so nothing one command sets carries into the next check.
    Device device(DeviceOptions{}, 7);
    if (size > 0) {
      // size − 1 bytes of 1 must be refused, and exactly size bytes answered.
      EXPECT_EQ(device.handle(host_frame(command, Bytes(size - 1, 1)), 0), Handling::refused) << int(command);
    }
    EXPECT_EQ(device.handle(host_frame(command, Bytes(size, 1)), 10), Handling::answered) << int(command);
  }
}

TEST_F(DeviceTest, SilencedCommandsGetNoAnswerAndAreAsIfNeverSent) {
  DeviceOptions options;
  // silent is a set of command codes whose frames the model drops unanswered.
  options.silent.set(codes::kLaserOn);
  make(options);
  send(codes::kContinuousRange, {1}, 0);
  // The dropped frame does not count as a new command, so the range stream started at 0 is not
  // stopped.
  EXPECT_EQ(send(codes::kLaserOn, {1, 80}, 10), Handling::silenced);
  // Ack at 2 and results every 50 ms from 52 to 1002: twenty of them.
  const std::vector<Outgoing> out = until(1002);
  EXPECT_FALSE(device_->state().laser_on);
  ASSERT_EQ(out.size(), 1u + 20u) << "the stream runs on: the silenced command never reached the device";
  for (const Outgoing& frame : out) EXPECT_NE(frame.frame.command, codes::kLaserOn);
}

TEST_F(DeviceTest, AfterPowerOffNothingIsAnswered) {
  // Power-off itself is still acknowledged; every later request reports powered_off and gets
  // nothing.
  EXPECT_EQ(send(codes::kPowerOff, {1}, 0), Handling::answered);
  EXPECT_EQ(send(codes::kLaserOff, {1}, 10), Handling::powered_off);
  EXPECT_EQ(send(codes::kSysInfo, {1}, 20), Handling::powered_off);
  const std::vector<Outgoing> out = until(10000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].frame.command, codes::kPowerOff);
  // Nothing stays scheduled once the device is off.
  EXPECT_FALSE(device_->next_due().has_value());
}

TEST_F(DeviceTest, NextDueNamesTheEarliestFrame) {
  EXPECT_FALSE(device_->next_due().has_value());
  // Ack due at 52; once it is taken, the single focus completion at 52 + 300 = 352 is next.
  send(codes::kSingleFocus, {1}, 50);
  EXPECT_EQ(device_->next_due(), 52u);
  until(52);
  EXPECT_EQ(device_->next_due(), 352u);
  // The new command drops the pending completion at 352, so its own ack at 62 comes first, then
  // the first stream result one 50 ms period later.
  send(codes::kContinuousFocus, {1}, 60);
  EXPECT_EQ(device_->next_due(), 62u);
  until(62);
  EXPECT_EQ(device_->next_due(), 62u + 50u);
}

}  // namespace
}  // namespace focus::sim
