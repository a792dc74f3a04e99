// The library's network lines against the real servers, on loopback: the
// simulated device behind ser2net (raw and RFC 2217) and focus-sim
// --listen. Every kind of exchange in both wait modes, frames holding 0xFF
// both ways, a 1000/s stream taken whole, and a server killed mid-call.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "focus.h"
#include "protocol/command_codes.h"
#include "ser2net_line.h"

namespace focus::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kSim = FOCUS_SIM_PROGRAM;

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

enum class Server { ser2net_raw, ser2net_rfc2217, sim_listen };

const char* name_of(Server server) {
  switch (server) {
    case Server::ser2net_raw: return "ser2net_raw";
    case Server::ser2net_rfc2217: return "ser2net_rfc2217";
    case Server::sim_listen: return "sim_listen";
  }
  return "";
}

// One server with the simulated device behind it, started for a test.
class Served {
 public:
  Served(Server server, std::vector<std::string> sim_args) {
    if (server == Server::sim_listen) {
      sim_args.insert(sim_args.begin(), {"--listen", "0"});
      sim_ = std::make_unique<Child>(kSim, sim_args);
      if (std::optional<std::string> line = sim_->read_line(10s)) url_ = *line;
      if (url_.empty()) failure_ = "focus-sim --listen printed no address";
      return;
    }
    ser2net_ = std::make_unique<Ser2netLine>(
        server == Server::ser2net_raw ? Ser2netMode::raw : Ser2netMode::rfc2217, kSim, sim_args);
    if (ser2net_->ready()) url_ = ser2net_->url();
    failure_ = ser2net_->failure();
  }
  ~Served() {
    if (sim_) {
      sim_->send_signal(SIGTERM);
      sim_->wait(10s);
    }
  }
  bool ready() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::string& url() const { return url_; }
  Ser2netLine* ser2net() { return ser2net_.get(); }

 private:
  std::unique_ptr<Ser2netLine> ser2net_;
  std::unique_ptr<Child> sim_;
  std::string url_;
  std::string failure_;
};

struct Param {
  Server server;
  std::uint32_t mode;
};

void PrintTo(const Param& p, std::ostream* out) {
  *out << name_of(p.server) << (p.mode == FOCUS_WAIT_PROMPT ? " prompt" : " paced");
}

class NetworkExchanges : public ::testing::TestWithParam<Param> {};

std::string temp_log() {
  char path[] = "/tmp/focus-netlog-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd >= 0) ::close(fd);
  return path;
}

// The payloads of the device's range results in the simulator's log, in
// the order it sent them: kind, status, code and the value's two bytes.
std::vector<std::string> range_results_sent(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> sent;
  std::string line;
  static const std::string kRangeResult = "5A 02 05 AA ";
  while (std::getline(in, line)) {
    if (line.find("dev->host") == std::string::npos) continue;
    const std::size_t at = line.find(kRangeResult);
    if (at == std::string::npos || line.size() < at + kRangeResult.size() + 14) continue;
    sent.push_back(line.substr(at + kRangeResult.size(), 14));
  }
  return sent;
}

// A taken result in the log's spelling of its payload.
std::string payload_text(const QueryResult& result) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X", result.kind, result.status, result.code,
                result.value & 0xFF, result.value >> 8);
  return text;
}

