// The ser2net harness itself: bytes written to its TCP port reach
// focus-sim through ser2net and the pseudo-terminal pair, and the device's
// answer comes back; a second client is refused; a killed server ends the
// connection. Spoken with a plain socket, so that it proves the harness
// before any library line uses it.
#include "ser2net_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "raw_frames.h"
#include "tcp_client.h"

namespace focus::testing {
namespace {

using namespace std::chrono_literals;

const std::string kSim = FOCUS_SIM_PROGRAM;
constexpr std::uint8_t kLaserOn = 0xA6;
constexpr std::uint8_t kSingleFocus = 0xA1;
constexpr std::uint8_t kTelnetIac = 0xFF;

std::optional<std::uint8_t> ack_status(TcpClient& client) {
  return first_ack_status(
      client.read_until([](const ByteString& all) { return first_ack_status(all).has_value(); }, 10s));
}

TEST(Ser2netHarness, RawModeCarriesARequestToTheSimulatorAndItsAnswerBackAndRefusesASecondClient) {
  Ser2netLine line(Ser2netMode::raw, kSim, {"--refuse", "0xA7"});
  ASSERT_TRUE(line.ready()) << line.failure();
  EXPECT_EQ(line.url(), "tcp://127.0.0.1:" + std::to_string(line.port()));
  TcpClient host(line.url());
  ASSERT_TRUE(host.connected()) << host.error();
  ASSERT_TRUE(host.send(host_request(kLaserOn, {1, 80})));
  EXPECT_EQ(ack_status(host), std::optional<std::uint8_t>(1));
  // The simulator's own options reach through: a refusal comes back as one.
  ASSERT_TRUE(host.send(host_request(0xA7, {1})));
  EXPECT_EQ(ack_status(host), std::optional<std::uint8_t>(0));

  TcpClient second(line.url());
  EXPECT_TRUE(!second.connected() || second.ends_within(10s)) << "a second client was let in";
  ASSERT_TRUE(host.send(host_request(kLaserOn, {1, 81})));
  EXPECT_EQ(ack_status(host), std::optional<std::uint8_t>(1)) << "the first client lost the line";
}

TEST(Ser2netHarness, TelnetModeNegotiatesAndStillCarriesTheProtocolsBytes) {
  Ser2netLine line(Ser2netMode::rfc2217, kSim);
  ASSERT_TRUE(line.ready()) << line.failure();
  EXPECT_EQ(line.url(), "rfc2217://127.0.0.1:" + std::to_string(line.port()));
  TcpClient host(line.url());
  ASSERT_TRUE(host.connected()) << host.error();
  // ser2net opens with its telnet options; a frame without 0xFF and 0x0D
  // passes unchanged even when none of them is answered.
  const ByteString greeting = host.read_until([](const ByteString& all) { return !all.empty(); }, 10s);
  ASSERT_FALSE(greeting.empty());
  EXPECT_EQ(greeting.front(), kTelnetIac) << "not a telnet server";
  ASSERT_TRUE(host.send(host_request(kLaserOn, {1, 80})));
  EXPECT_EQ(ack_status(host), std::optional<std::uint8_t>(1));
}

TEST(Ser2netHarness, KillingTheServerMidCallEndsTheConnectionAtOnce) {
  Ser2netLine line(Ser2netMode::raw, kSim, {"--focus-ms", "60000"});
  ASSERT_TRUE(line.ready()) << line.failure();
  TcpClient host(line.url());
  ASSERT_TRUE(host.connected());
  // A single focus acknowledged and running: its completion is a minute off.
  ASSERT_TRUE(host.send(host_request(kSingleFocus, {1})));
  ASSERT_EQ(ack_status(host), std::optional<std::uint8_t>(1));
  line.kill_server();
  EXPECT_TRUE(host.ends_within(10s)) << "the connection outlived the server";
}

TEST(Ser2netHarness, TheConfigurationServesOneClientOnLoopbackWithoutDelay) {
  const std::string yaml = ser2net_yaml(Ser2netMode::rfc2217, 4001, "/dev/ttyUSB0");
  for (const char* expected : {"accepter: telnet(rfc2217),tcp,127.0.0.1,4001\n",
                               "connector: serialdev,/dev/ttyUSB0,115200n81,local\n", "kickolduser: false\n",
                               "chardelay: false\n", "max-connections: 1\n"}) {
    EXPECT_NE(yaml.find(expected), std::string::npos) << expected << " in\n" << yaml;
  }
  EXPECT_NE(ser2net_yaml(Ser2netMode::raw, 4001, "/dev/ttyUSB0").find("accepter: tcp,127.0.0.1,4001\n"),
            std::string::npos);
}

}  // namespace
}  // namespace focus::testing
