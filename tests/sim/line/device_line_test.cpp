// focus-sim --device on an existing serial line: one end of a socat
// pseudo-terminal pair served by the simulator, the library on the other,
// in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "child_process.h"
#include "focus.h"
#include "protocol/command_codes.h"
#include "serial_pair.h"

namespace focus::sim {
namespace {

using namespace std::chrono_literals;
using testing::Child;

const std::string kProgram = FOCUS_SIM_PROGRAM;

// The process id in the name keeps parallel test processes from sharing paths under TempDir.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "focus_sim_device_" + std::to_string(::getpid()) + "_" + name;
}

// O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the terminal from
// becoming this process's controlling terminal. The result is nullopt if either the open or
// tcgetattr fails.
std::optional<termios> settings_of(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  termios tio{};
  const bool ok = ::tcgetattr(fd, &tio) == 0;
  ::close(fd);
  return ok ? std::optional<termios>(tio) : std::nullopt;
}

// SetUp makes a fresh socat pair for every test, named after the test, and fails the test if no
// pair came up.
class SerialPair : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = std::make_unique<testing::SerialPair>(
        temp_path(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ASSERT_TRUE(pair_->ready()) << "socat made no pair";
    sim_end_ = pair_->sim_end();
    host_end_ = pair_->host_end();
  }

  // focus-sim serving the simulator's end with `options`; the line it
  // printed first is the end it serves.
  std::unique_ptr<Child> serve(std::vector<std::string> options) {
    // --device and the simulator's end go in front of the caller's options.
    options.insert(options.begin(), {"--device", sim_end_});
    auto sim = std::make_unique<Child>(kProgram, options);
    const std::optional<std::string> served = sim->read_line(20s);
    // If the simulator printed nothing within 20 s, the mismatch shows as "(nothing)" rather than
    // an empty string.
    EXPECT_EQ(served.value_or("(nothing)"), sim_end_);
    return sim;
  }

  // Asks the simulator to stop and expects a clean exit within 20 s, with its stderr printed on
  // failure.
  static void stop(Child& sim) {
    sim.send_signal(SIGTERM);
    const testing::Finished finished = sim.wait(20s);
    EXPECT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
  }

  std::unique_ptr<testing::SerialPair> pair_;
  std::string sim_end_;
  std::string host_end_;
};

// Counts the requests written and tells when the first is out.
struct Writes {
  std::promise<void> first;
  std::atomic<int> count{0};
};

void count_writes(void* user, std::uint32_t event, const std::uint8_t*, std::uint32_t, std::uint64_t) {
  auto* writes = static_cast<Writes*>(user);
  // count++ == 0 is true for only the first write, so the promise is set once; a second set_value
  // would throw.
  if (event == FOCUS_TRACE_WRITE && writes->count++ == 0) writes->first.set_value();
}

// socat killed under a running call, as an adapter pulled out: the call
// ends at once with the not-open status (a single focus with no limit would
// otherwise wait ten minutes), nothing more is written, and the line's
// code is EIO or ENODEV.
TEST_F(SerialPair, KilledUnderAWaitingCallTheLineIsGoneAtOnce) {
  // The first pass uses the fixture's pair and destroys it. The second pass then finds pair_ empty
  // and makes a new pair.
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    SCOPED_TRACE(mode);
    if (!pair_) {
      pair_ = std::make_unique<testing::SerialPair>(temp_path("pulled_prompt"));
      ASSERT_TRUE(pair_->ready());
      sim_end_ = pair_->sim_end();
      host_end_ = pair_->host_end();
    }
    std::unique_ptr<Child> sim = serve({"--focus-ms", "600000"});
    DeviceConnection* dev = focus_init(host_end_.c_str());
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(focus_set_wait_mode(dev, mode), FOCUS_OK);
    Writes writes;
    ASSERT_EQ(focus_set_trace(dev, count_writes, &writes), FOCUS_OK);
    std::future<std::int32_t> call =
        std::async(std::launch::async, [dev] { return focus_single_focus_timeout(dev, 0); });
    // Once the request is written, the call is blocked waiting for a reply, so the line is pulled
    // under a waiting call rather than before it.
    ASSERT_EQ(writes.first.get_future().wait_for(20s), std::future_status::ready);

    pair_.reset();  // socat killed, both ends gone
    ASSERT_EQ(call.wait_for(20s), std::future_status::ready) << "the call did not notice the line go";
    EXPECT_EQ(call.get(), FOCUS_ERR_NOT_OPEN);
    EXPECT_STREQ(focus_get_error(dev), "串口未打开");
    const std::int32_t code = focus_line_error(dev);
    // focus_line_error gives the errno the line failed with. Either EIO or ENODEV is accepted.
    EXPECT_TRUE(code == EIO || code == ENODEV) << code;
    // The count staying at 1 shows that this later call failed without writing.
    EXPECT_EQ(focus_laser_off(dev), FOCUS_ERR_NOT_OPEN);
    EXPECT_EQ(writes.count.load(), 1) << "nothing written to a line that is gone";
    focus_close(dev);
  }
}

