// The single focus on the scripted line: every deciding frame, the
// deadline, and frames however they were cut into reads.
#include <gtest/gtest.h>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

// Builds a focus-result frame carrying a status and a device code. The default command byte 0xA1
// is the one the single focus request writes.
Bytes completion(std::uint8_t status, std::uint8_t code = 0, std::uint8_t command = 0xA1) {
  return device_frame(command, {protocol::kFocusResult, status, code});
}
// An acknowledgement with status 0 for the single focus command. For this command only status 0
// refuses.
const Bytes kRefusal = ack(0, 0xA1);

class SingleFocus : public ExchangeTest {
 protected:
  std::uint64_t start = 0;
  // The start time is taken after the base setup, so elapsed-time checks measure only the call
  // under test.
  void SetUp() override {
    ExchangeTest::SetUp();
    start = line.now();
  }
};

// device_code is -1 where focus_last_failure records no device code.
struct DecisionCase {
  const char* name;
  Bytes reply;  // arrives 10 ms after the request
  std::int32_t status;
  const char* message;  // the error text afterwards
  const char* record;   // focus_single_focus_result's record, "kind status code value"; "" untouched
  std::int32_t device_code;
};

void PrintTo(const DecisionCase& c, std::ostream* out) {
  *out << c.name;
}

// The first completion or refusal decides the call, whatever its command byte, and accepting
// acknowledgements are passed over. Any completion status other than 1 is a failure, and its code
// appears in the message. Values are read low byte first: 0xEA, 0x03 gives 1002, and 0x34, 0x12
// gives 4660 with the trailing 0x77 ignored. A four-byte completion carries no value.
const DecisionCase kDecisions[] = {
    {"acknowledged_then_completed", concat({ack(1, 0xA1), completion(1)}), FOCUS_OK, "earlier", "2 1 0 0",
     -1},
    {"completed_without_acknowledgement", completion(1), FOCUS_OK, "earlier", "2 1 0 0", -1},
    {"completion_with_other_command_byte", completion(1, 0, 0x42), FOCUS_OK, "earlier", "2 1 0 0", -1},
    {"failed_with_code_7", concat({ack(1, 0xA1), completion(0, 7)}), FOCUS_ERR_DEVICE,
     "单次对焦失败，设备错误码:7", "2 0 7 0", 7},
    {"failed_with_code_255", completion(0, 255), FOCUS_ERR_DEVICE, "单次对焦失败，设备错误码:255",
     "2 0 255 0", 255},
    {"status_2_is_a_failure", completion(2, 0), FOCUS_ERR_DEVICE, "单次对焦失败，设备错误码:0", "2 2 0 0", 0},
    {"refused", kRefusal, FOCUS_ERR_DEVICE, "单次对焦被设备拒绝", "", -1},
    {"refusal_before_completion_wins", concat({kRefusal, completion(1)}), FOCUS_ERR_DEVICE,
     "单次对焦被设备拒绝", "", -1},
    {"completion_before_refusal_wins", concat({completion(1), kRefusal}), FOCUS_OK, "earlier", "2 1 0 0", -1},
    {"stray_bytes_and_false_header_before", concat({{0x00, 0x33, 0x5A, 0x02, 0xFF, 0x01}, completion(1)}),
     FOCUS_OK, "earlier", "2 1 0 0", -1},
    {"host_direction_and_bad_crc_frames_passed_over",
     concat({{0x5A, 0x01, 0x03, 0xA1, 0x02, 0x00, 0x09, 0x00, 0x00},
             [] {
               Bytes bad = completion(0, 9);
               // The flipped bit breaks this frame's check, so its failure code 9 is never seen,
               // and the later completion decides.
               bad[5] ^= 0x01;
               return bad;
             }(),
             completion(1)}),
     FOCUS_OK, "earlier", "2 1 0 0", -1},
    {"short_payload_passed_over", concat({device_frame(0xA1, {protocol::kFocusResult, 0x00}), completion(1)}),
     FOCUS_OK, "earlier", "2 1 0 0", -1},
    {"completion_with_a_value", device_frame(0xA1, {protocol::kFocusResult, 0x01, 0x00, 0xEA, 0x03}),
     FOCUS_OK, "earlier", "2 1 0 1002", -1},
    {"failed_completion_with_a_value",
     device_frame(0xA1, {protocol::kFocusResult, 0x00, 0x09, 0x34, 0x12, 0x77}), FOCUS_ERR_DEVICE,
     "单次对焦失败，设备错误码:9", "2 0 9 4660", 9},
    {"completion_of_four_payload_bytes_has_no_value",
     device_frame(0xA1, {protocol::kFocusResult, 0x01, 0x00, 0x2C}), FOCUS_OK, "earlier", "2 1 0 0", -1},
    {"acknowledgement_between_is_not_the_record", concat({ack(3, 0xA1), completion(1)}), FOCUS_OK, "earlier",
     "2 1 0 0", -1},
    {"only_an_acknowledgement", ack(1, 0xA1), FOCUS_ERR_TIMEOUT, "单次对焦等待超时", "", -1},
};

