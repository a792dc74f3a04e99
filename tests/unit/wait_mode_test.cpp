// The prompt wait mode and the reads that follow a full read, on the
// scripted line: when each exchange returns, under which timeouts it reads,
// and that its bound and its results are those of the paced mode.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

// Single-focus result frame. Status 1 with code 0 completes; status 0 fails, as completion(0, 7)
// does in single_focus_failed.
Bytes completion(std::uint8_t status = 1, std::uint8_t code = 0) {
  return device_frame(0xA1, {protocol::kFocusResult, status, code});
}
// Range result with the value low byte first: 300 gives 0x2C then 0x01.
Bytes range_result(std::uint16_t value) {
  return device_frame(0xAA, {protocol::kRangeResult, 0x01, 0x00, static_cast<std::uint8_t>(value & 0xFF),
                             static_cast<std::uint8_t>(value >> 8)});
}
Bytes info_frame() {
  return device_frame(0xF5, Bytes(15, 0x42));
}

// Win32 read timeouts whose interval and multiplier are both MAXDWORD and whose constant is
// nonzero make a read return as soon as any byte is held, or else after the constant in ms. The
// write timeouts must be zero.
bool is_prompt_record(const SerialTimeouts& t) {
  return t.read_interval == platform::kMaxDword && t.read_total_multiplier == platform::kMaxDword &&
         t.read_total_constant != 0 && t.write_total_multiplier == 0 && t.write_total_constant == 0;
}

class WaitModeExport : public ExchangeTest {};

// Checks null, a paced default, and that unknown values are refused without changing the mode. All
// of this must make no platform call and leave the error text empty.
TEST_F(WaitModeExport, AcceptsTheTwoModesAndRefusesTheRestWithoutTouchingThePort) {
  EXPECT_EQ(focus_set_wait_mode(nullptr, FOCUS_WAIT_PROMPT), FOCUS_ERR_ARG);
  EXPECT_EQ(dev->wait_mode, connection::WaitMode::paced) << "a new connection is paced";
  EXPECT_EQ(focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT), FOCUS_OK);
  EXPECT_EQ(dev->wait_mode, connection::WaitMode::prompt);
  for (const std::uint32_t unknown : {2u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(focus_set_wait_mode(dev, unknown), FOCUS_ERR_ARG) << unknown;
    EXPECT_EQ(dev->wait_mode, connection::WaitMode::prompt) << "an unknown mode changes nothing";
  }
  EXPECT_EQ(focus_set_wait_mode(dev, FOCUS_WAIT_PACED), FOCUS_OK);
  EXPECT_EQ(dev->wait_mode, connection::WaitMode::paced);
  EXPECT_TRUE(exchange_calls().empty());
  EXPECT_EQ(error(), "");
}

// One exchange in prompt mode: its call, its bound in ms from the request,
// and what it returns when the deciding frame is there in time.
struct PromptCase {
  const char* name;
  std::function<std::int32_t(DeviceConnection*)> call;
  Bytes reply;
  std::uint64_t bound_ms;
  std::int32_t decided;
  const char* timeout_message;  // the error text after -8
};

void PrintTo(const PromptCase& c, std::ostream* out) {
  *out << c.name;
}

QueryResult g_result;
SysInfo g_info;

// Acknowledgements, queries and system info are bounded by their paced timing via bound_of. A
// single focus uses the default limit, or the 300 ms it is given.
const PromptCase kPromptCases[] = {
    {"acknowledgement", [](DeviceConnection* d) { return focus_laser_off(d); }, ack(1), bound_of(kAckPacing),
     FOCUS_OK, ""},
    {"refusal", [](DeviceConnection* d) { return focus_laser_off(d); }, ack(0), bound_of(kAckPacing),
     FOCUS_ERR_DEVICE, ""},
    {"query_result", [](DeviceConnection* d) { return focus_query_result(d, &g_result); }, range_result(300),
     bound_of(kQueryPacing), FOCUS_OK, ""},
    {"sys_info", [](DeviceConnection* d) { return focus_read_sys_info(d, &g_info); }, info_frame(),
     bound_of(kSysInfoPacing), FOCUS_OK, ""},
    {"single_focus", [](DeviceConnection* d) { return focus_single_focus(d); }, completion(),
     kDefaultSingleFocusLimitMs, FOCUS_OK, "单次对焦等待超时"},
    {"single_focus_failed", [](DeviceConnection* d) { return focus_single_focus(d); }, completion(0, 7),
     kDefaultSingleFocusLimitMs, FOCUS_ERR_DEVICE, "单次对焦等待超时"},
    {"single_focus_timeout_300", [](DeviceConnection* d) { return focus_single_focus_timeout(d, 300); },
     completion(), 300, FOCUS_OK, "单次对焦等待超时"},
};

