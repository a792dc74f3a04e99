// The timeout records a backend hands its driver: the Windows spelling of
// the prompt read, the records it leaves alone, and the trace reporting the
// records the driver got.
#include <gtest/gtest.h>

#include <vector>

#include "exchange_fixture.h"
#include "platform/win32_timeouts.h"

namespace focus::testing {
namespace {

using platform::kMaxDword;
using platform::kPromptReadGap;
using platform::win32_driver_timeouts;

struct SpellingCase {
  const char* name;
  SerialTimeouts requested;
  SerialTimeouts driver;
};

void PrintTo(const SpellingCase& c, std::ostream* out) {
  *out << c.name;
}

const SpellingCase kSpellingCases[] = {
    // A prompt read: an interval timeout on a synchronous read, same bound.
    {"prompt_1500", connection::prompt_timeouts(1500), {kPromptReadGap, 0, 1500, 0, 0}},
    {"prompt_1", connection::prompt_timeouts(1), {kPromptReadGap, 0, 1, 0, 0}},
    {"prompt_longest",
     connection::prompt_timeouts(connection::kLongestPromptWait),
     {kPromptReadGap, 0, connection::kLongestPromptWait, 0, 0}},
    {"prompt_with_write_values", {kMaxDword, kMaxDword, 200, 10, 500}, {kPromptReadGap, 0, 200, 10, 500}},
    // The paced and standing profiles and records whose meaning Windows
    // documents otherwise go through as they are.
    {"polling", connection::kPollingTimeouts, connection::kPollingTimeouts},
    {"standing", connection::kStandingTimeouts, connection::kStandingTimeouts},
    {"no_constant", {kMaxDword, kMaxDword, 0, 0, 0}, {kMaxDword, kMaxDword, 0, 0, 0}},
    {"constant_maxdword", {kMaxDword, kMaxDword, kMaxDword, 0, 0}, {kMaxDword, kMaxDword, kMaxDword, 0, 0}},
    {"multiplier_only", {7, kMaxDword, 100, 0, 0}, {7, kMaxDword, 100, 0, 0}},
    {"found_by_an_exchange", kFoundTimeouts, kFoundTimeouts},
};

class Win32Spelling : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(Win32Spelling, GivesTheDriverARecordBothWindowsAndWineHonour) {
  EXPECT_EQ(win32_driver_timeouts(GetParam().requested), GetParam().driver);
}

INSTANTIATE_TEST_SUITE_P(Records, Win32Spelling, ::testing::ValuesIn(kSpellingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The gap must end a read well inside the goal for a prompt answer, and
// must not be 0 (no interval) or MAXDWORD (the value Wine misreads).
static_assert(kPromptReadGap > 0 && kPromptReadGap < 20, "a short, real interval");

// The backend the library runs on here: Windows spells the prompt record,
// every other backend passes records through.
TEST(SystemBackend, SpellsThePromptRecordAsItsDriverNeedsIt) {
  const platform::SerialPlatform& backend = platform::system_platform();
  for (const SpellingCase& c : kSpellingCases) {
#ifdef _WIN32
    EXPECT_EQ(backend.driver_timeouts(c.requested), c.driver) << c.name;
#else
    EXPECT_EQ(backend.driver_timeouts(c.requested), c.requested) << c.name;
#endif
  }
}

std::vector<SerialTimeouts> g_traced;

void FOCUS_CALL keep_timeouts(void*, std::uint32_t event, const std::uint8_t* bytes, std::uint32_t count,
                              std::uint64_t) {
  if (event != FOCUS_TRACE_TIMEOUTS || count != 20) return;
  std::uint32_t v[5];
  for (int f = 0; f < 5; ++f) {
    v[f] = 0;
    for (int i = 0; i < 4; ++i) v[f] |= std::uint32_t{bytes[4 * f + i]} << (8 * i);
  }
  g_traced.push_back({v[0], v[1], v[2], v[3], v[4]});
}

// On a line that spells records the Windows way, the trace shows what the
// driver got, while the wait itself is the library's.
class SpelledTrace : public ExchangeTest {
 protected:
  void SetUp() override {
    line.spell_timeouts_with(win32_driver_timeouts);
    ExchangeTest::SetUp();
    g_traced.clear();
    ASSERT_EQ(focus_set_trace(dev, &keep_timeouts, nullptr), FOCUS_OK);
  }
  // The records the library asked for since the connection was opened.
  std::vector<SerialTimeouts> requested() const {
    std::vector<SerialTimeouts> out;
    for (const Call& call : exchange_calls()) {
      if (call.kind == Call::set_timeouts) out.push_back(call.timeouts);
    }
    return out;
  }
};

TEST_F(SpelledTrace, ShowsThePromptRecordAsTheDriverGotIt) {
  ASSERT_EQ(focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT), FOCUS_OK);
  const std::uint64_t start = line.now();
  reply_to_each_request(ack(1, 0xA7), 30);
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  EXPECT_EQ(line.now() - start, 30u) << "the wait ends at the acknowledgement";
  const std::vector<SerialTimeouts> asked = requested();
  ASSERT_EQ(asked.size(), g_traced.size());
  ASSERT_GE(asked.size(), 2u);
  const auto ack_bound = static_cast<std::uint32_t>(bound_of(kAckPacing));
  EXPECT_EQ(asked.front(), connection::prompt_timeouts(ack_bound));
  EXPECT_EQ(g_traced.front(), (SerialTimeouts{kPromptReadGap, 0, ack_bound, 0, 0}));
  for (std::size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(g_traced[i], win32_driver_timeouts(asked[i])) << i;
  }
  EXPECT_EQ(g_traced.back(), kFoundTimeouts) << "the found record goes back as it was";
}

TEST_F(SpelledTrace, LeavesThePacedRecordsAsTheyAre) {
  reply_to_each_request(ack(1, 0xA7), 30);
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  EXPECT_EQ(requested(), g_traced);
  EXPECT_EQ(g_traced, (std::vector<SerialTimeouts>{connection::kPollingTimeouts, kFoundTimeouts}));
}

}  // namespace
}  // namespace focus::testing