class SingleFocusDecision : public SingleFocus, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(SingleFocusDecision, EndsOnTheFirstDecidingFrame) {
  // The preset text survives success, so a completed focus does not clear an earlier message,
  // while failures and timeouts overwrite it.
  dev->error_text = "earlier";
  reply_to_each_request(GetParam().reply);
  EXPECT_EQ(focus_single_focus(dev), GetParam().status);
  EXPECT_EQ(error(), GetParam().message);
  EXPECT_EQ(hex(line.written()), "5A 01 01 A1 01 94 61");
  expect_timeouts_bracketed();
}

std::string record_text(const QueryResult& r) {
  return std::to_string(r.kind) + " " + std::to_string(r.status) + " " + std::to_string(r.code) + " " +
         std::to_string(r.value);
}

// The variant that hands the completion back ends exactly as the others do
// and fills the record from the deciding completion alone.
TEST_P(SingleFocusDecision, TheResultVariantEndsTheSameAndHandsBackTheCompletion) {
  dev->error_text = "earlier";
  reply_to_each_request(GetParam().reply);
  // The record starts as the fill pattern. Cases with no record text expect it unchanged, printed
  // in decimal as 238 for 0xEE and 61166 for 0xEEEE.
  QueryResult result{0xEE, 0xEE, 0xEE, 0xEEEE};
  EXPECT_EQ(focus_single_focus_result(dev, 5000, &result), GetParam().status);
  EXPECT_EQ(error(), GetParam().message);
  EXPECT_EQ(hex(line.written()), "5A 01 01 A1 01 94 61");
  expect_timeouts_bracketed();
  const std::string expected = *GetParam().record != '\0' ? GetParam().record : "238 238 238 61166";
  EXPECT_EQ(record_text(result), expected);

  // A failure record is kept even on success, with status FOCUS_OK, device code -1 and command
  // 0xA1.
  FocusFailure failure{};
  ASSERT_EQ(focus_last_failure(dev, &failure), FOCUS_OK);
  EXPECT_EQ(failure.status, GetParam().status);
  EXPECT_EQ(failure.device_code, GetParam().device_code);
  EXPECT_EQ(failure.command, 0xA1u);
}

TEST_P(SingleFocusDecision, TheOtherVariantsRecordTheSameFailure) {
  reply_to_each_request(GetParam().reply);
  // The status is ignored here; only the failure record left by the plain variant is checked.
  focus_single_focus(dev);
  FocusFailure failure{};
  ASSERT_EQ(focus_last_failure(dev, &failure), FOCUS_OK);
  EXPECT_EQ(failure.status, GetParam().status);
  EXPECT_EQ(failure.device_code, GetParam().device_code);
  EXPECT_EQ(failure.command, 0xA1u);
}

INSTANTIATE_TEST_SUITE_P(Frames, SingleFocusDecision, ::testing::ValuesIn(kDecisions),
                         [](const auto& info) { return std::string(info.param.name); });

// Acknowledgements with every status from 1 to 255 are passed over without ending the call. Only
// the completion at 2000 ms ends it, exactly then.
TEST_F(SingleFocus, PassesEveryAcceptingAcknowledgementOver) {
  Bytes acks;
  for (int status = 1; status <= 255; ++status) {
    acks = concat({acks, ack(static_cast<std::uint8_t>(status), 0xA1)});
  }
  line.on_write([&](ScriptedLine& l, const Bytes&) {
    l.arrive_in(10, acks);
    l.arrive_in(2000, completion(1));
  });
  EXPECT_EQ(focus_single_focus(dev), FOCUS_OK);
  EXPECT_EQ(line.now() - start, 2000u);
}

