// The rule of exchange/stored_messages.h against what the exchanges do:
// for every result each kind of call can reach, whether it replaced the
// error text. focusctl and the bindings rely on the rule to decide whether
// the text belongs to the call they report.
#include "exchange/stored_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>

#include "exchange_fixture.h"

namespace focus::testing {
namespace {

using exchange::CallFamily;
using exchange::stores_message;

// File-scope output records for the query, system-info and single-focus calls, so the plain call
// functions below can pass their addresses. Every case that reaches them overwrites them, and no
// test reads them back.
QueryResult g_result;
SysInfo g_info;

// One row: the family whose rule is asked about, how the line is scripted before the call, the
// call itself, and the status it must return before its error text is judged.
struct StoreCase {
  const char* name;
  CallFamily family;
  std::function<void(ScriptedLine&)> arrange;
  std::function<std::int32_t(DeviceConnection*)> call;
  std::int32_t status;
  bool unopened = false;  // the call runs on a connection whose port is not open
};

// Answers every write 10 ms later with `reply`. The bytes are captured by value, so they outlive
// the arrange function that built them.
void answer(ScriptedLine& line, Bytes reply) {
  line.on_write([reply](ScriptedLine& l, const Bytes&) { l.arrive_in(10, reply); });
}
// Scripts nothing: a call that waits for a reply runs into its timeout, and calls that fail on an
// argument or an unopened port never reach the line.
void silent(ScriptedLine&) {}
void cut_writes(ScriptedLine& line) {
  // The port takes only 3 bytes of any request, so a call that writes one returns FOCUS_ERR_WRITE.
  line.limit_writes(3);
}
// The line goes while the call waits (a network peer closed it).
void line_goes(ScriptedLine& line) {
  // The cases using this expect FOCUS_ERR_NOT_OPEN, not a timeout or a read error.
  line.end_line_at(line.now() + 30, ECONNRESET);
}
void out_of_memory(ScriptedLine& line) {
  // The bad_alloc is thrown from the line's sleep hook, and the cases expect it to come back as
  // FOCUS_ERR_NO_MEMORY rather than escape the call.
  line.on_sleep([](ScriptedLine&) { throw std::bad_alloc(); });
}

std::int32_t laser_off(DeviceConnection* d) {
  return focus_laser_off(d);
}
std::int32_t sys_info(DeviceConnection* d) {
  return focus_read_sys_info(d, &g_info);
}
std::int32_t single_focus(DeviceConnection* d) {
  return focus_single_focus_result(d, 100, &g_result);
}
std::int32_t query(DeviceConnection* d) {
  return focus_query_result(d, &g_result);
}

// The test takes the expected replace-or-keep answer from stores_message itself, so each row only
// has to reach its status.
const StoreCase kCases[] = {
    {"command_accepted", CallFamily::sending, [](ScriptedLine& l) { answer(l, ack(1)); }, laser_off,
     FOCUS_OK},
    {"command_refused", CallFamily::sending, [](ScriptedLine& l) { answer(l, ack(0)); }, laser_off,
     FOCUS_ERR_DEVICE},
    {"command_unanswered", CallFamily::sending, silent, laser_off, FOCUS_ERR_TIMEOUT},
    {"command_write_cut_short", CallFamily::sending, cut_writes, laser_off, FOCUS_ERR_WRITE},
    {"command_not_open", CallFamily::sending, silent, laser_off, FOCUS_ERR_NOT_OPEN, true},
    {"command_line_gone", CallFamily::sending, line_goes, laser_off, FOCUS_ERR_NOT_OPEN},
    {"command_out_of_memory", CallFamily::sending, out_of_memory, laser_off, FOCUS_ERR_NO_MEMORY},
    {"command_null_record", CallFamily::sending, silent,
     [](DeviceConnection* d) { return focus_sync_time_set(d, nullptr); }, FOCUS_ERR_ARG},
    {"sys_info_read", CallFamily::sending,
     [](ScriptedLine& l) { answer(l, device_frame(0xF5, Bytes(15, 0x11))); }, sys_info, FOCUS_OK},
    {"sys_info_unanswered", CallFamily::sending, silent, sys_info, FOCUS_ERR_TIMEOUT},
    {"sys_info_write_cut_short", CallFamily::sending, cut_writes, sys_info, FOCUS_ERR_WRITE},
    {"sys_info_not_open", CallFamily::sending, silent, sys_info, FOCUS_ERR_NOT_OPEN, true},
    {"sys_info_line_gone", CallFamily::sending, line_goes, sys_info, FOCUS_ERR_NOT_OPEN},
    {"sys_info_out_of_memory", CallFamily::sending, out_of_memory, sys_info, FOCUS_ERR_NO_MEMORY},
    {"single_focus_completed", CallFamily::single_focus,
     [](ScriptedLine& l) {
       // Status byte 1 with code 0 completes the focus (FOCUS_OK); the next row's status 0 with
       // code 9 makes the call fail with FOCUS_ERR_DEVICE.
       answer(l, device_frame(0xA1, {protocol::kFocusResult, 1, 0}));
     },
     single_focus, FOCUS_OK},
    {"single_focus_failed", CallFamily::single_focus,
     [](ScriptedLine& l) {
       answer(l, device_frame(0xA1, {protocol::kFocusResult, 0, 9}));
     },
     single_focus, FOCUS_ERR_DEVICE},
    {"single_focus_refused", CallFamily::single_focus, [](ScriptedLine& l) { answer(l, ack(0, 0xA1)); },
     single_focus, FOCUS_ERR_DEVICE},
    {"single_focus_timed_out", CallFamily::single_focus, silent, single_focus, FOCUS_ERR_TIMEOUT},
    {"single_focus_write_cut_short", CallFamily::single_focus, cut_writes, single_focus, FOCUS_ERR_WRITE},
    {"single_focus_not_open", CallFamily::single_focus, silent, single_focus, FOCUS_ERR_NOT_OPEN, true},
    {"single_focus_line_gone", CallFamily::single_focus, line_goes, single_focus, FOCUS_ERR_NOT_OPEN},
    {"single_focus_out_of_memory", CallFamily::single_focus, out_of_memory, single_focus,
     FOCUS_ERR_NO_MEMORY},
    {"single_focus_null_record", CallFamily::single_focus, silent,
     [](DeviceConnection* d) { return focus_single_focus_result(d, 100, nullptr); }, FOCUS_ERR_ARG},
    {"query_collected", CallFamily::collecting,
     [](ScriptedLine& l) {
       // A query writes no request, so the frame is scheduled straight away instead of in answer
       // to a write.
       l.arrive_in(10, device_frame(0xA9, {protocol::kRangeResult, 1, 0}));
     },
     query, FOCUS_OK},
    {"query_unanswered", CallFamily::collecting, silent, query, FOCUS_ERR_TIMEOUT},
    {"query_line_gone", CallFamily::collecting, line_goes, query, FOCUS_ERR_NOT_OPEN},
    {"query_out_of_memory", CallFamily::collecting, out_of_memory, query, FOCUS_ERR_NO_MEMORY},
    {"query_null_record", CallFamily::collecting, silent,
     [](DeviceConnection* d) { return focus_query_result(d, nullptr); }, FOCUS_ERR_ARG},
};

// ExchangeTest supplies the scripted `line` and the opened `dev`, and each row of kCases runs as
// its own instance.
class StoredMessage : public ExchangeTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoredMessage, ReplacesTheEarlierTextExactlyWhenTheRuleSaysSo) {
  const StoreCase& c = GetParam();
  // A second connection on the same line, never opened, for rows marked unopened; it lives on the
  // stack only for this test.
  DeviceConnection unopened(line);
  DeviceConnection* target = c.unopened ? &unopened : dev;
  const std::string earlier = "an earlier call's message";
  // The earlier text is stored before the line is arranged, so only the call can change it.
  connection::set_error(*target, earlier.c_str());
  c.arrange(line);

  // ASSERT: a call that reaches another status says nothing about the rule for this one, so the
  // check below is skipped.
  ASSERT_EQ(c.call(target), c.status);
  // Replaced means different from the earlier text, which no call is expected to produce by
  // itself.
  const bool replaced = focus_get_error(target) != earlier;
  EXPECT_EQ(replaced, stores_message(c.family, c.status)) << "the text now: " << focus_get_error(target);
}

// Names each instance after its row, so a failure reads as e.g. .../command_refused.
INSTANTIATE_TEST_SUITE_P(Calls, StoredMessage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace focus::testing
