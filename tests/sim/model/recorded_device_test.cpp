// --play-capture on the virtual clock: recorded answers at their recorded
// delays (scaled by the speed), matched by the request's bytes; what
// happens to a request the capture does not have, and after its end.
#include "recorded_device.h"

#include <gtest/gtest.h>

#include <memory>

#include "protocol/frame.h"
#include "simulator.h"
#include "virtual_line.h"

namespace focus::sim {
namespace {

using protocol::Bytes;

const Bytes kLaserOff{0x5A, 0x01, 0x01, 0xA7, 0x01, 0x97, 0xC1};
const Bytes kSingleRange{0x5A, 0x01, 0x01, 0xA9, 0x01, 0x93, 0xA1};
const Bytes kSysInfo{0x5A, 0x01, 0x01, 0xF5, 0x01, 0xAA, 0xA1};

Bytes encoded(std::uint8_t command, Bytes payload) {
  return protocol::encode_frame(protocol::make_device_frame(command, std::move(payload)));
}

// laser-off at 1 s: its acknowledgement read in two pieces, 10 and 30 ms
// later; single-range at 1.5 s: stray bytes and the ack 4 ms later, then a
// range result 80 ms later.
std::vector<text::CapturedPacket> recording() {
  const Bytes ack = encoded(0xA7, {1, 1, 0});
  const std::uint64_t t = 1'000'000;
  return {
      {t, true, kLaserOff},
      {t + 10'000, false, Bytes(ack.begin(), ack.begin() + 4)},
      {t + 30'000, false, Bytes(ack.begin() + 4, ack.end())},
      {t + 500'000, true, kSingleRange},
      {t + 504'000, false, {0xF1, 0x27}},
      {t + 504'000, false, encoded(0xA9, {1, 1, 0})},
      {t + 580'000, false, encoded(0xA9, {3, 1, 0, 0x20, 0x4E})},
  };
}

struct Case {
  const char* name;
  OnUnknown on_unknown;
};

VirtualLine playing(OnUnknown on_unknown, double speed = 1.0) {
  VirtualLine line;
  line.simulator().play(std::make_unique<RecordedDevice>(recording(), speed), on_unknown);
  return line;
}

TEST(RecordedDevice, EachRequestGetsItsRecordedBytesAtTheRecordedDelays) {
  VirtualLine line = playing(OnUnknown::silent);
  line.host_writes(kLaserOff, 100);
  line.host_writes(kSingleRange, 700);
  line.run_until(2000);
  const std::vector<TimedWrite>& writes = line.writes();
  const std::vector<TimedWrite> expected = {
      {110, recording()[1].bytes}, {130, recording()[2].bytes}, {704, recording()[4].bytes},
      {704, recording()[5].bytes}, {780, recording()[6].bytes},
  };
  ASSERT_EQ(writes.size(), expected.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].at_ms, expected[i].at_ms) << i;
    EXPECT_EQ(writes[i].bytes, expected[i].bytes) << i;
  }
}

TEST(RecordedDevice, SpeedScalesTheDelays) {
  VirtualLine line = playing(OnUnknown::silent, 2.0);
  line.host_writes(kLaserOff, 100);
  line.run_until(1000);
  ASSERT_EQ(line.writes().size(), 2u);
  EXPECT_EQ(line.writes()[0].at_ms, 105u);
  EXPECT_EQ(line.writes()[1].at_ms, 115u);
}

TEST(RecordedDevice, ANewRequestEndsWhatThePreviousOneWasStillPlaying) {
  VirtualLine line = playing(OnUnknown::silent);
  line.host_writes(kLaserOff, 100);
  line.host_writes(kSingleRange, 115);  // before the ack's second piece
  line.run_until(2000);
  ASSERT_GE(line.writes().size(), 1u);
  EXPECT_EQ(line.writes()[0].bytes, recording()[1].bytes);
  for (std::size_t i = 1; i < line.writes().size(); ++i) {
    EXPECT_NE(line.writes()[i].bytes, recording()[2].bytes) << "played after the next request";
  }
}

// A request that is not the capture's next one, and every request after
// the capture's end: silent sends nothing, refuse an acknowledgement with
// status 0, model the simulated device's answer; the log says which.
TEST(RecordedDevice, UnknownRequestsAndTheEndOfTheCaptureFollowOnUnknown) {
  const Case cases[] = {
      {"silent", OnUnknown::silent}, {"refuse", OnUnknown::refuse}, {"model", OnUnknown::model}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualLine line = playing(c.on_unknown);
    line.host_writes(kSysInfo, 100);  // not the next request
    line.run_until(400);
    const std::size_t after_unknown = line.writes().size();
    line.host_writes(kLaserOff, 500);  // the capture goes on where it was
    line.host_writes(kSingleRange, 700);
    line.run_until(1000);
    const std::size_t after_played = line.writes().size();
    EXPECT_EQ(after_played - after_unknown, 5u) << "the recorded answers";
    line.host_writes(kLaserOff, 1100);  // after the end
    line.run_until(1500);
    const std::size_t after_end = line.writes().size() - after_played;
    const std::vector<TimedPiece> frames = line.device_frames();
    switch (c.on_unknown) {
      case OnUnknown::silent:
        EXPECT_EQ(after_unknown, 0u);
        EXPECT_EQ(after_end, 0u);
        break;
      case OnUnknown::refuse:
        ASSERT_GE(frames.size(), 1u);
        EXPECT_EQ(frames.front().piece.frame.command, 0xF5);
        EXPECT_EQ(frames.front().piece.frame.payload, (Bytes{1, 0, 1}));
        EXPECT_EQ(frames.back().piece.frame.command, 0xA7);
        EXPECT_EQ(frames.back().piece.frame.payload, (Bytes{1, 0, 1}));
        break;
      case OnUnknown::model:
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames.front().piece.frame.command, 0xF5);
        EXPECT_EQ(frames.front().piece.frame.payload[1], 1) << "the model acknowledges";
        EXPECT_EQ(frames.back().piece.frame.command, 0xA7);
        break;
    }
    bool end_said = false;
    for (const TrafficEvent& e : line.events()) end_said = end_said || e.note.find("end of the capture") == 0;
    EXPECT_TRUE(end_said);
  }
}

}  // namespace
}  // namespace focus::sim
