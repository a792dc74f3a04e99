// Reply matching on the scripted line: by default a frame of the right kind
// decides a call whatever its command byte; with command matching only the
// frame that carries the request's command byte does, in either wait mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

// What a call ended with: the status name, then the message or the
// system information's first byte where those tell the frames apart.
using Outcome = std::function<std::string(DeviceConnection*)>;

// Joins the status name and the current error text with a space. An empty text leaves a trailing
// space, which is why expected strings such as "FOCUS_OK " end in one.
std::string with_message(DeviceConnection* dev, std::int32_t status) {
  return std::string(focus_status_name(status)) + " " + focus_get_error(dev);
}

// by_any is the outcome expected under default matching, and by_command the outcome expected when
// only the request's command byte counts.
struct MatchCase {
  const char* name;
  Outcome call;
  Bytes foreign;  // the right kind with another command byte, 10 ms after the request
  Bytes own;      // the request's own answer, 60 ms after the request
  std::string by_any;
  std::string by_command;
};

void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << c.name;
}

// In every case the foreign frame and the call's own answer lead to opposite outcomes, so the
// result shows which one decided. For acknowledgement, the foreign ack(0, 0xA9) refuses and gives
// FOCUS_ERR_DEVICE, while the own ack(1, 0xA7) accepts and gives FOCUS_OK.
const MatchCase kCases[] = {
    {"acknowledgement", [](DeviceConnection* d) { return with_message(d, focus_laser_off(d)); }, ack(0, 0xA9),
     ack(1, 0xA7), "FOCUS_ERR_DEVICE ", "FOCUS_OK "},
    {"refusal", [](DeviceConnection* d) { return with_message(d, focus_laser_power(d, 5)); }, ack(1, 0xA7),
     ack(0, 0xA8), "FOCUS_OK ", "FOCUS_ERR_DEVICE "},
    {"completion", [](DeviceConnection* d) { return with_message(d, focus_single_focus(d)); },
     device_frame(0xA2, {protocol::kFocusResult, 0x01, 0x00, 0x10, 0x00}),
     device_frame(0xA1, {protocol::kFocusResult, 0x00, 0x07}), "FOCUS_OK ",
     "FOCUS_ERR_DEVICE 单次对焦失败，设备错误码:7"},
    {"single_focus_refusal", [](DeviceConnection* d) { return with_message(d, focus_single_focus(d)); },
     ack(0, 0xA7), device_frame(0xA1, {protocol::kFocusResult, 0x01, 0x00}),
     "FOCUS_ERR_DEVICE 单次对焦被设备拒绝", "FOCUS_OK "},
    {"single_focus_refusal_after_foreign_completion",
     [](DeviceConnection* d) { return with_message(d, focus_single_focus(d)); },
     device_frame(0xA2, {protocol::kFocusResult, 0x01, 0x00}), ack(0, 0xA1), "FOCUS_OK ",
     "FOCUS_ERR_DEVICE 单次对焦被设备拒绝"},
    {"system_information",
     [](DeviceConnection* d) {
       // Zero-filled so that a failed read prints 00 rather than an indeterminate byte.
       SysInfo info{};
       const std::int32_t status = focus_read_sys_info(d, &info);
       char first[8];
       std::snprintf(first, sizeof first, "%02X", info.info1);
       return std::string(focus_status_name(status)) + " " + first;
     },
     device_frame(0xA2, Bytes(15, 0x11)), device_frame(0xF5, Bytes(15, 0x22)), "FOCUS_OK 11", "FOCUS_OK 22"},
};

class ReplyMatch : public ExchangeTest, public ::testing::WithParamInterface<std::tuple<MatchCase, bool>> {
 protected:
  const MatchCase& the_case() const { return std::get<0>(GetParam()); }
  // The bool parameter maps true to 1 and false to 0, which is FOCUS_WAIT_PACED.
  void use_mode() { ASSERT_EQ(focus_set_wait_mode(dev, std::get<1>(GetParam()) ? 1u : 0u), FOCUS_OK); }
  void answer_foreign_then_own() {
    // Both frames are scheduled from each request's write. The foreign frame at 10 ms is always
    // first in line, ahead of the own answer at 60 ms.
    line.on_write([this](ScriptedLine& l, const Bytes&) {
      l.arrive_in(10, the_case().foreign);
      l.arrive_in(60, the_case().own);
    });
  }
};

