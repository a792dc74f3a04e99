// The paced reading schedule against the clock, on the scripted line: a
// line busy at line rate and a scheduler that wakes the thread late move
// neither a call's result nor the end of its wait, in either mode.
#include <gtest/gtest.h>

#include <tuple>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

QueryResult g_result;
SysInfo g_info;

// The one place the tests copy the waits out: what focus.h and the README
// promise users. Every other test takes them from the exchanges.
TEST(WaitPolicy, IsWhatTheHeaderPromises) {
  EXPECT_EQ(bound_of(kAckPacing), 1500u);
  EXPECT_EQ(kAckPacing.sleep_ms, 50u);
  EXPECT_EQ(bound_of(kQueryPacing), 500u);
  EXPECT_EQ(kQueryPacing.sleep_ms, 100u);
  EXPECT_EQ(bound_of(kSysInfoPacing), 2000u);
  EXPECT_EQ(kSysInfoPacing.sleep_ms, 100u);
  EXPECT_EQ(single_focus_pacing(0).sleep_ms, 20u);
  EXPECT_EQ(bound_of(single_focus_pacing(0)), 0u) << "0 waits without a limit";
  EXPECT_EQ(kDefaultSingleFocusLimitMs, 5000u);
}

// One exchange: its call, its bound in ms after the request, its reading
// interval, and the reply that decides it.
struct Schedule {
  const char* name;
  std::function<std::int32_t(DeviceConnection*)> call;
  std::uint64_t bound_ms;
  std::uint64_t interval_ms;
  Bytes reply;
};

void PrintTo(const Schedule& c, std::ostream* out) {
  *out << c.name;
}

const Schedule kSchedules[] = {
    {"acknowledgement", [](DeviceConnection* d) { return focus_laser_off(d); }, bound_of(kAckPacing),
     kAckPacing.sleep_ms, ack(1)},
    {"query_result", [](DeviceConnection* d) { return focus_query_result(d, &g_result); },
     bound_of(kQueryPacing), kQueryPacing.sleep_ms,
     device_frame(0xAA, {protocol::kRangeResult, 0x01, 0x00, 0x07, 0x00})},
    {"sys_info", [](DeviceConnection* d) { return focus_read_sys_info(d, &g_info); },
     bound_of(kSysInfoPacing), kSysInfoPacing.sleep_ms, device_frame(0xF5, Bytes(15, 0x42))},
    {"single_focus_limit", [](DeviceConnection* d) { return focus_single_focus_timeout(d, 1000); }, 1000,
     single_focus_pacing(1000).sleep_ms, device_frame(0xA1, {protocol::kFocusResult, 0x01, 0x00})},
};

// About 115200 baud: 12 bytes a millisecond.
constexpr std::size_t kLineRateBytesPerMs = 12;

class PacedSchedule : public ExchangeTest, public ::testing::WithParamInterface<std::tuple<Schedule, bool>> {
 protected:
  const Schedule& schedule() const { return std::get<0>(GetParam()); }
  bool prompt() const { return std::get<1>(GetParam()); }

  void SetUp() override {
    ExchangeTest::SetUp();
    ASSERT_EQ(focus_set_wait_mode(dev, prompt() ? FOCUS_WAIT_PROMPT : FOCUS_WAIT_PACED), FOCUS_OK);
    // Taking bytes off the driver takes time too.
    line.on_read([](ScriptedLine& l) { l.advance(1); });
  }
  // From `from_ms` on, stray bytes at line rate for `for_ms`, with `reply`
  // (if any) `reply_ms` after `from_ms`.
  static void noise_with_reply(ScriptedLine& l, std::uint64_t from_ms, std::uint64_t for_ms,
                               const Bytes& reply, std::uint64_t reply_ms) {
    for (std::uint64_t ms = 0; ms < for_ms; ++ms) {
      if (!reply.empty() && ms == reply_ms) l.arrive_at(from_ms + ms, reply);
      l.arrive_at(from_ms + ms, Bytes(kLineRateBytesPerMs, 0x00));
    }
  }
  // Starts the call with the line noisy (or not) and the reply (if any) at
  // `reply_ms`; the time it took.
  std::uint64_t run(bool noisy, const Bytes& reply, std::uint64_t reply_ms, std::int32_t& status) {
    const std::uint64_t for_ms = noisy ? schedule().bound_ms + 500 : 0;
    if (schedule().name == std::string("query_result")) {
      noise_with_reply(line, line.now(), for_ms, {}, 0);  // a query sends nothing
      if (!reply.empty()) line.arrive_at(line.now() + reply_ms, reply);
    } else {
      line.on_write([&, for_ms, reply_ms](ScriptedLine& l, const Bytes&) {
        noise_with_reply(l, l.now(), for_ms, {}, 0);
        if (!reply.empty()) l.arrive_at(l.now() + reply_ms, reply);
      });
    }
    const std::uint64_t start = line.now();
    status = schedule().call(dev);
    return line.now() - start;
  }
};

TEST_P(PacedSchedule, AReplyJustBeforeTheBoundDecidesOnALineBusyAtLineRate) {
  std::int32_t status = 0;
  run(true, schedule().reply, schedule().bound_ms - schedule().interval_ms / 2, status);
  EXPECT_EQ(status, FOCUS_OK);
}

TEST_P(PacedSchedule, ALineBusyAtLineRateEndsTheWaitAtItsBound) {
  std::int32_t status = 0;
  const std::uint64_t took = run(true, {}, 0, status);
  EXPECT_NE(status, FOCUS_OK);
  EXPECT_GE(took, schedule().bound_ms);
  EXPECT_LE(took, schedule().bound_ms + schedule().interval_ms);
}

TEST_P(PacedSchedule, LateWakeUpsDoNotAddUp) {
  // Every sleep returns 30 ms late, as on a loaded machine.
  line.on_sleep([](ScriptedLine& l) { l.advance(30); });
  std::int32_t status = 0;
  const std::uint64_t took = run(false, {}, 0, status);
  EXPECT_NE(status, FOCUS_OK);
  EXPECT_GE(took, schedule().bound_ms);
  EXPECT_LE(took, schedule().bound_ms + schedule().interval_ms + 30);

  status = 0;
  run(false, schedule().reply, schedule().bound_ms - 1, status);
  EXPECT_EQ(status, FOCUS_OK) << "a reply in time is taken, however late the thread woke";
}

TEST_P(PacedSchedule, ReadKComesNoEarlierThanKIntervalsAfterTheRequest) {
  line.on_sleep([](ScriptedLine& l) {
    if (l.count_of(Call::sleep) % 3 == 0) l.advance(7);  // now and then a little late
  });
  std::int32_t status = 0;
  const std::size_t first = line.calls().size();
  const std::uint64_t start = line.now();
  run(false, {}, 0, status);
  std::uint64_t k = 0;
  for (std::size_t i = first; i < line.calls().size(); ++i) {
    const Call& call = line.calls()[i];
    if (call.kind != Call::read || prompt()) continue;
    ++k;
    EXPECT_GE(call.at, start + std::min(k * schedule().interval_ms, schedule().bound_ms)) << "read " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Exchanges, PacedSchedule,
                         ::testing::Combine(::testing::ValuesIn(kSchedules), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_prompt" : "_paced");
                         });

}  // namespace
}  // namespace focus::testing
