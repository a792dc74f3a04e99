// focus_cancel() ends the call in progress at the moment it comes, from
// whichever wait the call is in, in both wait modes; a cancel with no call
// in progress, or one that comes as the call ends, changes no other call.
// On the scripted line's virtual clock, the cancel played as another
// thread's at a given moment (act_at) or from the trace at a given step.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

QueryResult g_result;
SysInfo g_info;

const Bytes kFocusDone = device_frame(0xA7, {protocol::kFocusResult, 1, 0, 0x12, 0x34});
const Bytes kSysInfoReply = device_frame(0xA9, Bytes(15, 0x11));

struct CancelCase {
  const char* name;
  std::function<std::int32_t(DeviceConnection*)> call;
  // What the device sends after each request, at `reply_after` ms.
  Bytes reply;
  std::uint64_t reply_after;
  // When the cancel comes, in ms after the call began: inside the wait the
  // case names, long before its bound.
  std::uint64_t cancel_after;
  bool writes;
};

const CancelCase kCases[] = {
    {"ack_wait", [](DeviceConnection* d) { return focus_laser_on(d, 80); }, {}, 0, 700, true},
    {"single_focus_ack_wait",
     [](DeviceConnection* d) { return focus_single_focus_timeout(d, 0); },
     {},
     0,
     300,
     true},
    {"single_focus_unlimited", [](DeviceConnection* d) { return focus_single_focus_timeout(d, 0); }, ack(1),
     10, 4000, true},
    {"single_focus_default", [](DeviceConnection* d) { return focus_single_focus(d); }, ack(1), 10, 2500,
     true},
    {"query_result", [](DeviceConnection* d) { return focus_query_result(d, &g_result); }, {}, 0, 230, false},
    {"read_sys_info", [](DeviceConnection* d) { return focus_read_sys_info(d, &g_info); }, {}, 0, 1100, true},
};

struct CancelParam {
  CancelCase c;
  std::uint32_t mode;
};

std::vector<CancelParam> every_case_in_both_modes() {
  std::vector<CancelParam> params;
  for (const CancelCase& c : kCases) {
    params.push_back({c, FOCUS_WAIT_PACED});
    params.push_back({c, FOCUS_WAIT_PROMPT});
  }
  return params;
}

void PrintTo(const CancelParam& p, std::ostream* out) {
  *out << p.c.name << (p.mode == FOCUS_WAIT_PROMPT ? " prompt" : " paced");
}

class CancelDuringTheWait : public ExchangeTest, public ::testing::WithParamInterface<CancelParam> {};

// The call ends at the very moment of the cancel: a paced sleep or a
// prompt read is cut short, never waited out or polled in slices.
TEST_P(CancelDuringTheWait, EndsTheCallAtTheMomentOfTheCancelAndLeavesTheConnectionUsable) {
  const CancelParam& p = GetParam();
  ASSERT_EQ(focus_set_wait_mode(dev, p.mode), FOCUS_OK);
  if (!p.c.reply.empty()) reply_to_each_request(p.c.reply, p.c.reply_after);
  connection::set_error(*dev, "earlier");
  const std::uint64_t cancel_at = line.now() + p.c.cancel_after;
  line.act_at(cancel_at, [this] { EXPECT_EQ(focus_cancel(dev), FOCUS_OK); });

  EXPECT_EQ(p.c.call(dev), FOCUS_ERR_CANCELLED);
  EXPECT_EQ(line.now(), cancel_at) << "returned at the cancel, not later";
  EXPECT_EQ(line.wakes(), 1);
  EXPECT_EQ(line.count_of(Call::write), p.c.writes ? 1u : 0u);
  EXPECT_EQ(line.timeouts(), kFoundTimeouts) << "set back on this way out too";
  EXPECT_EQ(error(), "earlier") << "a cancelled call stores no message";
  FocusFailure failure{};
  ASSERT_EQ(focus_last_failure(dev, &failure), FOCUS_OK);
  EXPECT_EQ(failure.status, FOCUS_ERR_CANCELLED);
  if (p.mode == FOCUS_WAIT_PROMPT) {
    // One read was waiting, asked to wait past the cancel: no slices.
    const std::vector<Call> reads = line.calls_of(Call::read);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().returned_at, cancel_at);
    EXPECT_GT(reads.back().at + reads.back().timeouts.read_total_constant, cancel_at);
    EXPECT_LE(reads.size(), p.c.reply.empty() ? 1u : 2u);
  }

  // Usable afterwards: the next call waits and gets its answer as usual.
  reply_to_each_request(ack(1), 10);
  const std::uint64_t before = line.now();
  EXPECT_EQ(focus_laser_off(dev), FOCUS_OK);
  EXPECT_GE(line.now(), before + 10);
}

