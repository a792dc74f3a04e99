// Command matching against the simulator over a pseudo-terminal, in real
// time: the two ways an earlier exchange can decide a later call by default
// (a stream left running, a late refusal) no longer decide it.
#include <chrono>

#include "protocol/command_codes.h"
#include "simulated_device.h"

namespace focus::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using CommandMatching = SimulatedDevice;

TEST_F(CommandMatching, AResultStreamedAtLineRateIsNotTakenForTheSingleFocusCompletion) {
  SimOptions options;
  options.device.rate_hz = 1000;
  options.device.focus_ms = 2000;
  start(options);
  ASSERT_EQ(focus_set_reply_match(dev(), FOCUS_MATCH_COMMAND), FOCUS_OK);
  ASSERT_EQ(focus_continuous_focus(dev()), FOCUS_OK);
  QueryResult result{};
  ASSERT_EQ(focus_query_result(dev(), &result), FOCUS_OK) << "results are collected as before";
  EXPECT_EQ(result.kind, protocol::kFocusResult);

  // The stream ends when the device takes the next request, but what it sent
  // before is still on its way when the request is written.
  const auto start = Clock::now();
  EXPECT_EQ(focus_single_focus_timeout(dev(), 10000), FOCUS_OK) << focus_get_error(dev());
  EXPECT_GE(Clock::now() - start, milliseconds(options.device.focus_ms))
      << "only the run's own completion, which comes after the focus time, ends the call";
}

TEST_F(CommandMatching, ALateRefusalOfAnEarlierCommandDoesNotDecideTheNextOne) {
  SimOptions options;
  options.device.ack_delay_ms = 1600;
  options.device.refuse.set(0xA7);
  start(options);
  ASSERT_EQ(focus_set_reply_match(dev(), FOCUS_MATCH_COMMAND), FOCUS_OK);
  ASSERT_EQ(focus_laser_off(dev()), FOCUS_ERR_TIMEOUT) << "the refusal comes after the wait";
  // The refusal of laser-off arrives during this wait; laser-power's own
  // acknowledgement comes after it.
  EXPECT_EQ(focus_laser_power(dev(), 5), FOCUS_ERR_TIMEOUT);
}

}  // namespace
}  // namespace focus::sim