// Prompt mode is set before `start` is taken; setting it makes no port call, so the bound counts
// from the clock at the request.
class PromptExchange : public ExchangeTest, public ::testing::WithParamInterface<PromptCase> {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    ASSERT_EQ(focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT), FOCUS_OK);
    start = line.now();
  }
  // Every read waited under the prompt record, for no longer than the time
  // left to the bound; nothing slept.
  void expect_waiting_reads_within_the_bound() const {
    EXPECT_EQ(line.count_of(Call::sleep), 0u);
    const auto reads = line.calls_of(Call::read);
    ASSERT_FALSE(reads.empty());
    for (const Call& read : reads) {
      EXPECT_TRUE(is_prompt_record(read.timeouts)) << "read at +" << read.at - start;
      // A read must not be able to wait past the bound. With a 300 ms bound, a read at +40 may
      // wait at most 260 ms.
      EXPECT_LE(read.at + read.timeouts.read_total_constant, start + GetParam().bound_ms)
          << "read at +" << read.at - start << " may wait " << read.timeouts.read_total_constant << " ms";
    }
    // The last call puts back the timeouts the connection found.
    EXPECT_EQ(line.calls().back().kind, Call::set_timeouts);
    EXPECT_EQ(line.timeouts(), kFoundTimeouts);
  }
  std::uint64_t start = 0;
};

TEST_P(PromptExchange, ReturnsTheMomentTheDecidingFrameIsComplete) {
  const Bytes reply = GetParam().reply;
  // The frame comes in three pieces, 3, 40 and 41 ms after the request.
  line.arrive_at(start + 3, Bytes(reply.begin(), reply.begin() + 2));
  line.arrive_at(start + 40, Bytes(reply.begin() + 2, reply.end() - 1));
  line.arrive_at(start + 41, Bytes(reply.end() - 1, reply.end()));
  EXPECT_EQ(GetParam().call(dev), GetParam().decided);
  EXPECT_EQ(line.now() - start, 41u);
  EXPECT_EQ(line.count_of(Call::read), 3u);
  expect_waiting_reads_within_the_bound();
}

TEST_P(PromptExchange, TakesAFrameCompletedInTheLastMillisecond) {
  const Bytes reply = GetParam().reply;
  // The last byte arrives exactly at the bound, and the call must still take it.
  line.arrive_at(start + GetParam().bound_ms - 1, Bytes(reply.begin(), reply.end() - 1));
  line.arrive_at(start + GetParam().bound_ms, Bytes(reply.end() - 1, reply.end()));
  EXPECT_EQ(GetParam().call(dev), GetParam().decided);
  EXPECT_EQ(line.now() - start, GetParam().bound_ms);
  expect_waiting_reads_within_the_bound();
}

TEST_P(PromptExchange, TimesOutExactlyAtTheBound) {
  dev->error_text = "earlier";
  // One millisecond too late: the call must give up at the bound itself, not wait for this frame.
  line.arrive_at(start + GetParam().bound_ms + 1, GetParam().reply);
  EXPECT_EQ(GetParam().call(dev), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.now() - start, GetParam().bound_ms);
  // Only the single focus stores its own timeout text; the other calls keep the earlier text.
  EXPECT_EQ(error(), GetParam().timeout_message[0] != '\0' ? GetParam().timeout_message : "earlier");
  expect_waiting_reads_within_the_bound();
}

