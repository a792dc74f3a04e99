// focus_cancel() and focus_close() from another thread, against focus-sim
// on a real pseudo-terminal and on TCP: a single focus with no limit (the
// simulator acknowledges it and completes it only after ten minutes) ends
// when another thread cancels it or closes the connection, and many threads
// cancelling while one calls leave every call whole. Built with
// ThreadSanitizer (`make test-tsan`) and AddressSanitizer this also proves
// that none of it races or touches a released connection. The bounds are
// generous: a missed wake would wait ten minutes, not seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "focus.h"

namespace focus::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kGenerous = 10s;

struct Line {
  const char* name;
  std::vector<std::string> options;
};

const Line kLines[] = {
    {"pty", {}},
    {"tcp", {"--listen", "0"}},
};

struct Case {
  Line line;
  std::uint32_t mode;
};

std::vector<Case> every_line_in_both_modes() {
  std::vector<Case> cases;
  for (const Line& line : kLines) {
    cases.push_back({line, FOCUS_WAIT_PACED});
    cases.push_back({line, FOCUS_WAIT_PROMPT});
  }
  return cases;
}

std::string name_of(const Case& c) {
  return std::string(c.line.name) + (c.mode == FOCUS_WAIT_PROMPT ? "_prompt" : "_paced");
}

// A simulator whose single focus never completes within any test.
struct NeverFocusingSim {
  explicit NeverFocusingSim(const Line& line) : sim(FOCUS_SIM_PROGRAM, args_for(line)) {
    if (const std::optional<std::string> printed = sim.read_line(20s)) port = *printed;
  }
  static std::vector<std::string> args_for(const Line& line) {
    std::vector<std::string> args = line.options;
    args.insert(args.end(), {"--focus-ms", "600000"});
    return args;
  }
  testing::Child sim;
  std::string port;
};

// Tells the test thread when the request has been written: from then on
// the call is waiting for the device.
struct Written {
  std::promise<void> promise;
  std::atomic<bool> told{false};
};

void on_trace(void* user, std::uint32_t event, const std::uint8_t*, std::uint32_t, std::uint64_t) {
  auto* written = static_cast<Written*>(user);
  if (event == FOCUS_TRACE_WRITE && !written->told.exchange(true)) written->promise.set_value();
}

// Starts an unlimited single focus on another thread; returns once its
// request is on the line.
std::future<std::int32_t> start_waiting_single_focus(DeviceConnection* dev, Written& written) {
  EXPECT_EQ(focus_set_trace(dev, on_trace, &written), FOCUS_OK);
  std::future<std::int32_t> call =
      std::async(std::launch::async, [dev] { return focus_single_focus_timeout(dev, 0); });
  EXPECT_EQ(written.promise.get_future().wait_for(kGenerous), std::future_status::ready);
  return call;
}

class CancelOnALine : public ::testing::TestWithParam<Case> {};

TEST_P(CancelOnALine, AnotherThreadEndsAnUnlimitedSingleFocusAndTheConnectionWorksOn) {
  NeverFocusingSim served(GetParam().line);
  ASSERT_FALSE(served.port.empty());
  DeviceConnection* dev = focus_init(served.port.c_str());
  ASSERT_NE(dev, nullptr) << served.port;
  ASSERT_EQ(focus_set_wait_mode(dev, GetParam().mode), FOCUS_OK);

  Written written;
  std::future<std::int32_t> call = start_waiting_single_focus(dev, written);
  const Clock::time_point cancelled_at = Clock::now();
  EXPECT_EQ(focus_cancel(dev), FOCUS_OK);
  ASSERT_EQ(call.wait_for(kGenerous), std::future_status::ready) << "the cancel did not end the wait";
  EXPECT_EQ(call.get(), FOCUS_ERR_CANCELLED);
  EXPECT_LT(Clock::now() - cancelled_at, kGenerous);
  ASSERT_EQ(focus_set_trace(dev, nullptr, nullptr), FOCUS_OK);

  // The cancel is spent: the next calls wait for their answers as usual.
  EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
  SysInfo info{};
  EXPECT_EQ(focus_read_sys_info(dev, &info), FOCUS_OK);
  focus_close(dev);
}

TEST_P(CancelOnALine, CloseFromAnotherThreadEndsTheCallAndReturnsOnceItHasLeft) {
  NeverFocusingSim served(GetParam().line);
  ASSERT_FALSE(served.port.empty());
  DeviceConnection* dev = focus_init(served.port.c_str());
  ASSERT_NE(dev, nullptr) << served.port;
  ASSERT_EQ(focus_set_wait_mode(dev, GetParam().mode), FOCUS_OK);

  Written written;
  std::future<std::int32_t> call = start_waiting_single_focus(dev, written);
  std::future<void> closed = std::async(std::launch::async, [dev] { focus_close(dev); });
  ASSERT_EQ(closed.wait_for(kGenerous), std::future_status::ready) << "focus_close hung";
  // focus_close returned once the call had left the library (under
  // AddressSanitizer a call still inside would touch freed memory); the
  // future is made ready just after.
  ASSERT_EQ(call.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(call.get(), FOCUS_ERR_CANCELLED);

  // The port is free again: a new connection opens it (on TCP the
  // simulator takes the next host).
  DeviceConnection* again = focus_init(served.port.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(focus_laser_off(again), FOCUS_OK);
  focus_close(again);
}

INSTANTIATE_TEST_SUITE_P(Lines, CancelOnALine, ::testing::ValuesIn(every_line_in_both_modes()),
                         [](const auto& info) { return name_of(info.param); });

// One thread calls, four cancel all the while: each call returns its own
// result or FOCUS_ERR_CANCELLED, nothing else, and once the cancelling
// stops every call succeeds.
TEST(CancelUnderLoad, ManyThreadsCancellingWhileOneCallsLeaveEveryCallWhole) {
  testing::Child sim(FOCUS_SIM_PROGRAM, {"--focus-ms", "5"});
  const std::optional<std::string> port = sim.read_line(20s);
  ASSERT_TRUE(port);
  DeviceConnection* dev = focus_init(port->c_str());
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT), FOCUS_OK);

  std::atomic<bool> calling{true};
  std::vector<std::thread> cancellers;
  for (int i = 0; i < 4; ++i) {
    cancellers.emplace_back([&] {
      while (calling.load()) {
        focus_cancel(dev);
        std::this_thread::yield();
      }
    });
  }
  int ok = 0;
  int cancelled = 0;
  std::vector<std::int32_t> others;
  for (int i = 0; i < 200; ++i) {
    for (const std::int32_t status : {focus_laser_off(dev), focus_single_focus(dev)}) {
      if (status == FOCUS_OK) {
        ++ok;
      } else if (status == FOCUS_ERR_CANCELLED) {
        ++cancelled;
      } else {
        others.push_back(status);
      }
    }
  }
  calling.store(false);
  for (std::thread& canceller : cancellers) canceller.join();
  EXPECT_TRUE(others.empty()) << others.size() << " calls returned neither their result nor CANCELLED, e.g. "
                              << others.front();
  EXPECT_EQ(ok + cancelled, 400);
  EXPECT_GT(cancelled, 0) << "no call was ever cancelled: the test proved nothing";

  // Late answers of cancelled requests may still be on their way; reply
  // matching by command keeps them from deciding the calls that follow.
  ASSERT_EQ(focus_set_reply_match(dev, FOCUS_MATCH_COMMAND), FOCUS_OK);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
  focus_close(dev);
}

}  // namespace
}  // namespace focus::sim
