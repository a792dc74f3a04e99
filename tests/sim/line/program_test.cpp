// focus-sim as a program: the contract that scripts and the Windows
// end-to-end tests rely on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "focus.h"

namespace focus::sim {
namespace {

using namespace std::chrono_literals;
using testing::Child;

const std::string kProgram = FOCUS_SIM_PROGRAM;

// The process id keeps paths from parallel test processes apart. Every path lies under gtest's
// TempDir.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "focus_sim_" + std::to_string(::getpid()) + "_" + name;
}

// lstat does not follow links, so a dangling symlink counts as existing.
bool exists(const std::string& path) {
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0;
}

// Each signal gets a fresh simulator, which must serve a command and then exit with status 0
// rather than die by the signal.
TEST(FocusSimProgram, PrintsTheSlavePathFirstAndStopsCleanlyOnEachSignal) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    Child sim(kProgram, {});
    const std::optional<std::string> path = sim.read_line(10s);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->rfind("/dev/pts/", 0), 0u) << *path;
    DeviceConnection* dev = focus_init(path->c_str());
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
    focus_close(dev);
    sim.send_signal(signal);
    const testing::Finished finished = sim.wait(10s);
    EXPECT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.signal, 0);
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
  }
}

TEST(FocusSimProgram, TheLinkLeadsToTheLineAndGoesWithTheSimulator) {
  // SIGHUP: what closing the simulator's terminal sends.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string link = temp_path("link");
    // The log test below shows A7 as laser-off's code. Refusing it turns laser_off into
    // FOCUS_ERR_DEVICE while laser_on still succeeds.
    Child sim(kProgram, {"--link", link, "--refuse", "0xA7"});
    const std::optional<std::string> path = sim.read_line(10s);
    ASSERT_TRUE(path);
    char target[256] = {0};
    // readlink writes no terminator. The zeroed buffer and the size minus one leave room for one.
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(*path, target);
    DeviceConnection* dev = focus_init(link.c_str());
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(focus_laser_off(dev), FOCUS_ERR_DEVICE) << "--refuse 0xA7 reached the device";
    EXPECT_EQ(focus_laser_on(dev, 1), FOCUS_OK);
    focus_close(dev);
    sim.send_signal(signal);
    EXPECT_EQ(sim.wait(10s).exit_code, 0);
    // The simulator removes its link on exit for each signal.
    EXPECT_FALSE(exists(link));
  }
}

