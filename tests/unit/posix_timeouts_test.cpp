// The timeout records the POSIX backend reads under: the ones the library
// reads under are emulated, every other is refused rather than read some
// other way.
#include "platform/posix_timeouts.h"

#include <gtest/gtest.h>

#include <string>

#include "connection/timeout_profiles.h"
#include "platform/win32_timeouts.h"

namespace focus::testing {
namespace {

using platform::kMaxDword;
using platform::posix_read_wait;
using platform::PosixReadWait;
using platform::SerialTimeouts;

struct WaitCase {
  const char* name;
  SerialTimeouts record;
  PosixReadWait wait;
};

const WaitCase kWaitCases[] = {
    // What the exchanges read under, write values whatever they are.
    {"polling", connection::kPollingTimeouts, PosixReadWait::at_once},
    {"polling_with_write_values", {kMaxDword, 0, 0, 10, 500}, PosixReadWait::at_once},
    {"prompt_1", connection::prompt_timeouts(1), PosixReadWait::first_bytes_within_total},
    {"prompt_1500", connection::prompt_timeouts(1500), PosixReadWait::first_bytes_within_total},
    {"prompt_longest", connection::prompt_timeouts(connection::kLongestPromptWait),
     PosixReadWait::first_bytes_within_total},
    // Records Windows reads under otherwise: a read under one fails.
    {"standing", connection::kStandingTimeouts, PosixReadWait::not_emulated},
    {"no_timeouts", {}, PosixReadWait::not_emulated},
    {"prompt_without_bound", {kMaxDword, kMaxDword, 0, 0, 0}, PosixReadWait::not_emulated},
    {"prompt_bound_maxdword", {kMaxDword, kMaxDword, kMaxDword, 0, 0}, PosixReadWait::not_emulated},
    {"total_only", {kMaxDword, 0, 100, 0, 0}, PosixReadWait::not_emulated},
    {"multiplier_only", {kMaxDword, 10, 0, 0, 0}, PosixReadWait::not_emulated},
    {"interval_and_total", {20, 0, 1500, 0, 0}, PosixReadWait::not_emulated},
    {"win32_prompt_spelling", platform::win32_driver_timeouts(connection::prompt_timeouts(1500)),
     PosixReadWait::not_emulated},
};

class PosixReadWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(PosixReadWaits, EmulatesTheLibrarysRecordsAndRefusesTheOthers) {
  EXPECT_EQ(posix_read_wait(GetParam().record), GetParam().wait);
}

INSTANTIATE_TEST_SUITE_P(Records, PosixReadWaits, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace focus::testing