TEST_P(PromptExchange, SetsTheTimeoutsBackWhenMemoryRunsOut) {
  // Every read throws bad_alloc; the timeouts must still be restored on the way out.
  line.on_read([](ScriptedLine&) { throw std::bad_alloc(); });
  EXPECT_EQ(GetParam().call(dev), FOCUS_ERR_NO_MEMORY);
  EXPECT_EQ(line.timeouts(), kFoundTimeouts);
}

TEST_P(PromptExchange, WritesWhatThePacedModeWrites) {
  reply_to_each_request(GetParam().reply);
  GetParam().call(dev);
  const Bytes prompt_bytes = line.written();
  ScriptedLine paced_line;
  // A fresh connection is paced, so both modes must write the same bytes.
  DeviceConnection* paced = connection::open_connection(paced_line, "COM1");
  paced_line.on_write([&](ScriptedLine& l, const Bytes&) { l.arrive_in(10, GetParam().reply); });
  GetParam().call(paced);
  EXPECT_EQ(hex(prompt_bytes), hex(paced_line.written()));
  connection::close_connection(paced);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, PromptExchange, ::testing::ValuesIn(kPromptCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Prompt : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    ASSERT_EQ(focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT), FOCUS_OK);
    start = line.now();
  }
  std::uint64_t start = 0;
};

TEST_F(Prompt, AFrameAlreadyHeldDecidesWithoutARead) {
  // The acknowledgement and the range result arrive together. The single range takes the
  // acknowledgement and leaves the result held, so the query decides from it with no read and
  // leaves the timeouts as found.
  line.on_write([](ScriptedLine& l, const Bytes&) {
    l.arrive_in(1, concat({ack(1, 0xA9), range_result(7)}));
  });
  ASSERT_EQ(focus_single_range(dev), FOCUS_OK);
  const std::size_t reads = line.count_of(Call::read);
  QueryResult result{};
  ASSERT_EQ(focus_query_result(dev, &result), FOCUS_OK);
  EXPECT_EQ(+result.value, 7);
  EXPECT_EQ(line.count_of(Call::read), reads);
  EXPECT_EQ(line.timeouts(), kFoundTimeouts);
}

TEST_F(Prompt, SingleFocusWithoutALimitWaitsInLongReadsBackToBack) {
  const std::uint64_t two_hours = 2 * 3600 * 1000;
  // The completion comes two hours after the request. Limit 0 means no limit, so the wait is a run
  // of full-length reads, each under the 60000 ms record, with no sleep between them.
  reply_to_each_request(completion(), two_hours);
  EXPECT_EQ(focus_single_focus_timeout(dev, 0), FOCUS_OK);
  EXPECT_EQ(line.now() - start, two_hours);
  EXPECT_EQ(line.count_of(Call::sleep), 0u) << "a read that waited its time is no fault to pause after";
  const auto reads = line.calls_of(Call::read);
  EXPECT_EQ(reads.size(), two_hours / connection::kLongestPromptWait);
  for (const Call& read : reads) EXPECT_EQ(read.timeouts, connection::prompt_timeouts(60000));
}

TEST_F(Prompt, ALimitOfOneMillisecondCanEndBeforeAnyRead) {
  // With the clock stepping 1 ms, the 1 ms limit is spent before the first read, although the
  // completion is already there.
  line.tick_step(1);
  reply_to_each_request(completion(), 0);
  EXPECT_EQ(focus_single_focus_timeout(dev, 1), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.count_of(Call::read), 0u);
  EXPECT_EQ(line.timeouts(), kFoundTimeouts);
}

TEST_F(Prompt, FailingReadsWaitTheirTimeAndEndAtTheBound) {
  reply_to_each_request(ack(1));
  // A failing read still waits its whole time, so one read spans the entire bound.
  line.fail_reads(true);
  EXPECT_EQ(focus_laser_off(dev), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.now() - start, bound_of(kAckPacing));
  EXPECT_EQ(line.count_of(Call::read), 1u) << "one read that waited the whole bound";
}

