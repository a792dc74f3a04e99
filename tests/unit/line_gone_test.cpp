// A line that goes while a call waits (a network peer that closed or reset
// the connection) ends that call at once with FOCUS_ERR_NOT_OPEN, whatever
// the call and the wait mode; later calls write nothing; focus_line_error()
// tells the code. On the scripted line's virtual clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

QueryResult g_result;
SysInfo g_info;

struct GoneCase {
  const char* name;
  std::function<std::int32_t(DeviceConnection*)> call;
  // The longest gap between two reads of its paced wait.
  std::uint32_t interval_ms;
  bool writes;
};

const GoneCase kCalls[] = {
    {"laser_on_255", [](DeviceConnection* d) { return focus_laser_on(d, 255); }, kAckPacing.sleep_ms, true},
    {"single_focus", [](DeviceConnection* d) { return focus_single_focus(d); }, 20, true},
    {"single_focus_unbounded", [](DeviceConnection* d) { return focus_single_focus_timeout(d, 0); }, 20,
     true},
    {"read_sys_info", [](DeviceConnection* d) { return focus_read_sys_info(d, &g_info); },
     kSysInfoPacing.sleep_ms, true},
    {"query_result", [](DeviceConnection* d) { return focus_query_result(d, &g_result); },
     kQueryPacing.sleep_ms, false},
};

struct GoneParam {
  GoneCase call;
  std::uint32_t mode;
};

std::vector<GoneParam> every_call_in_both_modes() {
  std::vector<GoneParam> params;
  for (const GoneCase& c : kCalls) {
    params.push_back({c, FOCUS_WAIT_PACED});
    params.push_back({c, FOCUS_WAIT_PROMPT});
  }
  return params;
}

void PrintTo(const GoneParam& p, std::ostream* out) {
  *out << p.call.name << (p.mode == FOCUS_WAIT_PROMPT ? " prompt" : " paced");
}

class LineGone : public ExchangeTest, public ::testing::WithParamInterface<GoneParam> {};

TEST_P(LineGone, EndsTheCallAtOnceAndEveryLaterCallWithoutWriting) {
  const GoneParam& p = GetParam();
  ASSERT_EQ(focus_set_wait_mode(dev, p.mode), FOCUS_OK);
  EXPECT_EQ(focus_line_error(dev), 0);
  // Long before any bound: 1.5 s is the shortest wait of these calls.
  const std::uint64_t gone_at = line.now() + 130;
  line.end_line_at(gone_at, ECONNRESET);

  EXPECT_EQ(p.call.call(dev), FOCUS_ERR_NOT_OPEN);
  EXPECT_EQ(error(), "串口未打开");
  EXPECT_EQ(focus_line_error(dev), ECONNRESET);
  // Prompt: the read that was waiting returns when the line goes; paced:
  // the next read of the schedule.
  const std::uint64_t latest = gone_at + (p.mode == FOCUS_WAIT_PROMPT ? 0 : p.call.interval_ms);
  EXPECT_LE(line.now(), latest);
  EXPECT_EQ(line.count_of(Call::write), p.call.writes ? 1u : 0u);
  EXPECT_EQ(line.timeouts(), kFoundTimeouts) << "set back on this way out too";

  const std::size_t writes = line.count_of(Call::write);
  const std::uint64_t then = line.now();
  for (const GoneCase& later : kCalls) {
    connection::set_error(*dev, "earlier");
    EXPECT_EQ(later.call(dev), FOCUS_ERR_NOT_OPEN) << later.name;
    EXPECT_EQ(error(), "串口未打开") << later.name;
  }
  EXPECT_EQ(line.count_of(Call::write), writes) << "nothing is written to a line that is gone";
  EXPECT_EQ(line.now(), then) << "no later call waits";
}

INSTANTIATE_TEST_SUITE_P(Calls, LineGone, ::testing::ValuesIn(every_call_in_both_modes()),
                         [](const auto& info) {
                           return std::string(info.param.call.name) +
                                  (info.param.mode == FOCUS_WAIT_PROMPT ? "_prompt" : "_paced");
                         });

// What arrived before the line went is judged first: a reply already in
// is the call's answer, not the loss of the line.
TEST_F(ExchangeTest, AReplyThatArrivedBeforeTheLineWentStillDecides) {
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    ScriptedLine fresh;
    DeviceConnection* d = connection::open_connection(fresh, "COM1");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(focus_set_wait_mode(d, mode), FOCUS_OK);
    fresh.on_write([](ScriptedLine& l, const Bytes&) {
      l.arrive_in(10, ack(1, 0xA7));
      l.end_line_at(l.now() + 11, EPIPE);
    });
    EXPECT_EQ(focus_laser_off(d), FOCUS_OK) << mode;
    fresh.on_write(nullptr);
    fresh.advance(20);
    EXPECT_EQ(focus_line_error(d), EPIPE);
    EXPECT_EQ(focus_laser_off(d), FOCUS_ERR_NOT_OPEN);
    connection::close_connection(d);
  }
}

// A write that fails because the line went reports the lost line, not a
// short write.
TEST_F(ExchangeTest, ALineThatGoesBeforeTheWriteIsNotOpenNotAShortWrite) {
  line.end_line_at(line.now(), ECONNRESET);
  EXPECT_EQ(focus_single_range(dev), FOCUS_ERR_NOT_OPEN);
  EXPECT_EQ(error(), "串口未打开");
  EXPECT_EQ(line.count_of(Call::write), 0u);
}

TEST(LineError, ANullHandleIsAnArgumentError) {
  EXPECT_EQ(focus_line_error(nullptr), FOCUS_ERR_ARG);
}

}  // namespace
}  // namespace focus::testing
