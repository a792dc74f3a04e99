// Collecting results and reading the system information.
#include <gtest/gtest.h>

#include <cstring>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

Bytes result_frame(const Bytes& payload) {
  return device_frame(0xA9, payload);
}

// Every byte of the record, padding included, is set to 0xEE so that memcmp can show whether
// focus_query_result wrote anything. Cases that expect no change are compared against this same
// pattern.
QueryResult untouched_result() {
  QueryResult r;
  std::memset(&r, 0xEE, sizeof r);
  return r;
}

// One query scenario: the bytes queued before the call, the status focus_query_result must return,
// and the record it must leave behind.
struct QueryCase {
  const char* name;
  Bytes burst;  // already waiting when the query starts
  std::int32_t status;
  QueryResult expected;
};

void PrintTo(const QueryCase& c, std::ostream* out) {
  *out << c.name;
}

// Values are read low byte first. In range_result_with_value, 0x2C then 0x01 gives 0x012C = 300,
// and in acknowledgement_then_result, 0x01 then 0x02 gives 0x0201. A four-byte payload leaves the
// value at 0, because the value needs two bytes after kind, status and code. An acknowledgement on
// its own still fills the record as kind 1, yet the call times out, because only a result ends it.
const QueryCase kQueries[] = {
    {"focus_result", result_frame({protocol::kFocusResult, 0x01, 0x00}), FOCUS_OK, {2, 1, 0, 0}},
    {"range_result_with_value",
     result_frame({protocol::kRangeResult, 0x01, 0x00, 0x2C, 0x01}),
     FOCUS_OK,
     {3, 1, 0, 300}},
    {"four_byte_payload_has_no_value",
     result_frame({protocol::kFocusResult, 0x01, 0x00, 0x2C}),
     FOCUS_OK,
     {2, 1, 0, 0}},
    {"acknowledgement_alone", ack(1, 0xA9), FOCUS_ERR_TIMEOUT, {1, 1, 0, 0}},
    {"acknowledgement_then_result",
     concat({ack(1), result_frame({protocol::kFocusResult, 0x05, 0x09, 0x01, 0x02})}),
     FOCUS_OK,
     {2, 5, 9, 0x0201}},
    {"two_byte_payload_untouched", result_frame({protocol::kFocusResult, 0x01}), FOCUS_ERR_TIMEOUT,
     untouched_result()},
    {"bad_crc_untouched",
     [] {
       Bytes b = result_frame({protocol::kFocusResult, 0x01, 0x00});
       // Flipping one bit in a byte inside the frame makes it fail its CRC check. The frame is
       // then passed over, so the record keeps its fill pattern.
       b[4] ^= 0x01;
       return b;
     }(),
     FOCUS_ERR_TIMEOUT, untouched_result()},
};

class Query : public ExchangeTest, public ::testing::WithParamInterface<QueryCase> {};

// The burst is queued at the current time, so the query only collects bytes already waiting.
// Unlike the commands, which purge before they write, the query neither writes nor purges. That is
// how frames held from earlier calls survive until a query reads them.
TEST_P(Query, FillsTheRecordFromEveryReplyAndEndsOnAResult) {
  line.arrive_at(line.now(), GetParam().burst);
  QueryResult result = untouched_result();
  EXPECT_EQ(focus_query_result(dev, &result), GetParam().status);
  // The streamed fields are printed only when the comparison fails, to show which part of the
  // record differs.
  EXPECT_EQ(std::memcmp(&result, &GetParam().expected, sizeof result), 0)
      << "kind " << int(result.kind) << " status " << int(result.status) << " code " << int(result.code)
      << " value " << result.value;
  EXPECT_EQ(line.count_of(Call::write), 0u);
  EXPECT_EQ(line.count_of(Call::purge), 0u);
  expect_timeouts_bracketed();
}