INSTANTIATE_TEST_SUITE_P(Calls, CancelDuringTheWait, ::testing::ValuesIn(every_case_in_both_modes()),
                         [](const auto& info) {
                           return std::string(info.param.c.name) +
                                  (info.param.mode == FOCUS_WAIT_PROMPT ? "_prompt" : "_paced");
                         });

// A trace callback runs inside the call: it plays the cancel at an exact
// step of it.
struct CancelOnEvent {
  DeviceConnection* dev;
  std::uint32_t event;
  int cancels = 0;
};

void cancel_on_event(void* user, std::uint32_t event, const std::uint8_t*, std::uint32_t, std::uint64_t) {
  auto* at = static_cast<CancelOnEvent*>(user);
  if (event == at->event && at->cancels == 0) {
    ++at->cancels;
    focus_cancel(at->dev);
  }
}

TEST_F(ExchangeTest, ACancelBeforeTheWriteSendsNothing) {
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    ASSERT_EQ(focus_set_wait_mode(dev, mode), FOCUS_OK);
    CancelOnEvent at{dev, FOCUS_TRACE_PURGE};
    ASSERT_EQ(focus_set_trace(dev, cancel_on_event, &at), FOCUS_OK);
    const std::size_t writes = line.count_of(Call::write);
    const std::uint64_t before = line.now();
    EXPECT_EQ(focus_single_focus(dev), FOCUS_ERR_CANCELLED) << mode;
    EXPECT_EQ(at.cancels, 1);
    EXPECT_EQ(line.count_of(Call::write), writes) << "the cancelled call wrote nothing";
    EXPECT_EQ(line.now(), before) << "nor waited";

    reply_to_each_request(ack(1), 10);
    EXPECT_EQ(focus_laser_off(dev), FOCUS_OK) << "the next call is not cancelled";
    EXPECT_EQ(line.count_of(Call::write), writes + 1);
    ASSERT_EQ(focus_set_trace(dev, nullptr, nullptr), FOCUS_OK);
    line.on_write(nullptr);
  }
}

// The answer is in the read that the cancel followed: the call returns its
// own result, and its record whole.
TEST_F(ExchangeTest, ACancelThatComesWithTheAnswerGivesTheWholeResult) {
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    ASSERT_EQ(focus_set_wait_mode(dev, mode), FOCUS_OK);
    reply_to_each_request(kSysInfoReply, 30);
    CancelOnEvent at{dev, FOCUS_TRACE_READ};
    ASSERT_EQ(focus_set_trace(dev, cancel_on_event, &at), FOCUS_OK);
    g_info = SysInfo{};
    EXPECT_EQ(focus_read_sys_info(dev, &g_info), FOCUS_OK) << mode;
    EXPECT_EQ(at.cancels, 1);
    EXPECT_EQ(+g_info.info11, 0x1111);  // a packed field: by value
    ASSERT_EQ(focus_set_trace(dev, nullptr, nullptr), FOCUS_OK);

    // That cancel reaches no later call: this one waits for its answer.
    reply_to_each_request(ack(1), 400);
    const std::uint64_t before = line.now();
    EXPECT_EQ(focus_laser_off(dev), FOCUS_OK) << mode;
    EXPECT_GE(line.now(), before + 400);
  }
}

TEST_F(ExchangeTest, ACancelWithNoCallInProgressDoesNothing) {
  EXPECT_EQ(focus_cancel(dev), FOCUS_OK);
  EXPECT_EQ(focus_cancel(dev), FOCUS_OK);
  EXPECT_EQ(line.wakes(), 0);
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    ASSERT_EQ(focus_set_wait_mode(dev, mode), FOCUS_OK);
    reply_to_each_request(ack(1), 300);
    const std::uint64_t before = line.now();
    EXPECT_EQ(focus_laser_off(dev), FOCUS_OK) << mode;
    EXPECT_GE(line.now(), before + 300);
  }
}

TEST(Cancel, ANullHandleIsAnArgumentError) {
  EXPECT_EQ(focus_cancel(nullptr), FOCUS_ERR_ARG);
}

}  // namespace
}  // namespace focus::testing