// A line whose reads come back at once with nothing must not turn the wait
// into a spin: some drivers fail every read on an adapter that was pulled
// out, and Wine's ReadFile succeeds with 0 bytes on a line that hung up.
struct DeadLine {
  const char* name;
  void (*set)(ScriptedLine&, bool);
};

void PrintTo(const DeadLine& d, std::ostream* out) {
  *out << d.name;
}

class PromptOnADeadLine : public Prompt, public ::testing::WithParamInterface<DeadLine> {
 protected:
  void dead(bool on) { GetParam().set(line, on); }
};

INSTANTIATE_TEST_SUITE_P(
    Faults, PromptOnADeadLine,
    ::testing::Values(
        DeadLine{"reads_fail_at_once", [](ScriptedLine& l, bool on) { l.fail_reads_at_once(on); }},
        DeadLine{"reads_empty_at_once", [](ScriptedLine& l, bool on) { l.empty_reads_at_once(on); }}),
    [](const ::testing::TestParamInfo<DeadLine>& info) { return std::string(info.param.name); });

// Between two reads the thread sleeps the rest of an interval, and the call
// still ends at its bound.
TEST_P(PromptOnADeadLine, ReadsArePacedAndTheCallEndsAtTheBound) {
  dead(true);
  // A loop that spins would never see the clock move: past any sane number
  // of reads, move it to the bound so that the test ends and says so.
  std::size_t reads = 0;
  line.on_read([&reads, this](ScriptedLine& l) {
    // A spinning loop never moves the clock, so after ten times the expected number of reads the
    // clock jumps to the bound. The call then ends and the read-count check below fails.
    if (++reads == 10 * reads_of(kAckPacing)) l.advance(start + bound_of(kAckPacing) - l.now());
  });
  EXPECT_EQ(focus_laser_off(dev), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.now() - start, bound_of(kAckPacing));
  EXPECT_EQ(line.count_of(Call::read), reads_of(kAckPacing));
  const std::vector<Call::Kind> kinds = exchange_kinds();
  // A sleep must separate every two reads.
  for (std::size_t i = 1; i < kinds.size(); ++i) {
    EXPECT_FALSE(kinds[i] == Call::read && kinds[i - 1] == Call::read) << "two reads in a row at call " << i;
  }
  EXPECT_EQ(line.timeouts(), kFoundTimeouts);
}

// A single focus with a limit of its own: the reads stay within one per
// interval (and one more) however long the limit.
TEST_P(PromptOnADeadLine, ASingleFocusWithALimitReadsAtMostOncePerInterval) {
  dead(true);
  const std::uint32_t limit_ms = 10000;
  std::size_t reads = 0;
  // The guard jumps the clock to the limit after 100000 reads, so a spin ends instead of hanging
  // the test.
  line.on_read([&reads, this](ScriptedLine& l) {
    if (++reads == 100000) l.advance(start + limit_ms - l.now());
  });
  EXPECT_EQ(focus_single_focus_timeout(dev, limit_ms), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.now() - start, limit_ms);
  // With a 10000 ms limit, the reads may number at most the limit divided by the pacing sleep,
  // plus 2.
  EXPECT_LE(line.count_of(Call::read), limit_ms / single_focus_pacing(limit_ms).sleep_ms + 2);
}

TEST_P(PromptOnADeadLine, ASingleFocusWithoutALimitSleepsBetweenReadsUntilTheLineComesBack) {
  dead(true);
  std::size_t reads = 0;
  line.on_read([&reads, this](ScriptedLine& l) {
    // On the 100th read the line comes back with the completion, so 99 sleeps lie between the 100
    // reads and their time is all that passes.
    if (++reads == 100) {
      dead(false);
      l.arrive_in(0, completion());
    }
  });
  EXPECT_EQ(focus_single_focus_timeout(dev, 0), FOCUS_OK);
  EXPECT_EQ(line.count_of(Call::sleep), 99u);
  EXPECT_EQ(line.now() - start, 99u * single_focus_pacing(0).sleep_ms);
}