TEST(FocusSimProgram, TheLogHasALinePerFrameEachWay) {
  const std::string log = temp_path("log");
  Child sim(kProgram, {"--log", log, "--replay", "3"});
  const std::optional<std::string> path = sim.read_line(10s);
  ASSERT_TRUE(path);
  DeviceConnection* dev = focus_init(path->c_str());
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
  focus_close(dev);
  sim.send_signal(SIGTERM);
  ASSERT_EQ(sim.wait(10s).exit_code, 0);
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  // The match is exact, including the double space after the direction and the trailing newline.
  EXPECT_NE(text.str().find("host->dev  5A 01 01 A7 01 97 C1  laser-off (A7) 01\n"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("dev->host  5A 02 03 A7 01 01 00"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("laser-off (A7) ack ok\n"), std::string::npos) << text.str();
  std::remove(log.c_str());
}

std::string read_text(const std::string& path) {
  // Read in binary, so the comparison below is byte for byte.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A simulator that does not start leaves the log it was given as it was:
// the log is replaced only once the line is served.
TEST(FocusSimProgram, ARefusedStartLeavesTheLogAsItWas) {
  const std::string log = temp_path("kept.log");
  const std::string taken = temp_path("taken");
  // An empty file that already exists, so that --link over it must be refused.
  std::ofstream(taken) << "";
  struct Refusal {
    std::vector<std::string> args;
    std::string says;
  };
  const Refusal refusals[] = {
      {{"--device", "/nonexistent/tty", "--log", log}, "/nonexistent/tty"},
      {{"--link", taken, "--log", log}, "the path exists"},
      {{"--link", log, "--log", log}, "are the same file"},
      {{"--log", log + ".d/missing/x.log", "--device", "/nonexistent/tty"}, "cannot write --log"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.says);
    // The log is rewritten before every case, so each refusal is checked against the same content.
    std::ofstream(log) << "the user's log\n";
    const testing::Finished finished = testing::run_program(kProgram, refusal.args, "", 10s);
    EXPECT_EQ(finished.exit_code, 1);
    EXPECT_NE(finished.err.find(refusal.says), std::string::npos) << finished.err;
    EXPECT_EQ(read_text(log), "the user's log\n");
  }
  std::remove(log.c_str());
  std::remove(taken.c_str());
}

// Exit code 2 for a zero rate, an unknown refusal name, an unknown option, and --noise with no
// value.
TEST(FocusSimProgram, BadOptionsExitWithTheUsageCode) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--rate", "0"}, {"--refuse", "nonsense"}, {"--bogus"}, {"--noise"}}) {
    const testing::Finished finished = testing::run_program(kProgram, args, "", 10s);
    EXPECT_EQ(finished.exit_code, 2) << args[0];
    EXPECT_NE(finished.err.find("usage: focus-sim"), std::string::npos);
    EXPECT_TRUE(finished.out.empty()) << "no path is printed";
  }
}

struct ExistingPath {
  const char* kind;
  void (*make)(const std::string& path, const std::string& other);
};

// ASSERT inside these void lambdas returns only from the lambda. A failed make is then caught by
// the lstat ASSERT in the test.
const ExistingPath kExistingPaths[] = {
    {"file", [](const std::string& path, const std::string&) { std::ofstream(path) << "keep me"; }},
    {"symlink to a file",
     [](const std::string& path, const std::string& other) {
       std::ofstream(other) << "keep me";
       ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
     }},
    {"dangling symlink",
     [](const std::string& path, const std::string& other) {
       // other is never created here, so the link dangles.
       ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
     }},
    {"directory",
     [](const std::string& path, const std::string&) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
};

TEST(FocusSimProgram, ALinkOverAnyExistingPathIsRefusedAndTheThingThereKept) {
  for (const ExistingPath& existing : kExistingPaths) {
    SCOPED_TRACE(existing.kind);
    const std::string path = temp_path("existing");
    const std::string other = temp_path("other");
    existing.make(path, other);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    const testing::Finished finished = testing::run_program(kProgram, {"--link", path}, "", 10s);
    EXPECT_EQ(finished.exit_code, 1);
    EXPECT_NE(finished.err.find(path + ": the path exists"), std::string::npos) << finished.err;
    EXPECT_TRUE(finished.out.empty()) << "no line is served";

    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "the existing path is still there";
    // The same inode means the path was not replaced by something new.
    EXPECT_EQ(after.st_ino, before.st_ino);
    char target[256] = {0};
    if (S_ISLNK(after.st_mode)) {
      ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0);
      EXPECT_EQ(other, target) << "the link still leads where it led";
    }
    if (S_ISDIR(after.st_mode)) {
      ::rmdir(path.c_str());
    } else {
      std::remove(path.c_str());
    }
    std::remove(other.c_str());
  }
}

TEST(FocusSimProgram, AtExitALinkPutInPlaceOfTheSimulatorsOwnIsLeftAlone) {
  const std::string link = temp_path("replaced_link");
  Child sim(kProgram, {"--link", link});
  const std::optional<std::string> path = sim.read_line(10s);
  ASSERT_TRUE(path);
  // The user swaps in a link of their own to the same line.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(path->c_str(), link.c_str()), 0);
  sim.send_signal(SIGTERM);
  EXPECT_EQ(sim.wait(10s).exit_code, 0);
  EXPECT_TRUE(exists(link));
  ::unlink(link.c_str());
}

// A host that writes and never reads, as with an echoing adapter whose host
// only sends: the device's output piles up on a line nobody drains.
class FloodingHost {
 public:
  // Non-blocking, so write returns EAGAIN instead of blocking once the pty's buffer is full.
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  explicit FloodingHost(const std::string& port)
      : fd_(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  // The writer is joined before the descriptor is closed, so it never writes to a closed or reused
  // descriptor.
  ~FloodingHost() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool opened() const { return fd_ >= 0; }

  // Starts writing; the future is ready once `first` bytes went out, and
  // the writing goes on until the line goes away or the host is destroyed.
  std::future<void> start(std::size_t first) {
    // Call at most once: a second get_future on the promise throws, and assigning to a joinable
    // writer_ terminates.
    std::future<void> reached = reached_.get_future();
    writer_ = std::thread([this, first] {
      const std::vector<std::uint8_t> chunk(4096, 0x55);
      std::size_t written = 0;
      bool told = false;
      while (!stop_) {
        // The 100 ms poll limit makes the loop recheck stop_ at least that often.
        pollfd room{fd_, POLLOUT, 0};
        if (::poll(&room, 1, 100) < 0 || (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
        if ((room.revents & POLLOUT) == 0) continue;
        const ssize_t put = ::write(fd_, chunk.data(), chunk.size());
        // EAGAIN and EINTR are retried, and any other write error ends the writing.
        if (put < 0 && errno != EAGAIN && errno != EINTR) break;
        if (put > 0) written += static_cast<std::size_t>(put);
        // told guards the promise, since a second set_value would throw.
        if (!told && written >= first) {
          told = true;
          reached_.set_value();
        }
      }
      // If the writing ends before first bytes went out, the future is still made ready, so the
      // test's wait does not hang.
      if (!told) reached_.set_value();
    });
    return reached;
  }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::promise<void> reached_;
  std::thread writer_;
};

TEST(FocusSimProgram, AnEchoToAHostThatDoesNotReadIsDroppedAndCountedAndASignalStillEndsIt) {
  // 4 MiB written before the signal, enough to fill the line's buffers while nobody reads.
  constexpr std::size_t kFlood = 4 * 1024 * 1024;
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::string log = temp_path("flood_log");
    Child sim(kProgram, {"--echo", "--log", log});
    const std::optional<std::string> path = sim.read_line(10s);
    ASSERT_TRUE(path);
    FloodingHost host(*path);
    ASSERT_TRUE(host.opened());
    ASSERT_EQ(host.start(kFlood).wait_for(60s), std::future_status::ready);

    // The host is still writing when the signal comes.
    sim.send_signal(signal);
    // The time from signal to exit is printed, not asserted. The only bound is the 20 s wait.
    const auto sent = std::chrono::steady_clock::now();
    const testing::Finished finished = sim.wait(20s);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_FALSE(finished.timed_out) << "still running 20 s after the signal";
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    std::printf("[ measured ] ended %lld ms after the signal\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    // The log must record the echo bytes that were dropped because the host was not reading.
    EXPECT_NE(text.str().find(" bytes dropped, the host is not reading ("), std::string::npos)
        << text.str().substr(0, 2000);
    std::remove(log.c_str());
  }
}

}  // namespace
}  // namespace focus::sim
