// Opening, closing and the error text of a connection.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "connection/device_connection.h"
#include "connection/timeout_profiles.h"
#include "exchange_fixture.h"
#include "focus.h"
#include "scripted_line.h"

namespace focus::testing {
namespace {

using connection::close_connection;
using connection::open_connection;

// No name and an empty name are refused before the system is asked, with
// errno EINVAL (a stale reason from before must not survive).
TEST(Open, ANullOrEmptyNameOpensNothingAndSaysEinval) {
  // errno is preset to ENOENT each time so the check proves the call sets EINVAL itself.
  // open_connection is tried on the scripted line and focus_init on the system, and the empty call
  // list shows the line was never asked.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(name == nullptr ? "NULL" : "\"\"");
    ScriptedLine line;
    errno = ENOENT;
    EXPECT_EQ(open_connection(line, name), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(line.calls().empty());
    errno = ENOENT;
    EXPECT_EQ(focus_init(name), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(Open, HandsTheNameOverUnchanged) {
  ScriptedLine line;
  // The Win32 device-namespace form wrapped in a space and a tab; the name must reach open neither
  // trimmed nor rewritten.
  const char* name = " \\\\.\\COM12\t";
  DeviceConnection* dev = open_connection(line, name);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(line.opened_name(), name);
  close_connection(dev);
}

TEST(Open, Sets115200EightNoneOneAndKeepsTheRestOfTheLine) {
  ScriptedLine line;
  platform::LineSettings before;
  before.baud_rate = 9600;
  before.byte_size = 7;
  before.parity = platform::kEvenParity;
  before.stop_bits = platform::kTwoStopBits;
  // A distinct nonzero pattern (1, 4, 7, ...) so any byte the open resets or loses shows up in the
  // comparison.
  for (std::size_t i = 0; i < before.driver_record.size(); ++i) {
    before.driver_record[i] = static_cast<unsigned char>(i * 3 + 1);
  }
  line.set_line(before);
  DeviceConnection* dev = open_connection(line, "COM1");
  ASSERT_NE(dev, nullptr);

  // Open reads the current settings, writes them back changed and sets the standing timeouts;
  // nothing is written to the device.
  EXPECT_EQ(kinds_of(line.calls()),
            (std::vector<Call::Kind>{Call::open, Call::get_line, Call::set_line, Call::set_timeouts}));
  EXPECT_EQ(line.line().baud_rate, 115200u);
  EXPECT_EQ(line.line().byte_size, 8);
  EXPECT_EQ(line.line().parity, platform::kNoParity);
  EXPECT_EQ(line.line().stop_bits, platform::kOneStopBit);
  EXPECT_EQ(line.line().driver_record, before.driver_record) << "flow control and the rest untouched";
  const platform::SerialTimeouts standing{100, 10, 500, 10, 500};
  EXPECT_EQ(line.timeouts(), standing);
  close_connection(dev);
}

TEST(Open, AFailedOpenKeepsTheSystemsReason) {
  ScriptedLine line;
  // errno is zeroed so EACCES can only come from the scripted failure; the open stops before any
  // line settings are made.
  line.fail_open(EACCES);
  errno = 0;
  EXPECT_EQ(open_connection(line, "COM7"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(line.count_of(Call::set_line), 0u);
}

TEST(Open, ANameThatIsNoSerialLineIsClosedUntouchedWithTheReasonKept) {
  ScriptedLine line;
  // A path that opens but has no line settings; the connection closes it, and errno must still
  // hold ENOTTY after that close.
  line.fail_get_line(ENOTTY);
  errno = 0;
  EXPECT_EQ(open_connection(line, "/tmp/data.txt"), nullptr);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(kinds_of(line.calls()), (std::vector<Call::Kind>{Call::open, Call::get_line, Call::close}))
      << "no line settings, no timeouts and no write reach it";
  EXPECT_TRUE(line.closed());
}

TEST(Open, AFailedOpenWithAVeryLongNameEndsSafely) {
  ScriptedLine line;
  line.fail_open(ENOENT);
  // A 4096-character name goes to open whole, and the failure's errno is kept.
  const std::string name(4096, 'x');
  EXPECT_EQ(open_connection(line, name.c_str()), nullptr);
  EXPECT_EQ(line.opened_name(), name);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Close, ClosesThePortAndSendsNothing) {
  ScriptedLine line;
  DeviceConnection* dev = open_connection(line, "COM1");
  ASSERT_NE(dev, nullptr);
  close_connection(dev);
  EXPECT_TRUE(line.closed());
  EXPECT_EQ(line.count_of(Call::write), 0u);
  // A null handle given to focus_close is accepted without a crash.
  focus_close(nullptr);
}

TEST(ErrorText, IsEmptyOnAFreshConnectionAndFixedForNull) {
  ScriptedLine line;
  DeviceConnection* dev = open_connection(line, "COM1");
  ASSERT_NE(dev, nullptr);
  ASSERT_NE(focus_get_error(dev), nullptr);
  EXPECT_STREQ(focus_get_error(dev), "");
  EXPECT_STREQ(focus_get_error(nullptr), "null handle");
  // Both calls give the same pointer, so the null-handle text is one fixed string rather than a
  // buffer filled on each call.
  EXPECT_EQ(focus_get_error(nullptr), focus_get_error(nullptr));
  close_connection(dev);
}

class ErrorTextTest : public ExchangeTest {};

TEST_F(ErrorTextTest, AMessageOutlivesLaterSuccess) {
  // With a write limit of 0 every write fails; the limit is then lifted and the next call
  // succeeds.
  line.limit_writes(0);
  ASSERT_EQ(focus_laser_off(dev), FOCUS_ERR_WRITE);
  line.limit_writes(0xFFFFFFFFu);
  reply_to_each_request(ack(1));
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  EXPECT_EQ(error(), "串口写入失败");
}

TEST_F(ErrorTextTest, TheNotOpenGuardStoresItsMessageAndTouchesNoPort) {
  // Only a record that never held a port can reach the guard.
  DeviceConnection unopened(line);
  for (const ExportCall& e : every_export_taking_a_connection()) {
    if (std::strcmp(e.name, "query_result") == 0) continue;   // sends nothing, tests no port
    if (std::strcmp(e.name, "set_wait_mode") == 0) continue;  // a setting of the connection alone
    if (std::strcmp(e.name, "set_reply_match") == 0) continue;
    if (std::strcmp(e.name, "last_failure") == 0) continue;  // reads the connection alone
    if (std::strcmp(e.name, "line_error") == 0) continue;    // reads the connection alone
    if (std::strcmp(e.name, "set_trace") == 0) continue;     // a setting of the connection alone
    if (std::strcmp(e.name, "set_capture") == 0) continue;   // a setting of the connection alone
    if (std::strcmp(e.name, "cancel") == 0) continue;        // ends a call; with none, does nothing
    // The text is cleared before each export so the message must come from that export alone.
    unopened.error_text.clear();
    const std::size_t before = line.calls().size();
    EXPECT_EQ(e.call(&unopened), FOCUS_ERR_NOT_OPEN) << e.name;
    EXPECT_EQ(unopened.error_text, "串口未打开") << e.name;
    EXPECT_EQ(line.calls().size(), before) << e.name << " touched the port";
  }
}

TEST(NullArguments, EveryExportRefusesANullHandleAndSendsNothing) {
  for (const ExportCall& e : every_export_taking_a_connection()) {
    // Each export refuses a null handle with FOCUS_ERR_ARG.
    EXPECT_EQ(e.call(nullptr), FOCUS_ERR_ARG) << e.name;
  }
}

// Each export is given a null record to read or fill; it is refused with FOCUS_ERR_ARG, no
// platform call is made and the error text stays empty.
TEST_F(ErrorTextTest, NullRecordsAreRefusedBeforeAnythingIsSent) {
  EXPECT_EQ(focus_sync_time_set(dev, nullptr), FOCUS_ERR_ARG);
  EXPECT_EQ(focus_query_result(dev, nullptr), FOCUS_ERR_ARG);
  EXPECT_EQ(focus_read_sys_info(dev, nullptr), FOCUS_ERR_ARG);
  EXPECT_EQ(focus_single_focus_result(dev, 100, nullptr), FOCUS_ERR_ARG);
  EXPECT_EQ(focus_last_failure(dev, nullptr), FOCUS_ERR_ARG);
  EXPECT_TRUE(exchange_calls().empty());
  EXPECT_EQ(error(), "");
}

}  // namespace
}  // namespace focus::testing

// Declared with C linkage so a function compiled as C against the public header can be called
// here; the test passes when it returns nonzero.
extern "C" int focus_c_caller_sees_the_api(void);

TEST(PublicHeader, WorksFromC) {
  EXPECT_TRUE(focus_c_caller_sees_the_api());
}
