// focus-sim --listen: the device on a TCP port, raw, one host at a time.
// These speak to the port with a plain socket, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "focus.h"
#include "protocol/frame.h"
#include "raw_frames.h"
#include "tcp_client.h"

namespace focus::sim {
namespace {

using namespace std::chrono_literals;
using testing::ByteString;
using testing::Child;
using testing::TcpClient;

// Path of the simulator program, taken from the FOCUS_SIM_PROGRAM macro.
const std::string kProgram = FOCUS_SIM_PROGRAM;
constexpr std::uint8_t kLaserOn = 0xA6;

// The temporary vector lives until the end of the full expression, so its data() stays valid
// through make_host_frame and encode_frame.
ByteString laser_on(std::uint8_t power) {
  return protocol::encode_frame(
      protocol::make_host_frame(kLaserOn, std::vector<std::uint8_t>{1, power}.data(), 2));
}

// The first acknowledgement's status, read from the host's socket.
std::optional<std::uint8_t> ack_status(TcpClient& client) {
  // read_until stops once the bytes read so far hold a first acknowledgement, or after 10 s. The
  // status is then parsed from everything read, giving nullopt on timeout.
  return testing::first_ack_status(client.read_until(
      [](const ByteString& all) { return testing::first_ack_status(all).has_value(); }, 10s));
}

struct ListeningSim {
  // The first line the program prints is taken as its address. If no line comes within 10 s, url
  // stays empty and the connects that follow fail.
  explicit ListeningSim(std::vector<std::string> args) : sim(kProgram, with_listen(std::move(args))) {
    if (const std::optional<std::string> line = sim.read_line(10s)) url = *line;
  }
  static std::vector<std::string> with_listen(std::vector<std::string> args) {
    // Port 0 lets the system choose a free port. The program reports the one it got on its first
    // line.
    args.insert(args.begin(), {"--listen", "0"});
    return args;
  }
  // Signals the simulator and waits up to 10 s. Finished reports timed_out, the ending signal, the
  // exit code and stderr.
  testing::Finished stop(int signal = SIGTERM) {
    sim.send_signal(signal);
    return sim.wait(10s);
  }
  Child sim;
  std::string url;
};

TEST(FocusSimListen, PrintsItsLoopbackAddressFirstServesAndStopsCleanlyOnEitherSignal) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ListeningSim served({});
    // rfind at position 0 is a prefix test: the default listen address is loopback.
    ASSERT_EQ(served.url.rfind("tcp://127.0.0.1:", 0), 0u) << served.url;
    TcpClient host(served.url);
    ASSERT_TRUE(host.connected()) << host.error();
    ASSERT_TRUE(host.send(laser_on(80)));
    // 1 is the status the test expects for an accepted command. The --refuse case below expects 0.
    EXPECT_EQ(ack_status(host), std::optional<std::uint8_t>(1));
    // Stopped while the host is still connected: nothing waits for it.
    const testing::Finished finished = served.stop(signal);
    EXPECT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.signal, 0);
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    EXPECT_EQ(finished.err.find("no authentication"), std::string::npos) << finished.err;
    EXPECT_TRUE(host.ends_within(10s));
  }
}

TEST(FocusSimListen, OneHostAtATimeASecondIsTurnedAwayAndTheNextServedOnceTheFirstLeaves) {
  ListeningSim served({});
  // Held in a unique_ptr so the first host can be disconnected part-way through, by reset below.
  auto first = std::make_unique<TcpClient>(served.url);
  ASSERT_TRUE(first->connected());
  ASSERT_TRUE(first->send(laser_on(1)));
  ASSERT_EQ(ack_status(*first), std::optional<std::uint8_t>(1));

  TcpClient second(served.url);
  ASSERT_TRUE(second.connected()) << "the listen queue takes the connection; the simulator then ends it";
  // The send result is not checked, since the simulator may already have closed this connection.
  second.send(laser_on(2));
  EXPECT_TRUE(second.ends_within(10s)) << "a second host was not turned away";
  // The first host holds the line still.
  ASSERT_TRUE(first->send(laser_on(3)));
  EXPECT_EQ(ack_status(*first), std::optional<std::uint8_t>(1));

  first.reset();
  // Each host is destroyed at the end of its round, which frees the simulator for the next one.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TcpClient next(served.url);
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.send(laser_on(4)));
    EXPECT_EQ(ack_status(next), std::optional<std::uint8_t>(1)) << "a host after the first was not served";
  }
  const testing::Finished finished = served.stop();
  EXPECT_EQ(finished.exit_code, 0);
  // stderr names the turned-away second host.
  EXPECT_NE(finished.err.find("one host at a time"), std::string::npos) << finished.err;
}

