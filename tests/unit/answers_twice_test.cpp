// A device that answers every request twice, the repeat coming after the
// call has returned and before the next request: on the scripted line, so
// that when the repeat arrives is certain.
#include <gtest/gtest.h>

#include <tuple>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

SysInfo g_info;

struct TwiceCase {
  const char* name;
  std::function<std::int32_t(DeviceConnection*)> call;
  std::uint8_t command;
};

void PrintTo(const TwiceCase& c, std::ostream* out) {
  *out << c.name;
}

const TwiceCase kCalls[] = {
    {"laser_off", [](DeviceConnection* d) { return focus_laser_off(d); }, 0xA7},
    {"single_focus", [](DeviceConnection* d) { return focus_single_focus_timeout(d, 2000); }, 0xA1},
    {"read_sys_info", [](DeviceConnection* d) { return focus_read_sys_info(d, &g_info); }, 0xF5},
};

// Request `index`'s answer: even ones succeed, odd ones are refused or fail;
// the system information carries the index.
Bytes answer_to(std::uint8_t command, int index) {
  const std::uint8_t status = index % 2 == 0 ? 1 : 0;
  switch (command) {
    case 0xA1: return concat({ack(1, 0xA1), device_frame(0xA1, {protocol::kFocusResult, status, 0x09})});
    case 0xF5: return device_frame(0xF5, Bytes(15, static_cast<std::uint8_t>(index)));
    default: return ack(status, command);
  }
}

class AnswersTwiceLater : public ExchangeTest,
                          public ::testing::WithParamInterface<std::tuple<TwiceCase, bool>> {};

TEST_P(AnswersTwiceLater, TheRepeatNeverSatisfiesTheNextRequest) {
  const TwiceCase& c = std::get<0>(GetParam());
  ASSERT_EQ(focus_set_wait_mode(dev, std::get<1>(GetParam()) ? FOCUS_WAIT_PROMPT : FOCUS_WAIT_PACED),
            FOCUS_OK);
  int index = 0;
  line.on_write([&](ScriptedLine& l, const Bytes&) {
    const Bytes answer = answer_to(c.command, index);
    l.arrive_in(10, answer);
    l.arrive_in(130, answer);  // after the call has taken the first
  });
  for (; index < 6; ++index) {
    const std::int32_t status = c.call(dev);
    if (c.command == 0xF5) {
      EXPECT_EQ(status, FOCUS_OK);
      EXPECT_EQ(g_info.info1, index) << "request " << index;
    } else {
      EXPECT_EQ(status, index % 2 == 0 ? FOCUS_OK : FOCUS_ERR_DEVICE) << "request " << index;
    }
    line.advance(170);  // the host idles while the repeat arrives
    EXPECT_EQ(line.pending_bytes(), answer_to(c.command, index).size()) << "the repeat waits in the driver";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, AnswersTwiceLater,
                         ::testing::Combine(::testing::ValuesIn(kCalls), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_prompt" : "_paced");
                         });

}  // namespace
}  // namespace focus::testing
