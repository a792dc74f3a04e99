// focus-sim --device on an existing serial line: one end of a socat
// pseudo-terminal pair served by the simulator, the library on the other,
// in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "focus.h"
#include "protocol/command_codes.h"

namespace focus::sim {
namespace {

using namespace std::chrono_literals;
using testing::Child;

const std::string kProgram = FOCUS_SIM_PROGRAM;
const std::string kSocat = FOCUS_SOCAT_PROGRAM;

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "focus_sim_device_" + std::to_string(::getpid()) + "_" + name;
}

bool exists(const std::string& path) {
  struct stat found {};
  return ::stat(path.c_str(), &found) == 0;
}

std::optional<termios> settings_of(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  termios tio{};
  const bool ok = ::tcgetattr(fd, &tio) == 0;
  ::close(fd);
  return ok ? std::optional<termios>(tio) : std::nullopt;
}

// Two pseudo-terminals joined by socat: what one end's program writes, the
// other end's reads, as over a null-modem cable.
class SerialPair : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string stem = temp_path(::testing::UnitTest::GetInstance()->current_test_info()->name());
    sim_end_ = stem + "_sim";
    host_end_ = stem + "_host";
    socat_ = std::make_unique<Child>(kSocat, std::vector<std::string>{"pty,raw,echo=0,link=" + sim_end_,
                                                                      "pty,raw,echo=0,link=" + host_end_});
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!(exists(sim_end_) && exists(host_end_)) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(exists(sim_end_) && exists(host_end_)) << "socat made no pair";
  }

  // focus-sim serving the simulator's end with `options`; the line it
  // printed first is the end it serves.
  std::unique_ptr<Child> serve(std::vector<std::string> options) {
    options.insert(options.begin(), {"--device", sim_end_});
    auto sim = std::make_unique<Child>(kProgram, options);
    const std::optional<std::string> served = sim->read_line(20s);
    EXPECT_EQ(served.value_or("(nothing)"), sim_end_);
    return sim;
  }

  static void stop(Child& sim) {
    sim.send_signal(SIGTERM);
    const testing::Finished finished = sim.wait(20s);
    EXPECT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
  }

  std::string sim_end_;
  std::string host_end_;
  std::unique_ptr<Child> socat_;
};

TEST_F(SerialPair, EveryKindOfExchangeAndTheLineLeftAsFound) {
  // The simulator's end as a terminal would have it: slow, cooked, echoing.
  const int fd = ::open(sim_end_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios cooked{};
  ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_cflag |= CSTOPB | PARENB;
  ::cfsetispeed(&cooked, B9600);
  ::cfsetospeed(&cooked, B9600);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &cooked), 0);
  ::close(fd);
  const std::optional<termios> found = settings_of(sim_end_);
  ASSERT_TRUE(found);

  std::unique_ptr<Child> sim = serve({});
  DeviceConnection* dev = focus_init(host_end_.c_str());
  ASSERT_NE(dev, nullptr) << std::strerror(errno);
  EXPECT_EQ(focus_init(sim_end_.c_str()), nullptr) << "the simulator holds its end alone";
  EXPECT_EQ(errno, EBUSY);

  EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
  EXPECT_EQ(focus_single_focus(dev), FOCUS_OK) << focus_get_error(dev);
  SysInfo info{};
  EXPECT_EQ(focus_read_sys_info(dev, &info), FOCUS_OK);
  EXPECT_EQ(info.info3, 50) << "the default laser power came across";
  ASSERT_EQ(focus_continuous_focus(dev), FOCUS_OK);
  for (int i = 0; i < 5; ++i) {
    QueryResult result{};
    ASSERT_EQ(focus_query_result(dev, &result), FOCUS_OK) << "result " << i;
    EXPECT_EQ(result.kind, protocol::kFocusResult);
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
  focus_close(dev);
  stop(*sim);

  const std::optional<termios> after = settings_of(sim_end_);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->c_iflag, found->c_iflag);
  EXPECT_EQ(after->c_oflag, found->c_oflag);
  EXPECT_EQ(after->c_cflag, found->c_cflag);
  EXPECT_EQ(after->c_lflag, found->c_lflag);
  EXPECT_EQ(::cfgetospeed(&*after), B9600);
}

TEST_F(SerialPair, FaultsReachTheHostAndTheLogHasBothWays) {
  const std::string log = temp_path("faults.log");
  std::unique_ptr<Child> sim = serve({"--fail-code", "9", "--refuse", "laser-on", "--split", "--log", log});
  DeviceConnection* dev = focus_init(host_end_.c_str());
  ASSERT_NE(dev, nullptr) << std::strerror(errno);
  EXPECT_EQ(focus_single_focus(dev), FOCUS_ERR_DEVICE);
  EXPECT_STREQ(focus_get_error(dev), "单次对焦失败，设备错误码:9");
  EXPECT_EQ(focus_laser_on(dev, 50), FOCUS_ERR_DEVICE) << "--refuse laser-on";
  EXPECT_EQ(focus_laser_off(dev), FOCUS_OK) << "split replies still arrive whole";
  focus_close(dev);
  stop(*sim);
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("host->dev  5A 01 01 A1 01 94 61"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("code 9"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[split:"), std::string::npos) << text.str();
  std::remove(log.c_str());
}

TEST(FocusSimDevice, WhatIsNoSerialLineIsRefusedAndLeftAlone) {
  const std::string file = temp_path("file");
  std::ofstream(file) << "keep me";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  };
  const Case cases[] = {
      {{"--device", file}, 1, "not a serial line (Inappropriate ioctl for device)"},
      {{"--device", "/dev/null"}, 1, "not a serial line"},
      {{"--device", ::testing::TempDir()}, 1, "Is a directory"},
      {{"--device", temp_path("missing")}, 1, "No such file or directory"},
      {{"--device", file, "--link", temp_path("link")}, 2, "exclude each other"},
      {{"--device", ""}, 2, "expected a serial line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const testing::Finished finished = testing::run_program(kProgram, c.args, "", 20s);
    EXPECT_EQ(finished.exit_code, c.exit_code);
    EXPECT_NE(finished.err.find(c.says), std::string::npos) << finished.err;
    EXPECT_TRUE(finished.out.empty()) << finished.out;
  }
  std::ifstream kept(file);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");
  EXPECT_FALSE(exists(temp_path("link")));
  std::remove(file.c_str());
}

}  // namespace
}  // namespace focus::sim