// An empty read that waited its whole time is no fault: the next read
// follows at once.
TEST_F(Prompt, AnEmptyReadThatWaitedItsTimeIsFollowedByTheNextAtOnce) {
  std::size_t reads = 0;
  line.on_read([&reads](ScriptedLine& l) {
    // Reads 1 and 2 each wait the longest prompt wait and return empty; read 3 finds the
    // completion. The call takes twice that wait, with no sleep.
    if (++reads == 3) l.arrive_in(0, completion());
  });
  EXPECT_EQ(focus_single_focus_timeout(dev, 0), FOCUS_OK);
  EXPECT_EQ(line.count_of(Call::sleep), 0u);
  EXPECT_EQ(line.now() - start, 2u * connection::kLongestPromptWait);
}

TEST_F(Prompt, FramesThatDoNotDecideAreReadAsTheyComeAndTheWaitGoesOn) {
  line.on_write([](ScriptedLine& l, const Bytes&) {
    // The acknowledgement at +5 does not decide. The second read waits only the default limit less
    // 5 ms, and the completion at +250 ends the call.
    l.arrive_in(5, ack(1, 0xA1));
    l.arrive_in(250, completion());
  });
  EXPECT_EQ(focus_single_focus(dev), FOCUS_OK);
  EXPECT_EQ(line.now() - start, 250u);
  const auto reads = line.calls_of(Call::read);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].returned_at - start, 5u);
  EXPECT_EQ(reads[1].timeouts, connection::prompt_timeouts(kDefaultSingleFocusLimitMs - 5))
      << "the wait shrinks to the time left";
}

// ---- Reading again at once after a full read (both modes) ----------------

class Draining : public ExchangeTest {
 protected:
  // Acknowledgements, which no query takes, filling `bytes` bytes.
  static Bytes acks_filling(std::size_t bytes) {
    // Whole 9-byte acknowledgements, then zero padding: 512 bytes give 56 acknowledgements (504
    // bytes) and 8 zero bytes.
    Bytes all;
    while (all.size() + 9 <= bytes) all = concat({all, ack(1, 0x10)});
    all.resize(bytes, 0x00);  // stray bytes make up the rest
    return all;
  }
};

TEST_F(Draining, AFullReadIsFollowedByTheNextWithoutTheSleep) {
  const std::uint64_t start = line.now();
  // The first read comes back full at 512 bytes, so the second read follows without a sleep. The
  // 100 ms that pass are those of the one sleep before the first read.
  line.arrive_at(start + 10, concat({acks_filling(512), range_result(1)}));
  QueryResult result{};
  EXPECT_EQ(focus_query_result(dev, &result), FOCUS_OK);
  EXPECT_EQ(+result.value, 1);
  EXPECT_EQ(exchange_kinds(),
            (std::vector<Call::Kind>{Call::get_timeouts, Call::set_timeouts, Call::tick, Call::sleep,
                                     Call::read, Call::tick, Call::read, Call::set_timeouts}));
  EXPECT_EQ(line.now() - start, 100u);
}

TEST_F(Draining, OnlyAFullReadSkipsTheSleep) {
  const std::uint64_t start = line.now();
  // 511 bytes is not a full read, so the call sleeps again before reading. The result at +150 is
  // read after the second sleep, at +200.
  line.arrive_at(start + 10, acks_filling(511));
  line.arrive_at(start + 150, range_result(1));
  QueryResult result{};
  EXPECT_EQ(focus_query_result(dev, &result), FOCUS_OK);
  EXPECT_EQ(line.count_of(Call::sleep), 2u);
  EXPECT_EQ(line.calls_of(Call::read)[0].bytes.size(), 511u);
  EXPECT_EQ(line.now() - start, 200u);
}

