// The device and its line together on a virtual clock: the line faults as
// the host sees them, the host's bad frames, the traffic log.
#include "simulator.h"

#include <gtest/gtest.h>

#include "hex_text.h"
#include "protocol/command_codes.h"
#include "virtual_line.h"

namespace focus::sim {
namespace {

using protocol::Bytes;
using Kind = text::ScannedPiece::Kind;

// Host frames, taken as they stand; the log test names the first one laser-off.
const Bytes kLaserOff{0x5A, 0x01, 0x01, 0xA7, 0x01, 0x97, 0xC1};
const Bytes kSingleRange{0x5A, 0x01, 0x01, 0xA9, 0x01, 0x93, 0xA1};

// The command byte of each frame, in order.
std::vector<std::uint8_t> commands_of(const std::vector<TimedPiece>& frames) {
  std::vector<std::uint8_t> out;
  for (const TimedPiece& timed : frames) out.push_back(timed.piece.frame.command);
  return out;
}

TEST(Simulator, EchoSendsTheHostBytesBackBeforeAnyReply) {
  SimOptions options;
  options.line.echo = true;
  VirtualLine line(options);
  line.host_writes(kLaserOff, 100);
  line.run_until(1000);
  ASSERT_GE(line.writes().size(), 2u);
  // The echo is the host's own bytes, written at the same time the host wrote them.
  EXPECT_EQ(line.writes()[0].at_ms, 100u);
  EXPECT_EQ(line.writes()[0].bytes, kLaserOff);
  const std::vector<TimedPiece> replies = line.device_frames();
  ASSERT_EQ(replies.size(), 1u);
  // The reply completes at 100 + the default ack delay of 2 ms = 102.
  EXPECT_EQ(replies[0].complete_ms, 102u);
}

TEST(Simulator, SplitRepliesArriveInPiecesAndTwoRepliesNeverMix) {
  SimOptions options;
  options.line.split = true;
  // Replay key 11 fixes where the replies are split.
  VirtualLine line(options, 11);
  line.host_writes(kSingleRange, 0);
  line.run_until(1000);
  EXPECT_GE(line.writes().size(), 4u) << "an ack and a result, each in two or more writes";
  for (std::size_t i = 1; i < line.writes().size(); ++i) {
    EXPECT_GE(line.writes()[i].at_ms, line.writes()[i - 1].at_ms);
  }
  const std::vector<TimedPiece> pieces = line.pieces();
  // pieces() holds frames and leftover bytes. Two pieces means the split writes join back into
  // exactly the two frames, with nothing extra.
  ASSERT_EQ(pieces.size(), 2u) << "nothing but the two frames";
  EXPECT_EQ(commands_of(line.device_frames()), (std::vector<std::uint8_t>{0xA9, 0xA9}));
  // The first reply is the acknowledgement; the second carries the range result.
  EXPECT_EQ(line.device_frames()[1].piece.frame.payload[0], protocol::kRangeResult);
  EXPECT_GT(line.writes().back().at_ms, 2u) << "the pauses take time";
}

TEST(Simulator, NoiseComesBetweenFramesAndLeavesThemWhole) {
  SimOptions options;
  options.line.noise = 1.0;
  VirtualLine line(options, 12);
  line.host_writes(kSingleRange, 0);
  line.host_writes(kLaserOff, 500);
  line.run_until(1000);
  // Three device frames: the acknowledgement and result for the single range, then the
  // acknowledgement for laser-off.
  EXPECT_EQ(commands_of(line.device_frames()), (std::vector<std::uint8_t>{0xA9, 0xA9, 0xA7}));
  std::size_t noise_bytes = line.received().size();
  // Whatever is left after subtracting each frame's bytes from everything received is noise.
  for (const TimedPiece& frame : line.device_frames()) noise_bytes -= frame.piece.bytes.size();
  EXPECT_GE(noise_bytes, 3u) << "some stray bytes in front of each of the three frames";
}

TEST(Simulator, CorruptOneLeavesTheHostNoFrameThatPassesItsCrc) {
  SimOptions options;
  options.line.corrupt = 1.0;
  VirtualLine line(options, 13);
  line.host_writes(kSingleRange, 0);
  line.host_writes(kLaserOff, 100);
  line.run_until(1000);
  // Two 9-byte acknowledgements and one 11-byte result: 29 bytes. Every byte is sent, but none of
  // them forms a frame that decodes.
  EXPECT_EQ(line.received().size(), 2 * 9u + 11u) << "every reply is sent";
  EXPECT_TRUE(line.device_frames().empty());
}

TEST(Simulator, TheHostsBadFramesAreIgnoredAndMarkedInTheLog) {
  Bytes bad_crc = kLaserOff;
  // Flips one bit of the last byte, which the log then reports as a bad CRC.
  bad_crc.back() ^= 0x40;
  // A well-formed frame, but in the device's direction.
  Bytes device_direction = protocol::encode_frame(protocol::make_device_frame(0xA7, {1}));
  VirtualLine line;
  line.host_writes(bad_crc, 0);
  line.host_writes(device_direction, 10);
  line.host_writes({0x11, 0x22}, 20);
  line.host_writes({0x5A, 0x01}, 30);  // never finished
  line.run_until(1000);
  // No writes: the device answered none of the four.
  EXPECT_TRUE(line.writes().empty());
  ASSERT_EQ(line.events().size(), 4u);
  for (const TrafficEvent& event : line.events()) {
    EXPECT_TRUE(event.bad);
    EXPECT_EQ(event.way, TrafficEvent::Way::to_device);
  }
  EXPECT_NE(line.events()[0].note.find("bad CRC"), std::string::npos) << line.events()[0].note;
  EXPECT_NE(line.events()[1].note.find("not the host's direction"), std::string::npos);
  EXPECT_NE(line.events()[2].note.find("stray"), std::string::npos);
  EXPECT_NE(line.events()[3].note.find("unfinished"), std::string::npos);
  // An unfinished frame is reported kStaleMs after its bytes came, not when they arrived.
  EXPECT_EQ(line.events()[3].at_ms, 30 + HostFrameReader::kStaleMs);
}

TEST(Simulator, TheLogHasOneLinePerFrameEachWay) {
  VirtualLine line;
  line.host_writes(kLaserOff, 40);
  line.run_until(100);
  ASSERT_EQ(line.events().size(), 2u);
  const Bytes ack =
      protocol::encode_frame(protocol::make_device_frame(0xA7, {protocol::kAcknowledgement, 1, 0}));
  EXPECT_EQ(format_traffic(line.events()[0]),
            "      40 ms  host->dev  5A 01 01 A7 01 97 C1  laser-off (A7) 01");
  EXPECT_EQ(format_traffic(line.events()[1]),
            "      42 ms  dev->host  " + text::to_hex(ack) + "  laser-off (A7) ack ok");
}

TEST(Simulator, TheLogNamesEachFaultOnTheFrameItHit) {
  SimOptions options;
  options.line = LineOptions{.noise = 1.0, .split = true, .corrupt = 1.0};
  VirtualLine line(options, 14);
  line.host_writes(kLaserOff, 0);
  line.run_until(100);
  // The three events are the host frame, the noise in front of the reply, and the reply itself,
  // whose note names both the corruption and the split.
  ASSERT_EQ(line.events().size(), 3u);
  EXPECT_EQ(line.events()[1].note, "noise");
  EXPECT_TRUE(line.events()[1].bad);
  const std::string& reply = line.events()[2].note;
  EXPECT_NE(reply.find("corrupted: bit"), std::string::npos) << reply;
  EXPECT_NE(reply.find("[split: "), std::string::npos) << reply;
  EXPECT_TRUE(line.events()[2].bad);
}

TEST(Simulator, TheSameReplayKeyAndTrafficGiveTheSameBytesAtTheSameTimes) {
  SimOptions options;
  options.line = LineOptions{.noise = 0.5, .split = true, .corrupt = 0.3};
  const auto run = [&options](std::uint64_t replay_key) {
    VirtualLine line(options, replay_key);
    line.host_sends(0xAA, {1}, 0);
    line.host_writes(kSingleRange, 700);
    line.run_until(1500);
    return line.writes();
  };
  // Key 5 is run twice to compare against itself; key 6 must differ.
  const std::vector<TimedWrite> first = run(5), again = run(5), other = run(6);
  ASSERT_EQ(first.size(), again.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].at_ms, again[i].at_ms);
    EXPECT_EQ(first[i].bytes, again[i].bytes);
  }
  bool differs = first.size() != other.size();
  // Only the bytes are compared, and the loop stops at the first difference.
  for (std::size_t i = 0; !differs && i < first.size(); ++i) differs = first[i].bytes != other[i].bytes;
  EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace focus::sim
