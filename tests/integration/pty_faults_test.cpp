// Faults a real line shows, over real pseudo-terminals and in real time: a
// device that vanishes mid-exchange, one that floods the line, a reply that
// stops mid-frame, a device that answers every request twice. Bounds are
// generous: these prove behaviour, not speed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "exchange/wait_policy.h"
#include "focus.h"
#include "protocol/frame.h"
#include "scripted_line.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace focus::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The device's end of a pseudo-terminal, played by a thread: each host
// frame goes to the handler, which answers with send(), may close the line
// for good with vanish(), and may turn on a flood of junk between replies.
class FaultyDevice {
 public:
  using Handler = std::function<void(FaultyDevice&, const protocol::Frame& request, int index)>;

  FaultyDevice() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    path_ = ::ptsname(master_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~FaultyDevice() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
  }
  FaultyDevice(const FaultyDevice&) = delete;
  FaultyDevice& operator=(const FaultyDevice&) = delete;

  const std::string& path() const { return path_; }
  void serve(Handler handler) {
    handler_ = std::move(handler);
    thread_ = std::thread([this] { run(); });
  }
  // From the handler: random bytes, half of them 0x5A, as fast as the line
  // takes them, with one of `frames` (if any) somewhere in every 8 to 40.
  void flood(std::vector<Bytes> frames) {
    flood_frames_ = std::move(frames);
    flooding_ = true;
  }
  // From the handler: stray bytes (never 0x5A) at about 115200 baud, 12 a
  // millisecond by the clock, from now on.
  void noise_at_line_rate() {
    if (noisy_) return;
    noise_from_ = Clock::now();
    noisy_ = true;
  }
  // From the handler: writes all of `bytes`.
  void send(const Bytes& bytes) {
    std::size_t sent = 0;
    const auto give_up = Clock::now() + milliseconds(2000);
    while (sent < bytes.size() && !stop_ && Clock::now() < give_up) {
      const ssize_t put = ::write(master_, bytes.data() + sent, bytes.size() - sent);
      if (put > 0) {
        sent += static_cast<std::size_t>(put);
      } else {
        std::this_thread::sleep_for(milliseconds(1));
      }
    }
  }
  // From the handler: the device is gone, and with it the line.
  void vanish() {
    ::close(master_);
    master_ = -1;
  }
  int requests() const { return requests_; }

 private:
  void run() {
    Bytes pending;
    std::mt19937 random(11);
    while (!stop_ && master_ >= 0) {
      pollfd entry{master_, static_cast<short>(POLLIN | (flooding_ ? POLLOUT : 0)), 0};
      ::poll(&entry, 1, noisy_ ? 1 : 5);
      if ((entry.revents & POLLHUP) && !(entry.revents & POLLIN)) {
        std::this_thread::sleep_for(milliseconds(2));  // no host has the line open
        continue;
      }
      if (entry.revents & POLLIN) {
        std::uint8_t chunk[512];
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        if (got > 0) pending.insert(pending.end(), chunk, chunk + got);
        take_requests(pending);
      }
      if (noisy_ && master_ >= 0) {
        const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - noise_from_).count();
        const std::size_t owed = static_cast<std::size_t>(elapsed) * 12 - noise_sent_;
        const Bytes noise(owed, 0x00);
        const ssize_t put = owed == 0 ? 0 : ::write(master_, noise.data(), noise.size());
        if (put > 0) noise_sent_ += static_cast<std::size_t>(put);
      }
      if (flooding_ && master_ >= 0 && (entry.revents & POLLOUT)) {
        Bytes junk(8 + random() % 33);
        for (std::uint8_t& b : junk) b = (random() & 1) ? 0x5A : static_cast<std::uint8_t>(random());
        if (!flood_frames_.empty()) {
          const Bytes& frame = flood_frames_[random() % flood_frames_.size()];
          junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(random() % junk.size()), frame.begin(),
                      frame.end());
        }
        [[maybe_unused]] const ssize_t put = ::write(master_, junk.data(), junk.size());
      }
    }
  }
  // Host frames found by header and CRC; each goes to the handler.
  void take_requests(Bytes& pending) {
    std::size_t pos = 0;
    while (pos + protocol::kFrameOverhead <= pending.size() && master_ >= 0) {
      const std::size_t size = pending[pos + 2] + protocol::kFrameOverhead;
      protocol::Frame request;
      if (pending[pos] != protocol::kHeader || pending[pos + 1] != protocol::kHostDirection) {
        ++pos;
        continue;
      }
      if (pos + size > pending.size()) break;
      if (!protocol::decode_frame(pending.data() + pos, size, request)) {
        ++pos;
        continue;
      }
      pos += size;
      handler_(*this, request, requests_++);
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pos));
  }

  int master_ = -1;
  std::string path_;
  Handler handler_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> flooding_{false};
  std::atomic<bool> noisy_{false};
  Clock::time_point noise_from_;
  std::size_t noise_sent_ = 0;
  std::vector<Bytes> flood_frames_;
  std::atomic<int> requests_{0};
};