INSTANTIATE_TEST_SUITE_P(Payloads, Query, ::testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

class QueryTiming : public ExchangeTest {};

// With nothing arriving, the line clock advances 500 ms over exactly five reads of up to 512 bytes
// each, 100 ms per pass.
TEST_F(QueryTiming, GivesUpAfterFiveReadsAHundredMillisecondsApart) {
  const std::uint64_t start = line.now();
  QueryResult result{};
  EXPECT_EQ(focus_query_result(dev, &result), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.now() - start, 500u);
  for (const Call& read : line.calls_of(Call::read)) EXPECT_EQ(read.size, 512u);
  EXPECT_EQ(line.count_of(Call::read), 5u);
}

TEST_F(QueryTiming, TheRangeMeasuredAlongWithItsAcknowledgementIsNotLost) {
  // The acknowledgement and the range frame arrive together. The command's wait takes the
  // acknowledgement and leaves the range frame held, and the query then returns it. Bytes 0xE8,
  // 0x03 give 0x03E8 = 1000.
  reply_to_each_request(
      concat({ack(1, 0xA9), result_frame({protocol::kRangeResult, 0x01, 0x00, 0xE8, 0x03})}));
  ASSERT_EQ(focus_single_range(dev), FOCUS_OK);
  // Sleeps are counted after the command, so any sleep made by the query would raise the count.
  const std::size_t sleeps = line.count_of(Call::sleep);
  QueryResult result{};
  ASSERT_EQ(focus_query_result(dev, &result), FOCUS_OK);
  EXPECT_EQ(result.kind, protocol::kRangeResult);
  // Unary plus promotes the field to int before it is compared with the int literal.
  EXPECT_EQ(+result.value, 1000);
  EXPECT_EQ(line.count_of(Call::sleep), sleeps) << "a held result is returned at once";
}

// Fifty result frames, with values 0 to 49, are queued at once and need more than one 512-byte
// read. Each query returns exactly one frame, in arrival order. A fifty-first query finds nothing
// and times out.
TEST_F(QueryTiming, AStreamFasterThanThePollingLosesNoResult) {
  Bytes burst;
  for (std::uint8_t i = 0; i < 50; ++i)
    burst = concat({burst, result_frame({protocol::kFocusResult, 0x01, 0x00, i, 0x00})});
  ASSERT_GT(burst.size(), 512u) << "more than one read holds";
  line.arrive_at(line.now(), burst);
  for (int i = 0; i < 50; ++i) {
    QueryResult result{};
    ASSERT_EQ(focus_query_result(dev, &result), FOCUS_OK) << "result " << i;
    EXPECT_EQ(+result.value, i);
  }
  QueryResult none{};
  EXPECT_EQ(focus_query_result(dev, &none), FOCUS_ERR_TIMEOUT);
}

// Byte i of the payload is 0x10 + i, so every field's value shows where it was taken from. For
// example, info2 = 0x1211 comes from bytes 1 and 2, low byte first.
Bytes info_payload(std::size_t size) {
  Bytes payload;
  for (std::size_t i = 0; i < size; ++i) payload.push_back(static_cast<std::uint8_t>(0x10 + i));
  return payload;
}

// Fills the record with the same 0xEE pattern as untouched_result, to detect any write to it.
SysInfo untouched_info() {
  SysInfo info;
  std::memset(&info, 0xEE, sizeof info);
  return info;
}

class SysInfoTest : public ExchangeTest {};

// The reply carries 20 bytes, but only the first 15 reach the record. The final memcmp over sizeof
// info holds only if the fields sit in payload order with no gaps between them.
TEST_F(SysInfoTest, CopiesTheFirst15PayloadBytesFieldByField) {
  reply_to_each_request(concat({ack(1, 0xF5), device_frame(0xF5, info_payload(20))}));
  SysInfo info = untouched_info();
  ASSERT_EQ(focus_read_sys_info(dev, &info), FOCUS_OK);
  EXPECT_EQ(hex(line.written()), "5A 01 01 F5 01 AA A1");
  EXPECT_EQ(info.info1, 0x10);
  EXPECT_EQ(+info.info2, 0x1211);
  EXPECT_EQ(info.info3, 0x13);
  EXPECT_EQ(info.info6, 0x16);
  EXPECT_EQ(+info.info7, 0x1817);
  EXPECT_EQ(info.info8, 0x19);
  EXPECT_EQ(info.info9, 0x1A);
  EXPECT_EQ(+info.info10, 0x1C1B);
  EXPECT_EQ(+info.info11, 0x1E1D);
  const Bytes first15 = info_payload(15);
  EXPECT_EQ(std::memcmp(&info, first15.data(), sizeof info), 0);
  expect_timeouts_bracketed();
}

// A frame with command byte 0x33, header argument 0x80 and leading bytes 0x07, 0x00 is still
// accepted. Any frame with a 15-byte payload is copied into the record.
TEST_F(SysInfoTest, TakesAnyKindStatusOrCommand) {
  Bytes odd = info_payload(15);
  odd[0] = 0x07;
  odd[1] = 0x00;
  reply_to_each_request(device_frame(0x33, odd, 0x80));
  SysInfo info = untouched_info();
  ASSERT_EQ(focus_read_sys_info(dev, &info), FOCUS_OK);
  EXPECT_EQ(info.info1, 0x07);
}

// A 14-byte payload is one byte short, so the frame is skipped on every pass. The call runs for
// the full kSysInfoPacing bound and read count and leaves the record untouched.
TEST_F(SysInfoTest, PassesOverFourteenBytesAndTimesOutAfterItsReads) {
  reply_to_each_request(device_frame(0xF5, info_payload(14)));
  const std::uint64_t start = line.now();
  SysInfo info = untouched_info();
  EXPECT_EQ(focus_read_sys_info(dev, &info), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(line.now() - start, bound_of(kSysInfoPacing));
  EXPECT_EQ(line.count_of(Call::read), reads_of(kSysInfoPacing));
  const SysInfo untouched = untouched_info();
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
  expect_timeouts_bracketed();
}

TEST_F(SysInfoTest, AFailedWriteLeavesTheRecordAlone) {
  // With a write limit of 0 the line accepts no bytes. The call reports FOCUS_ERR_WRITE, stores
  // the write-failure text and does not touch the record.
  line.limit_writes(0);
  SysInfo info = untouched_info();
  EXPECT_EQ(focus_read_sys_info(dev, &info), FOCUS_ERR_WRITE);
  EXPECT_EQ(error(), "串口写入失败");
  const SysInfo untouched = untouched_info();
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
}

}  // namespace
}  // namespace focus::testing