// With a 45 ms arrival and 20 ms sleeps, the reads come at 20, 40 and 60 ms, and the third read
// decides. The extra tick before the first pass reads the clock once before any pass starts.
TEST_F(SingleFocus, PacesItsPassesAndReadsAtMost256Bytes) {
  line.on_write([](ScriptedLine& l, const Bytes&) { l.arrive_in(45, completion(1)); });
  EXPECT_EQ(focus_single_focus(dev), FOCUS_OK);
  EXPECT_EQ(exchange_kinds(),
            (std::vector<Call::Kind>{Call::purge, Call::write, Call::get_timeouts, Call::set_timeouts,
                                     Call::tick, Call::tick, Call::sleep, Call::read, Call::tick, Call::sleep,
                                     Call::read, Call::tick, Call::sleep, Call::read, Call::set_timeouts}));
  for (const Call& read : line.calls_of(Call::read)) EXPECT_EQ(read.size, 256u);
  for (const Call& sleep : line.calls_of(Call::sleep)) EXPECT_EQ(sleep.size, 20u);
}

// Parts arrive at 10, 30 and 50 ms. The reads at 20, 40 and 60 ms each take one part, and the
// frame is whole only after the third.
TEST_F(SingleFocus, ACompletionSplitOverThreeReadsDecidesWithItsLastByte) {
  const Bytes done = completion(1);
  line.on_write([&](ScriptedLine& l, const Bytes&) {
    l.arrive_in(10, Bytes(done.begin(), done.begin() + 2));
    l.arrive_in(30, Bytes(done.begin() + 2, done.begin() + 6));
    l.arrive_in(50, Bytes(done.begin() + 6, done.end()));
  });
  EXPECT_EQ(focus_single_focus(dev), FOCUS_OK);
  EXPECT_EQ(line.count_of(Call::read), 3u);
}

TEST_F(SingleFocus, OnlyAnAcknowledgementTimesOutAtTheDefaultLimit) {
  reply_to_each_request(ack(1, 0xA1));
  EXPECT_EQ(focus_single_focus(dev), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.now() - start, kDefaultSingleFocusLimitMs);
  // One read per sleep interval fills the default limit exactly.
  EXPECT_EQ(line.count_of(Call::read), kDefaultSingleFocusLimitMs / single_focus_pacing(0).sleep_ms);
  EXPECT_EQ(error(), "单次对焦等待超时");
}

TEST_F(SingleFocus, ADecidingFrameReadInThePassTheDeadlinePassesStillDecides) {
  // The completion arrives at 99 ms with a 90 ms limit. The pass that starts at 80 ms reads it at
  // 100 ms and still decides, because the deadline is checked before a pass, not after its read.
  line.on_write([](ScriptedLine& l, const Bytes&) { l.arrive_in(99, completion(1)); });
  EXPECT_EQ(focus_single_focus_timeout(dev, 90), FOCUS_OK) << "the pass began at 80 ms, before the deadline";
}

TEST_F(SingleFocus, ALimitOfOneMillisecondCanEndBeforeAnyRead) {
  // Each clock reading advances the line by 1 ms, so with a 1 ms limit the deadline has passed
  // before the first read is made.
  line.tick_step(1);
  reply_to_each_request(completion(1), 0);
  EXPECT_EQ(focus_single_focus_timeout(dev, 1), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.count_of(Call::read), 0u);
  expect_timeouts_bracketed();
}

TEST_F(SingleFocus, NoLimitWaitsPastAnyDeadlineAndNeverReadsTheClock) {
  // After the first pass the clock jumps on by more than the 32-bit range.
  line.on_sleep([](ScriptedLine& l) {
    // The jump of 2^33 ms during the first sleep would overflow a 32-bit count. A limit of 0 never
    // reads the clock, so the jump cannot end the wait.
    if (l.count_of(Call::sleep) == 1) l.advance(std::uint64_t{1} << 33);
  });
  line.on_write(
      [](ScriptedLine& l, const Bytes&) { l.arrive_in((std::uint64_t{1} << 33) + 100, completion(1)); });
  EXPECT_EQ(focus_single_focus_timeout(dev, 0), FOCUS_OK);
  EXPECT_EQ(line.count_of(Call::tick), 0u);
}

TEST_F(SingleFocus, TheLargestLimitIsALimitNotNone) {
  line.on_sleep([](ScriptedLine& l) {
    // 4294967295 is the largest 32-bit limit and is still enforced. After the clock jumps by that
    // amount during the first sleep, the pass's single read finds only the acknowledgement, and
    // the call times out.
    if (l.count_of(Call::sleep) == 1) l.advance(4294967295u);
  });
  reply_to_each_request(ack(1, 0xA1));
  EXPECT_EQ(focus_single_focus_timeout(dev, 4294967295u), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.count_of(Call::read), 1u);
}