// A device reply: kind, status, code, then more payload.
Bytes reply(std::uint8_t command, std::uint8_t kind, std::uint8_t status, std::uint8_t code = 0) {
  return device_frame(command, {kind, status, code});
}
Bytes sys_info_reply(std::uint8_t first) {
  return device_frame(0xF5, {first, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

// Every call's documented wait, with room for a loaded machine.
constexpr auto kSlack = milliseconds(1500);

struct CallKind {
  const char* name;
  milliseconds bound;
  std::function<std::int32_t(DeviceConnection*)> call;
};

const CallKind kSingleFocus{"single_focus_2000", milliseconds(2000),
                            [](DeviceConnection* d) { return focus_single_focus_timeout(d, 2000); }};
const CallKind kLaserOff{"laser_off", milliseconds(exchange::bound_of(exchange::kAckPacing)),
                         [](DeviceConnection* d) { return focus_laser_off(d); }};
SysInfo g_info;
const CallKind kSysInfo{"read_sys_info", milliseconds(exchange::bound_of(exchange::kSysInfoPacing)),
                        [](DeviceConnection* d) { return focus_read_sys_info(d, &g_info); }};
QueryResult g_result;
const CallKind kQuery{"query_result", milliseconds(exchange::bound_of(exchange::kQueryPacing)),
                      [](DeviceConnection* d) { return focus_query_result(d, &g_result); }};

void PrintTo(const CallKind& kind, std::ostream* out) {
  *out << kind.name;
}

std::string kind_name(const ::testing::TestParamInfo<CallKind>& info) {
  return info.param.name;
}

// Runs `call` and checks it returned within its bound.
std::int32_t timed(const CallKind& kind, DeviceConnection* dev, milliseconds* took = nullptr) {
  const auto start = Clock::now();
  const std::int32_t status = kind.call(dev);
  const auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  EXPECT_LE(spent, kind.bound + kSlack) << kind.name;
  if (took) *took = spent;
  return status;
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A symlink standing for the port, as udev would make one.
class PortLink {
 public:
  PortLink() {
    char dir[] = "/tmp/focus-fault-XXXXXX";
    if (::mkdtemp(dir) == nullptr) throw std::runtime_error("no temporary directory");
    dir_ = dir;
    path_ = dir_ + "/port";
  }
  ~PortLink() { std::filesystem::remove_all(dir_); }
  // Points the link at `target`, replacing what it pointed at.
  void point_to(const std::string& target) {
    const std::string fresh = dir_ + "/port.new";
    std::filesystem::remove(fresh);
    std::filesystem::create_symlink(target, fresh);
    std::filesystem::rename(fresh, path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// ---- the device vanishes while a call waits ------------------------------

struct VanishCase {
  CallKind kind;
  std::uint32_t mode;
};

// Named, not printed byte by byte: the record's padding is never written.
void PrintTo(const VanishCase& c, std::ostream* out) {
  *out << c.kind.name << (c.mode == FOCUS_WAIT_PROMPT ? " prompt" : " paced");
}

class DeviceVanishes : public ::testing::TestWithParam<VanishCase> {};

// The line goes while the call waits: the call ends at once with the
// not-open status, no later call writes, and focus_line_error() tells the
// system's code. The bound of every call here is 1.5 s or more; the device
// vanishes 200 ms in.
TEST_P(DeviceVanishes, TheCallEndsAtOnceAndNoLaterCallWrites) {
  const CallKind& kind = GetParam().kind;
  PortLink link;
  const std::size_t descriptors = open_descriptors();
  {
    auto device = std::make_unique<FaultyDevice>();
    link.point_to(device->path());
    // Acknowledge (a single focus then waits for its completion), and
    // vanish while the call is still waiting.
    std::atomic<int> requests{0};
    device->serve([&requests](FaultyDevice& d, const protocol::Frame& request, int) {
      ++requests;
      if (request.command == 0xA1) d.send(reply(0xA1, 1, 1));
      std::this_thread::sleep_for(milliseconds(200));
      d.vanish();
    });
    DeviceConnection* dev = focus_init(link.path().c_str());
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(focus_set_wait_mode(dev, GetParam().mode), FOCUS_OK);
    EXPECT_EQ(focus_line_error(dev), 0);

    milliseconds took{};
    EXPECT_EQ(timed(kind, dev, &took), FOCUS_ERR_NOT_OPEN);
    EXPECT_LT(took, kind.bound) << "ended when the line went, not at its bound";
    EXPECT_STREQ(focus_get_error(dev), "串口未打开");
    const std::int32_t code = focus_line_error(dev);
    EXPECT_TRUE(code == EIO || code == ENODEV) << code;
    EXPECT_EQ(focus_laser_off(dev), FOCUS_ERR_NOT_OPEN);
    EXPECT_EQ(timed(kind, dev), FOCUS_ERR_NOT_OPEN);
    EXPECT_EQ(requests.load(), 1) << "nothing written after the line went";
    focus_close(dev);
  }
  EXPECT_EQ(open_descriptors(), descriptors) << "the connection and the line let go of every descriptor";

  // The device comes back as a new line behind the same name.
  FaultyDevice returned;
  link.point_to(returned.path());
  returned.serve(
      [](FaultyDevice& d, const protocol::Frame& request, int) { d.send(reply(request.command, 1, 1)); });
  DeviceConnection* dev = focus_init(link.path().c_str());
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
  focus_close(dev);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DeviceVanishes,
    ::testing::Values(VanishCase{kSingleFocus, FOCUS_WAIT_PACED}, VanishCase{kSingleFocus, FOCUS_WAIT_PROMPT},
                      VanishCase{kLaserOff, FOCUS_WAIT_PACED}, VanishCase{kLaserOff, FOCUS_WAIT_PROMPT},
                      VanishCase{kSysInfo, FOCUS_WAIT_PACED}, VanishCase{kSysInfo, FOCUS_WAIT_PROMPT}),
    [](const auto& info) {
      return kind_name(::testing::TestParamInfo<CallKind>(info.param.kind, info.index)) +
             (info.param.mode == FOCUS_WAIT_PROMPT ? "_prompt" : "_paced");
    });

// ---- the device floods the line --------------------------------------------

long resident_kib() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

TEST(FloodedLine, EveryCallEndsInItsBoundAndMemoryStaysFlat) {
  FaultyDevice device;
  // The frames mixed into the flood answer every kind of call, sometimes.
  device.serve([](FaultyDevice& d, const protocol::Frame&, int index) {
    if (index == 0) {
      d.flood({reply(0xA7, 1, 1), reply(0xA7, 1, 0), reply(0xA1, 2, 1), reply(0xA9, 3, 1), reply(0xA2, 2, 1),
               reply(0xAA, 3, 1), sys_info_reply(1)});
    }
  });
  DeviceConnection* dev = focus_init(device.path().c_str());
  ASSERT_NE(dev, nullptr);
  EXPECT_NE(focus_laser_off(dev), FOCUS_ERR_WRITE);  // starts the flood

  // Mostly result queries, which are quick when the flood holds a result;
  // every tenth call one of the others.
  const CallKind others[] = {kLaserOff, kSingleFocus, kSysInfo};
  long after_warm_up = 0;
  int decided = 0;
  for (int call = 0; call < 1000; ++call) {
    const CallKind& kind = call % 10 == 9 ? others[(call / 10) % 3] : kQuery;
    const std::int32_t status = timed(kind, dev);
    ASSERT_TRUE(status == FOCUS_OK || status == FOCUS_ERR_DEVICE || status == FOCUS_ERR_TIMEOUT)
        << kind.name << " returned " << status;
    decided += status != FOCUS_ERR_TIMEOUT;
    if (call == 99) after_warm_up = resident_kib();
  }
  const long at_end = resident_kib();
  focus_close(dev);
  EXPECT_GT(decided, 500) << "the replies in the flood are found";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's quarantine holds freed memory; the size check needs a plain build";
#endif
  if (RUNNING_ON_VALGRIND)
    GTEST_SKIP() << "valgrind holds freed memory back; the size check needs a plain run";
  EXPECT_LE(at_end - after_warm_up, 256)
      << "resident KiB after 100 calls: " << after_warm_up << ", after 1000: " << at_end;
}

// Bytes at line rate make every other paced read come back full; the wait
// is still measured by the clock, in either mode.
class LineRateNoise : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LineRateNoise, AnUnansweredCommandWaitsItsWholeBound) {
  FaultyDevice device;
  device.serve([](FaultyDevice& d, const protocol::Frame&, int) { d.noise_at_line_rate(); });
  DeviceConnection* dev = focus_init(device.path().c_str());
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(focus_set_wait_mode(dev, GetParam()), FOCUS_OK);
  for (int call = 0; call < 2; ++call) {
    milliseconds took{};
    EXPECT_EQ(timed(kLaserOff, dev, &took), FOCUS_ERR_TIMEOUT);
    EXPECT_GE(took, kLaserOff.bound - milliseconds(2)) << "call " << call << ": the wait ended early";
  }
  focus_close(dev);
}

INSTANTIATE_TEST_SUITE_P(Modes, LineRateNoise, ::testing::Values(FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT),
                         [](const auto& info) { return std::string(info.param == 0 ? "paced" : "prompt"); });

// ---- a reply stops mid-frame ------------------------------------------------

class ReplyStopsMidFrame : public ::testing::TestWithParam<CallKind> {};

TEST_P(ReplyStopsMidFrame, TheCallEndsAtItsBoundAndTheNextRequestStartsClean) {
  const CallKind& kind = GetParam();
  const std::uint8_t command = kind.name == kLaserOff.name ? 0xA7 : 0xA1;
  // A refusal, of which the first request gets only the head. Its tail
  // comes in front of the second reply: put together with the head it
  // would refuse the second request.
  const Bytes refusal = reply(command, 1, 0);
  const Bytes head(refusal.begin(), refusal.begin() + 5);
  const Bytes tail(refusal.begin() + 5, refusal.end());
  ASSERT_EQ(std::count(tail.begin(), tail.end(), 0x5A), 0);
  const Bytes accepted = command == 0xA1 ? reply(0xA1, 2, 1) : reply(0xA7, 1, 1);

  FaultyDevice device;
  device.serve([&](FaultyDevice& d, const protocol::Frame&, int index) {
    if (index == 0) d.send(head);
    if (index == 1) d.send(concat({tail, accepted}));
  });
  DeviceConnection* dev = focus_init(device.path().c_str());
  ASSERT_NE(dev, nullptr);
  milliseconds took{};
  EXPECT_EQ(timed(kind, dev, &took), FOCUS_ERR_TIMEOUT);
  EXPECT_GE(took, kind.bound - milliseconds(50)) << "the wait runs to its end";
  EXPECT_EQ(timed(kind, dev), FOCUS_OK) << "the held head was cleared with the second request";
  focus_close(dev);
}

INSTANTIATE_TEST_SUITE_P(Calls, ReplyStopsMidFrame, ::testing::Values(kLaserOff, kSingleFocus), kind_name);

// ---- the device answers every request twice ---------------------------------

// Both answers go out in one write, so the repeat is on the line before the
// call that took the first one returns: the next request must clear it. A
// repeat that comes later, between two calls, is a matter of timing and is
// tested on the scripted line.
class AnswersTwice : public ::testing::TestWithParam<CallKind> {};

TEST_P(AnswersTwice, TheSecondAnswerNeverSatisfiesTheNextRequest) {
  const CallKind& kind = GetParam();
  // Even requests succeed, odd ones are refused or fail; a repeated answer
  // taken for the next request would show as the wrong outcome.
  FaultyDevice device;
  device.serve([&](FaultyDevice& d, const protocol::Frame& request, int index) {
    const std::uint8_t status = index % 2 == 0 ? 1 : 0;
    Bytes answer;
    switch (request.command) {
      case 0xA1: answer = concat({reply(0xA1, 1, 1), reply(0xA1, 2, status, 9)}); break;
      case 0xF5: answer = sys_info_reply(static_cast<std::uint8_t>(index)); break;
      default: answer = reply(request.command, 1, status); break;
    }
    d.send(concat({answer, answer}));
  });
  DeviceConnection* dev = focus_init(device.path().c_str());
  ASSERT_NE(dev, nullptr);
  for (int index = 0; index < 6; ++index) {
    const std::int32_t status = timed(kind, dev);
    if (kind.name == kSysInfo.name) {
      EXPECT_EQ(status, FOCUS_OK);
      EXPECT_EQ(g_info.info1, index) << "request " << index;
    } else {
      EXPECT_EQ(status, index % 2 == 0 ? FOCUS_OK : FOCUS_ERR_DEVICE) << "request " << index;
    }
  }
  focus_close(dev);
}

INSTANTIATE_TEST_SUITE_P(Calls, AnswersTwice, ::testing::Values(kLaserOff, kSingleFocus, kSysInfo),
                         kind_name);

}  // namespace
}  // namespace focus::testing