TEST_F(Draining, TheNextCallReadsAtOnceWhenTheLastReadWasFull) {
  Bytes burst;
  // 100 results in one burst, 1100 bytes read as 512, 512 and 76. Later calls find the last read
  // full and read without sleeping.
  for (std::uint16_t i = 0; i < 100; ++i) burst = concat({burst, range_result(i)});
  line.arrive_at(line.now(), burst);
  for (std::uint16_t i = 0; i < 100; ++i) {
    QueryResult result{};
    ASSERT_EQ(focus_query_result(dev, &result), FOCUS_OK) << i;
    ASSERT_EQ(+result.value, i);
  }
  EXPECT_EQ(line.count_of(Call::sleep), 1u) << "only the first call found the driver quiet";
  EXPECT_EQ(line.count_of(Call::read), 3u) << "512 + 512 + 76 bytes";
}

TEST_F(Draining, ARequestPurgesTheDriverSoItsWaitSleepsFirst) {
  // The first read is full, so the connection records that the driver may hold more after the
  // query takes its first result.
  line.arrive_at(line.now(), concat({acks_filling(500), range_result(1), range_result(2)}));
  QueryResult result{};
  ASSERT_EQ(focus_query_result(dev, &result), FOCUS_OK);
  ASSERT_TRUE(dev->driver_may_hold_more);
  reply_to_each_request(ack(1));
  const std::size_t before = line.calls().size();
  // The request's purge empties the driver, so this exchange sleeps before its read although the
  // flag was set.
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  const std::vector<Call> calls(line.calls().begin() + static_cast<std::ptrdiff_t>(before),
                                line.calls().end());
  EXPECT_EQ(kinds_of(calls),
            (std::vector<Call::Kind>{Call::purge, Call::write, Call::get_timeouts, Call::set_timeouts,
                                     Call::tick, Call::sleep, Call::read, Call::set_timeouts}));
}

TEST_F(Draining, SingleFocusDrainsWithinItsPassesAndKeepsItsDeadline) {
  const std::uint64_t start = line.now();
  line.on_write([](ScriptedLine& l, const Bytes&) {
    // 768 bytes of acknowledgements with the completion arrive at +5. Full reads are followed at
    // once: one sleep, four reads, done 20 ms after the request.
    l.arrive_in(5, concat({acks_filling(256 * 3), completion()}));
  });
  EXPECT_EQ(focus_single_focus(dev), FOCUS_OK);
  EXPECT_EQ(line.count_of(Call::sleep), 1u);
  EXPECT_EQ(line.count_of(Call::read), 4u);
  EXPECT_EQ(line.now() - start, 20u);
}

// A device streaming 1000 results a second into a driver that holds 4 KB,
// with the host calling focus_query_result in a loop for 10 s: in either
// mode every result arrives, in order, and the driver never overflows.
class StreamIntoAFullDriver : public ExchangeTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(StreamIntoAFullDriver, LosesNothing) {
  ASSERT_EQ(focus_set_wait_mode(dev, GetParam()), FOCUS_OK);
  // 10000 results, one a millisecond, into a 4096-byte driver. The loop runs until 600 ms after
  // the last arrives.
  line.limit_driver_buffer(4096);
  const std::uint64_t start = line.now();
  constexpr std::uint16_t kResults = 10000;
  for (std::uint16_t i = 0; i < kResults; ++i) line.arrive_at(start + 1 + i, range_result(i));
  std::uint16_t taken = 0;
  while (line.now() < start + kResults + 600) {
    QueryResult result{};
    // A call that finds no result fails and the loop tries again. The calls themselves move the
    // clock.
    if (focus_query_result(dev, &result) != FOCUS_OK) continue;
    ASSERT_EQ(+result.value, taken) << "in order, none skipped";
    ++taken;
  }
  EXPECT_EQ(taken, kResults);
  // No byte was dropped for want of room in the driver.
  EXPECT_EQ(line.lost_bytes(), 0u);
}

// Runs the stream test once per wait mode, named paced and prompt.
INSTANTIATE_TEST_SUITE_P(Modes, StreamIntoAFullDriver, ::testing::Values(FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT),
                         [](const auto& info) {
                           return info.param == FOCUS_WAIT_PACED ? "paced" : "prompt";
                         });

}  // namespace
}  // namespace focus::testing