TEST_F(SingleFocus, FailingReadsEndAtTheDeadline) {
  // Failing reads keep the call polling until the 100 ms deadline, which it reaches exactly.
  reply_to_each_request(completion(1));
  line.fail_reads(true);
  EXPECT_EQ(focus_single_focus_timeout(dev, 100), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.now() - start, 100u);
  expect_timeouts_bracketed();
}

TEST_F(SingleFocus, AWriteThatFailsIsReportedWithoutWaiting) {
  // Six bytes of the seven-byte request count as a failed write.
  line.limit_writes(6);
  EXPECT_EQ(focus_single_focus(dev), FOCUS_ERR_WRITE);
  EXPECT_EQ(error(), "串口写入失败");
  EXPECT_EQ(exchange_kinds(), (std::vector<Call::Kind>{Call::purge, Call::write}));
}

TEST_F(SingleFocus, TheResultVariantKeepsTheLimitAndPacing) {
  line.on_write([](ScriptedLine& l, const Bytes&) { l.arrive_in(45, completion(1)); });
  QueryResult result{};
  EXPECT_EQ(focus_single_focus_result(dev, 5000, &result), FOCUS_OK);
  const auto paced = exchange_kinds();
  // opened_calls moves to the present call count, so the second comparison looks only at the plain
  // call's sequence.
  opened_calls = line.calls().size();
  ASSERT_EQ(focus_single_focus(dev), FOCUS_OK);
  EXPECT_EQ(exchange_kinds(), paced);

  // With only an acceptance arriving, the 300 ms limit times out exactly. The record keeps its 9 9
  // 9 9 and the timeout text is stored.
  reply_to_each_request(ack(1, 0xA1));
  start = line.now();
  result = QueryResult{9, 9, 9, 9};
  EXPECT_EQ(focus_single_focus_result(dev, 300, &result), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.now() - start, 300u);
  EXPECT_EQ(record_text(result), "9 9 9 9");
  EXPECT_EQ(error(), "单次对焦等待超时");
}

TEST_F(SingleFocus, TheResultVariantWithoutALimitWaitsForTheCompletion) {
  line.on_write([](ScriptedLine& l, const Bytes&) {
    // A limit of 0 waits the full 100000 ms without reading the clock, then takes the value 7.
    l.arrive_in(100000, device_frame(0xA1, {protocol::kFocusResult, 1, 0, 7, 0}));
  });
  QueryResult result{};
  EXPECT_EQ(focus_single_focus_result(dev, 0, &result), FOCUS_OK);
  EXPECT_EQ(int{result.value}, 7);
  EXPECT_EQ(line.count_of(Call::tick), 0u);
}

TEST_F(SingleFocus, TheResultVariantReportsAFailedWriteAndLeavesTheRecord) {
  line.limit_writes(6);
  // A failed write leaves the record alone and never starts waiting.
  QueryResult result{9, 9, 9, 9};
  EXPECT_EQ(focus_single_focus_result(dev, 5000, &result), FOCUS_ERR_WRITE);
  EXPECT_EQ(record_text(result), "9 9 9 9");
  EXPECT_EQ(exchange_kinds(), (std::vector<Call::Kind>{Call::purge, Call::write}));
}

TEST_F(SingleFocus, TheResultVariantConsumesTheCompletionOnly) {
  // The completion's value 0x10, 0x27 gives 0x2710 = 10000. The range frame behind it stays held
  // until the next query returns it.
  reply_to_each_request(concat({device_frame(0xA1, {protocol::kFocusResult, 1, 0, 0x10, 0x27}),
                                device_frame(0xA1, {protocol::kRangeResult, 1, 0, 5, 0})}));
  QueryResult result{};
  ASSERT_EQ(focus_single_focus_result(dev, 5000, &result), FOCUS_OK);
  EXPECT_EQ(int{result.value}, 10000);
  ASSERT_EQ(focus_query_result(dev, &result), FOCUS_OK);
  EXPECT_EQ(record_text(result), "3 1 0 5") << "the frame behind the completion stays for the next query";
}

TEST_F(SingleFocus, FramesBehindTheCompletionStayForTheNextQuery) {
  // The plain variant also consumes only its completion. The second focus-result frame, with value
  // 10000, is left for the query.
  reply_to_each_request(
      concat({completion(1), device_frame(0xA1, {protocol::kFocusResult, 0x01, 0x00, 0x10, 0x27})}));
  ASSERT_EQ(focus_single_focus(dev), FOCUS_OK);
  QueryResult result{};
  ASSERT_EQ(focus_query_result(dev, &result), FOCUS_OK);
  EXPECT_EQ(+result.value, 10000);
}

}  // namespace
}  // namespace focus::testing