TEST_P(ReplyMatch, ByDefaultTheFirstFrameOfTheRightKindDecides) {
  use_mode();
  answer_foreign_then_own();
  EXPECT_EQ(the_case().call(dev), the_case().by_any);
}

TEST_P(ReplyMatch, WithCommandMatchingOnlyTheRequestsOwnCommandByteDecides) {
  use_mode();
  ASSERT_EQ(focus_set_reply_match(dev, FOCUS_MATCH_COMMAND), FOCUS_OK);
  answer_foreign_then_own();
  EXPECT_EQ(the_case().call(dev), the_case().by_command);
  // The own answer is consumed too, so nothing is left queued for the next call.
  EXPECT_EQ(line.pending_bytes(), 0u) << "the foreign frame is consumed, not left for the next call";
}

TEST_P(ReplyMatch, WithCommandMatchingForeignFramesAloneEndInTheSameTimeoutAsNoReply) {
  use_mode();
  // A reference run with no reply at all measures the plain timeout for this case and mode.
  const std::uint64_t quiet_start = line.now();
  the_case().call(dev);
  const std::uint64_t quiet_wait = line.now() - quiet_start;

  ASSERT_EQ(focus_set_reply_match(dev, FOCUS_MATCH_COMMAND), FOCUS_OK);
  line.on_write([this](ScriptedLine& l, const Bytes&) { l.arrive_in(10, the_case().foreign); });
  const std::uint64_t start = line.now();
  // Only the status prefix is checked, because the timeout message differs between exchanges.
  EXPECT_EQ(the_case().call(dev).rfind("FOCUS_ERR_TIMEOUT", 0), 0u);
  // Equality, not a bound: skipping the foreign frame at 10 ms must neither end the wait early nor
  // restart it.
  EXPECT_EQ(line.now() - start, quiet_wait) << "a passed-over frame neither ends nor stretches the wait";
}

INSTANTIATE_TEST_SUITE_P(Exchanges, ReplyMatch,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_prompt" : "_paced");
                         });

class ReplyMatchExport : public ExchangeTest {};

TEST_F(ReplyMatchExport, AcceptsTheTwoValuesAndRefusesTheRestWithoutTouchingThePort) {
  EXPECT_EQ(focus_set_reply_match(nullptr, FOCUS_MATCH_COMMAND), FOCUS_ERR_ARG);
  EXPECT_EQ(dev->reply_match, connection::ReplyMatch::any) << "a new connection matches any command byte";
  EXPECT_EQ(focus_set_reply_match(dev, FOCUS_MATCH_COMMAND), FOCUS_OK);
  // Each unknown value is refused and leaves the command mode set just before in place.
  for (const std::uint32_t unknown : {2u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(focus_set_reply_match(dev, unknown), FOCUS_ERR_ARG) << unknown;
    EXPECT_EQ(dev->reply_match, connection::ReplyMatch::command) << "an unknown value changes nothing";
  }
  EXPECT_EQ(focus_set_reply_match(dev, FOCUS_MATCH_ANY), FOCUS_OK);
  EXPECT_EQ(dev->reply_match, connection::ReplyMatch::any);
  // Setting the match mode makes no line exchange and sets no error text.
  EXPECT_TRUE(exchange_calls().empty());
  EXPECT_EQ(error(), "");
}

TEST_F(ReplyMatchExport, ResultCollectionTakesResultsWhateverTheirCommandByte) {
  ASSERT_EQ(focus_set_reply_match(dev, FOCUS_MATCH_COMMAND), FOCUS_OK);
  // Results are taken whatever their command byte. The value bytes 0x34 0x12 read back as 0x1234,
  // so the value is little-endian.
  line.arrive_at(line.now() + 10, device_frame(0x33, {protocol::kRangeResult, 0x01, 0x00, 0x34, 0x12}));
  QueryResult result{};
  EXPECT_EQ(focus_query_result(dev, &result), FOCUS_OK);
  EXPECT_EQ(result.kind, protocol::kRangeResult);
  EXPECT_EQ(int{result.value}, 0x1234);
}

}  // namespace
}  // namespace focus::testing