TEST_P(NetworkExchanges, EveryKindOfExchangeBehavesAsOnASerialLine) {
  const Param p = GetParam();
  const std::string log_path = temp_log();
  std::vector<std::string> taken;
  {
    Served served(p.server,
                  {"--ack-delay", "0", "--rate", "1000", "--refuse", "lift-control", "--log", log_path});
    ASSERT_TRUE(served.ready()) << served.failure();
    DeviceConnection* dev = focus_init(served.url().c_str());
    ASSERT_NE(dev, nullptr) << served.url() << ": " << std::strerror(errno);
    ASSERT_EQ(focus_set_wait_mode(dev, p.mode), FOCUS_OK);

    EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
    // 0xFF in the request (the power byte) and, for 0xFF's CRC, every power.
    for (int power = 250; power <= 255; ++power) EXPECT_EQ(focus_laser_on(dev, power), FOCUS_OK) << power;
    EXPECT_EQ(focus_lift_control(dev, 1), FOCUS_ERR_DEVICE) << "a refusal comes back as one";
    QueryResult completion{};
    EXPECT_EQ(focus_single_focus_result(dev, 5000, &completion), FOCUS_OK);
    EXPECT_EQ(completion.kind, protocol::kFocusResult);
    SysInfo info{};
    EXPECT_EQ(focus_read_sys_info(dev, &info), FOCUS_OK);
    EXPECT_EQ(focus_line_error(dev), 0);

    // The stream at 1000 results a second, taken for a second and a half.
    ASSERT_EQ(focus_continuous_range(dev), FOCUS_OK);
    const auto start = Clock::now();
    while (Clock::now() - start < 1500ms) {
      QueryResult result{};
      if (focus_query_result(dev, &result) == FOCUS_OK && result.kind == protocol::kRangeResult) {
        taken.push_back(payload_text(result));
      }
    }
    EXPECT_EQ(focus_laser_off(dev), FOCUS_OK) << "stops the stream";
    focus_close(dev);
  }
  // What the host took is what the device sent, from the first result on,
  // nothing lost, doubled or out of order: compared result by result, so
  // that a loaded machine (the host reading late) cannot fail it. Only the
  // results still on their way when the stop was written are dropped, with
  // the purge, by design.
  const std::vector<std::string> sent = range_results_sent(log_path);
  std::remove(log_path.c_str());
  EXPECT_GT(sent.size(), 1000u);
  EXPECT_GT(taken.size(), 1000u);
  ASSERT_LE(taken.size(), sent.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    ASSERT_EQ(taken[i], sent[i]) << "result " << i << " of " << taken.size();
  }
}

std::vector<Param> every_server_in_both_modes() {
  std::vector<Param> params;
  for (const Server server : {Server::ser2net_raw, Server::ser2net_rfc2217, Server::sim_listen}) {
    params.push_back({server, FOCUS_WAIT_PACED});
    params.push_back({server, FOCUS_WAIT_PROMPT});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Servers, NetworkExchanges, ::testing::ValuesIn(every_server_in_both_modes()),
                         [](const auto& info) {
                           return std::string(name_of(info.param.server)) +
                                  (info.param.mode == FOCUS_WAIT_PROMPT ? "_prompt" : "_paced");
                         });

// ser2net killed while a single focus without a limit waits: the call ends
// when the connection does, with FOCUS_ERR_NOT_OPEN, and so does the next.
class ServerKilled : public ::testing::TestWithParam<Param> {};

TEST_P(ServerKilled, EndsTheCallInProgressAtOnce) {
  const Param p = GetParam();
  Served served(p.server, {"--focus-ms", "60000"});
  ASSERT_TRUE(served.ready()) << served.failure();
  DeviceConnection* dev = focus_init(served.url().c_str());
  ASSERT_NE(dev, nullptr) << std::strerror(errno);
  ASSERT_EQ(focus_set_wait_mode(dev, p.mode), FOCUS_OK);
  std::thread killer([&] {
    std::this_thread::sleep_for(500ms);
    served.ser2net()->kill_server();
  });
  const auto start = Clock::now();
  const std::int32_t status = focus_single_focus_timeout(dev, 0);
  const long waited = ms_since(start);
  killer.join();
  EXPECT_EQ(status, FOCUS_ERR_NOT_OPEN);
  EXPECT_LT(waited, 10000) << "the call outlived the server";
  EXPECT_STREQ(focus_get_error(dev), "串口未打开");
  EXPECT_NE(focus_line_error(dev), 0);
  EXPECT_EQ(focus_laser_off(dev), FOCUS_ERR_NOT_OPEN);
  focus_close(dev);
}

INSTANTIATE_TEST_SUITE_P(Ser2net, ServerKilled,
                         ::testing::Values(Param{Server::ser2net_raw, FOCUS_WAIT_PACED},
                                           Param{Server::ser2net_raw, FOCUS_WAIT_PROMPT},
                                           Param{Server::ser2net_rfc2217, FOCUS_WAIT_PACED},
                                           Param{Server::ser2net_rfc2217, FOCUS_WAIT_PROMPT}),
                         [](const auto& info) {
                           return std::string(name_of(info.param.server)) +
                                  (info.param.mode == FOCUS_WAIT_PROMPT ? "_prompt" : "_paced");
                         });

}  // namespace
}  // namespace focus::testing
