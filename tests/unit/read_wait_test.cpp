// The timeout records the POSIX backend reads under: the ones the library
// reads under are emulated, every other is refused rather than read some
// other way.
#include "platform/read_wait.h"

#include <gtest/gtest.h>

#include <string>

#include "connection/timeout_profiles.h"
#include "exchange_fixture.h"
#include "platform/win32_timeouts.h"

namespace focus::testing {
namespace {

using platform::kMaxDword;
using platform::read_wait;
using platform::ReadWait;
using platform::SerialTimeouts;

struct WaitCase {
  const char* name;
  SerialTimeouts record;
  ReadWait wait;
};

const WaitCase kWaitCases[] = {
    // What the exchanges read under, write values whatever they are.
    {"polling", connection::kPollingTimeouts, ReadWait::at_once},
    {"polling_with_write_values", {kMaxDword, 0, 0, 10, 500}, ReadWait::at_once},
    {"prompt_1", connection::prompt_timeouts(1), ReadWait::first_bytes_within_total},
    {"prompt_1500", connection::prompt_timeouts(1500), ReadWait::first_bytes_within_total},
    {"prompt_longest", connection::prompt_timeouts(connection::kLongestPromptWait),
     ReadWait::first_bytes_within_total},
    // Records Windows reads under otherwise: a read under one fails.
    {"standing", connection::kStandingTimeouts, ReadWait::not_emulated},
    {"no_timeouts", {}, ReadWait::not_emulated},
    {"prompt_without_bound", {kMaxDword, kMaxDword, 0, 0, 0}, ReadWait::not_emulated},
    {"prompt_bound_maxdword", {kMaxDword, kMaxDword, kMaxDword, 0, 0}, ReadWait::not_emulated},
    {"total_only", {kMaxDword, 0, 100, 0, 0}, ReadWait::not_emulated},
    {"multiplier_only", {kMaxDword, 10, 0, 0, 0}, ReadWait::not_emulated},
    {"interval_and_total", {20, 0, 1500, 0, 0}, ReadWait::not_emulated},
    {"win32_prompt_spelling", platform::win32_driver_timeouts(connection::prompt_timeouts(1500)),
     ReadWait::not_emulated},
};

class ReadWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ReadWaits, EmulatesTheLibrarysRecordsAndRefusesTheOthers) {
  EXPECT_EQ(read_wait(GetParam().record), GetParam().wait);
}

INSTANTIATE_TEST_SUITE_P(Records, ReadWaits, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever wait policy the exchanges follow, every read they make is under
// a record the POSIX backend emulates: a new wait that reads some other way
// fails here, on the scripted line, before it fails on a Linux port.
class EveryExchangeRead : public ExchangeTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(EveryExchangeRead, IsUnderARecordThePosixBackendEmulates) {
  ASSERT_EQ(focus_set_wait_mode(dev, GetParam()), FOCUS_OK);
  const Bytes answers[] = {{}, ack(), device_frame(0xA7, {protocol::kFocusResult, 1, 0, 0x12, 0x34})};
  for (const Bytes& answer : answers) {
    if (!answer.empty()) reply_to_each_request(answer);
    for (const ExportCall& e : every_export_taking_a_connection()) e.call(dev);
  }
  std::size_t reads = 0;
  for (const Call& read : line.calls_of(Call::read)) {
    ++reads;
    EXPECT_NE(read_wait(read.timeouts), ReadWait::not_emulated)
        << "a read at " << read.at << " ms under {" << read.timeouts.read_interval << ", "
        << read.timeouts.read_total_multiplier << ", " << read.timeouts.read_total_constant << "}";
  }
  EXPECT_GT(reads, 0u);
}

INSTANTIATE_TEST_SUITE_P(WaitModes, EveryExchangeRead, ::testing::Values(FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT),
                         [](const auto& info) {
                           return std::string(info.param == FOCUS_WAIT_PACED ? "paced" : "prompt");
                         });

}  // namespace
}  // namespace focus::testing