// The simulator's end is given settings that would alter or hold back raw bytes: canonical input,
// echo, signals, CR translation, flow control, output processing, two stop bits and parity, at
// 9600. After the simulator exits, the settings must be exactly as found.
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
  // found is read back after the close, so the comparison is against what the terminal kept, not
  // the struct that was requested.
  const std::optional<termios> found = settings_of(sim_end_);
  ASSERT_TRUE(found);

  std::unique_ptr<Child> sim = serve({});
  DeviceConnection* dev = focus_init(host_end_.c_str());
  ASSERT_NE(dev, nullptr) << std::strerror(errno);
  // A second open of the end the simulator holds must fail, with errno EBUSY.
  EXPECT_EQ(focus_init(sim_end_.c_str()), nullptr) << "the simulator holds its end alone";
  EXPECT_EQ(errno, EBUSY);

  EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
  EXPECT_EQ(focus_single_focus(dev), FOCUS_OK) << focus_get_error(dev);
  SysInfo info{};
  EXPECT_EQ(focus_read_sys_info(dev, &info), FOCUS_OK);
  EXPECT_EQ(info.info3, 50) << "the default laser power came across";
  ASSERT_EQ(focus_continuous_focus(dev), FOCUS_OK);
  // After continuous focus, five results are read in turn. Each must be a focus result with status
  // 1.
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
  // The four flag words are compared one by one, and the output speed must still be 9600.
  EXPECT_EQ(after->c_iflag, found->c_iflag);
  EXPECT_EQ(after->c_oflag, found->c_oflag);
  EXPECT_EQ(after->c_cflag, found->c_cflag);
  EXPECT_EQ(after->c_lflag, found->c_lflag);
  EXPECT_EQ(::cfgetospeed(&*after), B9600);
}

TEST_F(SerialPair, FaultsReachTheHostAndTheLogHasBothWays) {
  const std::string log = temp_path("faults.log");
  // The simulator fails focus with code 9, refuses laser-on, splits its replies and logs to a
  // file, which is read back after it stops.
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
  // The log spells bytes as to_hex does and marks the direction before them.
  EXPECT_NE(text.str().find("host->dev  5A 01 01 A1 01 94 61"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("code 9"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[split:"), std::string::npos) << text.str();
  std::remove(log.c_str());
}

// Paths that are not serial lines fail with exit 1, and bad usage fails with exit 2. Neither
// writes to stdout, changes the file or creates the link.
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
    // Each case runs with empty stdin and a 20 s limit; the trace names the path the case tried.
    const testing::Finished finished = testing::run_program(kProgram, c.args, "", 20s);
    EXPECT_EQ(finished.exit_code, c.exit_code);
    EXPECT_NE(finished.err.find(c.says), std::string::npos) << finished.err;
    EXPECT_TRUE(finished.out.empty()) << finished.out;
  }
  std::ifstream kept(file);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");
  // With --link refused, no link file may exist afterwards.
  EXPECT_FALSE(std::filesystem::exists(temp_path("link")));
  std::remove(file.c_str());
}

}  // namespace
}  // namespace focus::sim