TEST(FocusSimListen, TheFaultOptionsActOnTheTcpLineAsOnAPty) {
  {
    ListeningSim served({"--refuse", "laser-on"});
    TcpClient host(served.url);
    ASSERT_TRUE(host.send(laser_on(5)));
    EXPECT_EQ(ack_status(host), std::optional<std::uint8_t>(0)) << "--refuse did not reach the TCP line";
  }
  {
    // Echo, split, noise and replay together. Only the echo and the noise are checked below.
    ListeningSim served({"--echo", "--split", "--noise", "1", "--replay", "7"});
    TcpClient host(served.url);
    const ByteString request = laser_on(6);
    ASSERT_TRUE(host.send(request));
    const ByteString got =
        host.read_until([](const ByteString& all) { return !testing::device_frames(all).empty(); }, 10s);
    ASSERT_GE(got.size(), request.size());
    EXPECT_EQ(ByteString(got.begin(), got.begin() + static_cast<long>(request.size())), request)
        << "--echo: the host's bytes did not come back first";
    const std::vector<protocol::Frame> frames = testing::device_frames(got);
    ASSERT_FALSE(frames.empty());
    // More bytes than the echoed request plus one encoded reply frame means stray noise bytes came
    // before the reply.
    EXPECT_GT(got.size(), request.size() + protocol::encode_frame(frames.front()).size())
        << "--noise 1: no stray bytes came before the reply";
  }
}

// The library through tcp://, in both wait modes: the kinds of exchange,
// each host after the other, and a second host at the same time turned
// away without disturbing the first.
TEST(FocusSimListen, TheLibraryDrivesItThroughTcpOneHostAfterAnother) {
  // A 50 ms focus and a 1000/s rate keep the single focus and the stream short in both modes.
  ListeningSim served({"--focus-ms", "50", "--rate", "1000"});
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    SCOPED_TRACE(mode);
    // One simulator serves both modes. dev is closed at the end of each round so the next round's
    // host is served.
    DeviceConnection* dev = focus_init(served.url.c_str());
    ASSERT_NE(dev, nullptr) << served.url << ": " << std::strerror(errno);
    ASSERT_EQ(focus_set_wait_mode(dev, mode), FOCUS_OK);
    EXPECT_EQ(focus_laser_on(dev, 0xFF), FOCUS_OK);
    EXPECT_EQ(focus_single_focus(dev), FOCUS_OK);
    SysInfo info{};
    EXPECT_EQ(focus_read_sys_info(dev, &info), FOCUS_OK);
    ASSERT_EQ(focus_continuous_range(dev), FOCUS_OK);
    QueryResult result{};
    EXPECT_EQ(focus_query_result(dev, &result), FOCUS_OK);

    DeviceConnection* second = focus_init(served.url.c_str());
    // focus_init may fail outright or connect before the simulator turns it away. Both outcomes
    // are accepted.
    if (second != nullptr) {
      // Connected before the simulator turned it away: its first call finds
      // the line gone.
      EXPECT_EQ(focus_laser_off(second), FOCUS_ERR_NOT_OPEN);
      EXPECT_NE(focus_line_error(second), 0);
      focus_close(second);
    }
    EXPECT_EQ(focus_laser_off(dev), FOCUS_OK) << "the first host lost the line to the second";
    EXPECT_EQ(focus_line_error(dev), 0);
    focus_close(dev);
  }
}

TEST(FocusSimListen, AnAddressBeyondLoopbackIsServedWithAWarning) {
  // Listening only: nothing is sent off this machine.
  Child sim(kProgram, {"--listen", "0.0.0.0:0"});
  const std::optional<std::string> url = sim.read_line(10s);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->rfind("tcp://0.0.0.0:", 0), 0u) << *url;
  sim.send_signal(SIGTERM);
  const testing::Finished finished = sim.wait(10s);
  EXPECT_EQ(finished.exit_code, 0);
  EXPECT_NE(finished.err.find("the simulator has no authentication"), std::string::npos) << finished.err;
}

TEST(FocusSimListen, ABadAddressOrAPortInUseOrAListenBesideALineIsRefused) {
  ListeningSim holder({});
  // The port the holder listens on: everything after the last colon of its URL.
  const std::string taken = holder.url.substr(holder.url.rfind(':') + 1);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  };
  // Exit 1 for a bad address or a busy port, and 2 for options that cannot be combined. The bad
  // addresses are: 65536, past the port range; ::1:4001, with more than one colon; :4001, with an
  // empty host; and port, which is not a number.
  const Case cases[] = {
      {{"--listen", "65536"}, 1, "expected [HOST:]PORT"},
      {{"--listen", "::1:4001"}, 1, "expected [HOST:]PORT"},
      {{"--listen", ":4001"}, 1, "expected [HOST:]PORT"},
      {{"--listen", "port"}, 1, "expected [HOST:]PORT"},
      {{"--listen", taken}, 1, "in use"},
      {{"--listen", "0", "--device", "/dev/null"}, 2, "excludes --device"},
      {{"--listen", "0", "--link", "/tmp/focus_never_made"}, 2, "excludes --device and --link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const testing::Finished finished = testing::run_program(kProgram, c.args, "", 10s);
    EXPECT_EQ(finished.exit_code, c.exit_code) << finished.err;
    // On any refusal, no address is printed on stdout.
    EXPECT_TRUE(finished.out.empty()) << finished.out;
    EXPECT_NE(finished.err.find(c.says), std::string::npos) << finished.err;
  }
}

}  // namespace
}  // namespace focus::sim
