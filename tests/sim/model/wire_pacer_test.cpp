// --baud on the virtual clock: 10 bit times a byte, both ways, whatever the
// writes' sizes; and off, every byte at once as before.
#include "wire_pacer.h"

#include <gtest/gtest.h>

#include "protocol/frame.h"
#include "sim_options.h"
#include "virtual_line.h"

namespace focus::sim {
namespace {

using protocol::Bytes;

TEST(WirePacer, AThousandBytesTakeTenThousandBitTimesHoweverTheyAreWritten) {
  for (const std::uint32_t rate : {9600u, 115200u, 921600u}) {
    SCOPED_TRACE(rate);
    const std::uint64_t ten_thousand_bits_us = (10'000ull * 1'000'000 + rate - 1) / rate;
    WirePacer whole(rate);
    EXPECT_EQ(whole.carry_us(1000, 0), ten_thousand_bits_us);
    // In 1-byte and 7-byte writes all handed over at once, the wire is the
    // same: no rounding per write.
    WirePacer bytewise(rate);
    std::uint64_t end = 0;
    for (int i = 0; i < 1000; ++i) end = bytewise.carry_us(1, 0);
    EXPECT_EQ(end, ten_thousand_bits_us);
    WirePacer pieces(rate);
    for (int i = 0; i < 142; ++i) pieces.carry_us(7, 0);
    EXPECT_EQ(pieces.carry_us(6, 0), ten_thousand_bits_us);
  }
  // A wire left idle starts again from the time the bytes come.
  WirePacer idle(115200);
  idle.carry_us(10, 0);
  EXPECT_EQ(idle.carry_us(10, 1000), 1000u * 1000 + (100ull * 1'000'000 + 115199) / 115200);
  WirePacer off;
  EXPECT_EQ(off.carry_ms(1000, 5), 5u);
}

TEST(WirePacer, OnlyTheStandardRatesAreTaken) {
  for (const std::uint32_t rate : {9600u, 115200u, 921600u}) EXPECT_TRUE(is_standard_baud(rate));
  for (const std::uint32_t rate : {0u, 9601u, 100000u, 1000000u}) EXPECT_FALSE(is_standard_baud(rate));
  SimOptions options;
  std::size_t index = 0;
  std::string error;
  std::vector<std::string> args = {"--baud", "115200"};
  ASSERT_EQ(parse_sim_option(args, index, options, error), OptionParse::consumed);
  EXPECT_EQ(options.line.baud, 115200u);
  options.port = "/dev/ttyS1";
  EXPECT_NE(conflict_in(options).find("--baud"), std::string::npos);
  index = 0;
  args = {"--baud", "100000"};
  EXPECT_EQ(parse_sim_option(args, index, options, error), OptionParse::error);
}

// 1000 host bytes (993 stray bytes, then a laser-off) at 9600 baud: the
// device takes the laser-off in only when the wire has carried all of them;
// its acknowledgement, 9 bytes, has arrived 90 bit times after that.
TEST(WirePacer, TheSimulatorTakesInAndSendsAtTheWiresSpeed) {
  SimOptions options;
  options.line.baud = 9600;
  options.device.ack_delay_ms = 0;
  VirtualLine line(options);
  Bytes burst(993, 0x00);
  const Bytes laser_off{0x5A, 0x01, 0x01, 0xA7, 0x01, 0x97, 0xC1};
  burst.insert(burst.end(), laser_off.begin(), laser_off.end());
  line.host_writes(burst, 0);
  line.run_until(3000);
  // 10,000 bit times at 9600: 1041.67 ms, taken in at 1042 ms.
  const std::vector<TimedPiece> frames = line.device_frames();
  ASSERT_FALSE(frames.empty());
  const TimedPiece& ack = frames.back();
  EXPECT_EQ(ack.piece.frame.command, 0xA7);
  // The last of the ack's 90 bit times (9.4 ms) after 1042 ms.
  EXPECT_EQ(ack.complete_ms, 1052u);
}

}  // namespace
}  // namespace focus::sim
