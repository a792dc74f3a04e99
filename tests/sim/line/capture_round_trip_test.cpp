// A run against the simulator with the line's faults, captured by the
// library; the capture played back by focus-sim --play-capture: the same
// host program gets the same statuses, values and order, and a capture of
// the playback holds the same bytes in the same order, in both wait modes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture_reader.h"
#include "child_process.h"
#include "focus.h"

namespace focus::sim {
namespace {

using namespace std::chrono_literals;
using testing::Child;

const std::string kProgram = FOCUS_SIM_PROGRAM;

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "focus_round_trip_" + std::to_string(::getpid()) + "_" + name;
}

// The host program: a refusal, a single focus, the system information, a
// stream collected, and a last command; each outcome as a line of text.
std::vector<std::string> run_host(const std::string& port, std::uint32_t wait_mode,
                                  const std::string& capture) {
  std::vector<std::string> outcomes;
  DeviceConnection* dev = focus_init(port.c_str());
  if (dev == nullptr) {
    ADD_FAILURE() << "cannot open " << port;
    return outcomes;
  }
  focus_set_wait_mode(dev, wait_mode);
  EXPECT_EQ(focus_set_capture(dev, capture.c_str(), 0), FOCUS_OK);
  outcomes.push_back("laser_on " + std::to_string(focus_laser_on(dev, 80)));
  QueryResult result{};
  const std::int32_t focused = focus_single_focus_result(dev, 5000, &result);
  outcomes.push_back("single_focus " + std::to_string(focused) + " kind " + std::to_string(result.kind) +
                     " value " + std::to_string(result.value));
  SysInfo info{};
  const std::int32_t read = focus_read_sys_info(dev, &info);
  outcomes.push_back("sys_info " + std::to_string(read) + " info3 " + std::to_string(info.info3) + " info8 " +
                     std::to_string(info.info8));
  outcomes.push_back("continuous_focus " + std::to_string(focus_continuous_focus(dev)));
  for (int i = 0; i < 3; ++i) {
    QueryResult streamed{};
    const std::int32_t status = focus_query_result(dev, &streamed);
    outcomes.push_back("query " + std::to_string(status) + " kind " + std::to_string(streamed.kind) +
                       " value " + std::to_string(streamed.value));
  }
  outcomes.push_back("laser_off " + std::to_string(focus_laser_off(dev)));
  EXPECT_EQ(focus_set_capture(dev, nullptr, 0), FOCUS_OK);
  focus_close(dev);
  return outcomes;
}

text::CaptureReadResult read_back(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return text::read_capture(bytes.data(), bytes.size());
}

// Each write, and all the bytes read between it and the next write: how
// the reads were cut may differ from run to run, the bytes may not.
struct Exchange {
  std::vector<std::uint8_t> request;
  std::vector<std::uint8_t> answer;
  std::uint64_t last_read_after_us = 0;
};

std::vector<Exchange> exchanges_of(const text::CaptureReadResult& capture) {
  std::vector<Exchange> out;
  std::uint64_t written_at = 0;
  for (const text::CapturedPacket& packet : capture.packets) {
    if (packet.host_wrote) {
      out.push_back({packet.bytes, {}, 0});
      written_at = packet.micros;
    } else if (!out.empty()) {
      out.back().answer.insert(out.back().answer.end(), packet.bytes.begin(), packet.bytes.end());
      out.back().last_read_after_us = packet.micros - written_at;
    }
  }
  return out;
}

struct Served {
  std::unique_ptr<Child> sim;
  std::string port;
};

Served serve(const std::vector<std::string>& args) {
  Served served{std::make_unique<Child>(kProgram, args), ""};
  const std::optional<std::string> port = served.sim->read_line(10s);
  if (port) served.port = *port;
  return served;
}

void stop(Served& served) {
  served.sim->send_signal(SIGTERM);
  EXPECT_EQ(served.sim->wait(10s).exit_code, 0);
}

class CaptureRoundTrip : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CaptureRoundTrip, ThePlaybackAnswersTheHostAsTheRecordedDeviceDid) {
  const std::uint32_t mode = GetParam();
  const std::string suffix = mode == FOCUS_WAIT_PROMPT ? "prompt" : "paced";
  const std::string first = temp_path("first_" + suffix + ".pcapng");
  const std::string second = temp_path("second_" + suffix + ".pcapng");

  // Stray bytes before replies, replies in pieces, a late acknowledgement,
  // a refusal and a stream.
  Served faulty = serve({"--noise", "0.5", "--split", "--ack-delay", "30", "--refuse", "laser-on", "--rate",
                         "100", "--focus-ms", "100"});
  ASSERT_FALSE(faulty.port.empty());
  const std::vector<std::string> recorded = run_host(faulty.port, mode, first);
  stop(faulty);

  Served playback = serve({"--play-capture", first, "--log", "-"});
  ASSERT_FALSE(playback.port.empty());
  const std::vector<std::string> played = run_host(playback.port, mode, second);
  stop(playback);

  EXPECT_EQ(played, recorded);
  EXPECT_EQ(recorded.front(), "laser_on " + std::to_string(FOCUS_ERR_DEVICE));

  const text::CaptureReadResult one = read_back(first);
  const text::CaptureReadResult two = read_back(second);
  ASSERT_TRUE(one.ok()) << one.error;
  ASSERT_TRUE(two.ok()) << two.error;
  const std::vector<Exchange> a = exchanges_of(one);
  const std::vector<Exchange> b = exchanges_of(two);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("exchange " + std::to_string(i));
    EXPECT_EQ(b[i].request, a[i].request);
    EXPECT_EQ(b[i].answer, a[i].answer);
    // The playback sends at the times the recording's reads returned, and
    // a paced read returns up to one interval (100 ms at most) after the
    // bytes came: the times agree within that, with room for a loaded
    // machine's scheduling.
    const auto apart = static_cast<std::int64_t>(b[i].last_read_after_us) -
                       static_cast<std::int64_t>(a[i].last_read_after_us);
    EXPECT_LE(std::abs(apart), 100'000 + 150'000) << "µs between the request and its last read";
  }
  std::remove(first.c_str());
  std::remove(second.c_str());
}

INSTANTIATE_TEST_SUITE_P(WaitModes, CaptureRoundTrip, ::testing::Values(FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT),
                         [](const auto& info) {
                           return info.param == FOCUS_WAIT_PROMPT ? "prompt" : "paced";
                         });

}  // namespace
}  // namespace focus::sim
