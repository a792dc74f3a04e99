// focusctl as people and scripts run it: every subcommand against the
// simulator it embeds, --json read back, exit codes, bad arguments.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

#include "child_process.h"
#include "connection/device_connection.h"
#include "focus.h"
#include "focus_export_list.h"
#include "json_lines.h"
#include "scripted_line.h"
#include "serial_pair.h"
#include "sim_thread.h"

namespace focus::ctl {
namespace {

using namespace std::chrono_literals;
using testing::Finished;
using JsonValue = testing::Json;

// Path of the focusctl executable, taken from the FOCUSCTL_PROGRAM macro; every child run in these
// tests starts it.
const std::string kFocusctl = FOCUSCTL_PROGRAM;

// Runs focusctl once with the given arguments and optional standard input, allowing up to 60
// seconds. It hands back a Finished with the exit code, the signal and both output streams.
Finished focusctl(const std::vector<std::string>& args, const std::string& input = "") {
  return testing::run_program(kFocusctl, args, input, 60s);
}

// The one JSON object a command prints.
JsonValue only_object(const Finished& run) {
  // Parses stdout as JSON lines. On a parse failure the raw output goes into the failure message
  // so the bad text can be seen.
  const auto values = testing::parse_json_lines(run.out);
  EXPECT_TRUE(values) << run.out;
  // An unparseable stream and any count other than one are both failures. An empty value is
  // returned so the caller still gets a Json back.
  if (!values || values->size() != 1) {
    ADD_FAILURE() << "expected one JSON object, got:\n" << run.out;
    return {};
  }
  return values->front();
}

// A test name from words: runs of letters and digits kept, joined by one
// '_' wherever anything else (spaces, dashes, commas) stood between them.
std::string name_of(const std::vector<std::string>& words) {
  // Worked example: {"--sim", "calib-move", "10"} gives "sim_calib_move_10". The leading dashes
  // only set apart, and the first kept letter adds no '_' because name is still empty; each later
  // run adds one. The result holds only letters, digits and '_', the only characters gtest accepts
  // in parameter names.
  std::string name;
  for (const std::string& word : words) {
    // apart restarts as true for every word, so two words are joined by '_' even with nothing
    // between them: {"A1", "01"} gives "A1_01".
    bool apart = true;
    for (char c : word) {
      // The cast to unsigned char keeps isalnum defined for bytes above 127, such as those in
      // UTF-8 text.
      if (!std::isalnum(static_cast<unsigned char>(c))) {
        apart = true;
        continue;
      }
      if (apart && !name.empty()) name += '_';
      name += c;
      apart = false;
    }
  }
  // An empty argument list, as in the first BadArguments row, would otherwise give gtest an empty
  // name, so it becomes "nothing".
  return name.empty() ? "nothing" : name;
}

// One row of the EverySubcommand suite: the arguments after --sim --json, and the call text
// focusctl must report for them.
struct Subcommand {
  std::vector<std::string> args;
  std::string call;  // "" where it names a port of the moment
};

// gtest finds PrintTo by argument-dependent lookup and uses it to print a parameter in failure
// messages. Printing the test-name form keeps those messages short.
void PrintTo(const Subcommand& c, std::ostream* out) {
  *out << name_of(c.args);
}

class EverySubcommand : public ::testing::TestWithParam<Subcommand> {};

// Each case is prefixed with --sim --json, so the run talks to the embedded simulator and must
// print exactly one JSON object describing a successful call.
TEST_P(EverySubcommand, SucceedsAgainstTheSimulatorAndSaysSoInJson) {
  std::vector<std::string> args = {"--sim", "--json"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Finished run = focusctl(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const JsonValue json = only_object(run);
  // The command field echoes the first argument, which is the subcommand name itself.
  EXPECT_EQ(json.at("command").get<std::string>(), GetParam().args[0]);
  // init's call names the pseudo-terminal it opened, and that differs from run to run.
  // InitNamesThePortItOpened checks its prefix instead.
  if (!GetParam().call.empty()) {
    EXPECT_EQ(json.at("call").get<std::string>(), GetParam().call);
  }
  // Success shows in five fields together: numeric status 0, its name FOCUS_OK, ok true, an empty
  // error and "simulator" as the device.
  EXPECT_EQ(json.at("status").get<long long>(), 0);
  EXPECT_EQ(json.at("status_name").get<std::string>(), "FOCUS_OK");
  EXPECT_TRUE(json.at("ok").get<bool>());
  EXPECT_EQ(json.at("error").get<std::string>(), "");
  EXPECT_EQ(json.at("device").get<std::string>(), "simulator");
}

// The third argument names each case from its arguments, e.g. "sync_time_set_1_2_3_65535". Names
// must be unique within the suite, so the two single-focus rows differ only by their --timeout
// words. laser-power's 0x78 shows that hex arguments are accepted and reported in decimal as 120.
// single-focus without --timeout reports a 5000 ms wait.
INSTANTIATE_TEST_SUITE_P(
    Commands, EverySubcommand,
    ::testing::Values(Subcommand{{"init"}, ""}, Subcommand{{"continuous-focus"}, "focus_continuous_focus()"},
                      Subcommand{{"calib-mode"}, "focus_calib_mode()"},
                      Subcommand{{"calib-move", "10", "500"}, "focus_calib_move(10, 500)"},
                      Subcommand{{"calib-save"}, "focus_calib_save()"},
                      Subcommand{{"laser-on", "80"}, "focus_laser_on(80)"},
                      Subcommand{{"laser-off"}, "focus_laser_off()"},
                      Subcommand{{"laser-power", "0x78"}, "focus_laser_power(120)"},
                      Subcommand{{"single-range"}, "focus_single_range()"},
                      Subcommand{{"continuous-range"}, "focus_continuous_range()"},
                      Subcommand{{"lift-control", "40"}, "focus_lift_control(40)"},
                      Subcommand{{"ext-trigger-set"}, "focus_ext_trigger_set()"},
                      Subcommand{{"ext-trigger-fire"}, "focus_ext_trigger_fire()"},
                      Subcommand{{"auto-descend"}, "focus_auto_descend()"},
                      Subcommand{{"fixed-cycle", "300", "500"}, "focus_fixed_cycle(300, 500)"},
                      Subcommand{{"sync-time-set", "1", "2", "3", "65535"},
                                 "focus_sync_time_set(1, 2, 3, 65535)"},
                      Subcommand{{"sync-time-get"}, "focus_sync_time_get()"},
                      Subcommand{{"power-off"}, "focus_power_off()"},
                      Subcommand{{"single-focus"}, "focus_single_focus_result(5000)"},
                      Subcommand{{"single-focus", "--timeout", "2000"}, "focus_single_focus_result(2000)"},
                      Subcommand{{"sys-info"}, "focus_read_sys_info()"}),
    [](const auto& info) { return name_of(info.param.args); });

TEST(Focusctl, InitNamesThePortItOpened) {
  const JsonValue json = only_object(focusctl({"--sim", "--json", "init"}));
  // rfind with start position 0 can only match at the beginning, so this is a prefix test on the
  // port path.
  EXPECT_EQ(json.at("call").get<std::string>().rfind("focus_init(\"/dev/pts/", 0), 0u)
      << json.at("call").get<std::string>();
}

TEST(Focusctl, CommandsThatDrawAResultShowIt) {
  const JsonValue range = only_object(focusctl({"--sim", "--json", "single-range"}));
  // Kind 3 is the range kind, the same kind the decode test reads from a range reply. The range
  // value is accepted within 8 of 20000.
  EXPECT_EQ(range.at("result").at("kind").get<long long>(), 3);
  EXPECT_EQ(range.at("result").at("status").get<long long>(), 1);
  EXPECT_NEAR(range.at("result").at("value").get<double>(), 20000, 8);
  const JsonValue fire = only_object(focusctl({"--sim", "--json", "ext-trigger-fire"}));
  // The external trigger's result comes back with kind 2, the kind the default monitor stream also
  // uses.
  EXPECT_EQ(fire.at("result").at("kind").get<long long>(), 2);
}

TEST(Focusctl, SysInfoHandsBackEveryField) {
  const JsonValue json = only_object(focusctl({"--sim", "--json", "sys-info"}));
  const JsonValue& info = json.at("info");
  // There are eleven fields, info1 to info11. Only three are non-zero in the simulator's defaults,
  // as the text listing below shows.
  ASSERT_EQ(info.size(), 11u);
  EXPECT_EQ(info.at("info3").get<long long>(), 50) << "the simulator's default laser power";
  EXPECT_EQ(info.at("info6").get<long long>(), 1);
  EXPECT_EQ(info.at("info8").get<long long>(), 4);

  // The fields under the header's names, one per line, as on a port: the
  // simulator's own meanings stay in its log.
  const Finished text = focusctl({"--sim", "sys-info"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.out.rfind("focus_read_sys_info(): FOCUS_OK (0) in ", 0), 0u) << text.out;
  // Drops the heading line. If no newline were printed, find would give npos, npos + 1 would wrap
  // to 0, and the whole output would be kept, so the comparison below would fail visibly.
  const std::string fields = text.out.substr(text.out.find('\n') + 1);
  EXPECT_EQ(fields,
            "  info1        0\n  info2        0\n  info3       50\n  info4        0\n  info5        0\n"
            "  info6        1\n  info7        0\n  info8        4\n  info9        0\n  info10       0\n"
            "  info11       0\n");
  // --log - sends the simulator's log to stderr. Its own field meanings must appear there and
  // never in the command's stdout.
  const Finished logged = focusctl({"--sim", "--log", "-", "sys-info"});
  EXPECT_EQ(logged.out.find("firmware"), std::string::npos) << logged.out;
  EXPECT_NE(logged.err.find("firmware 1.4"), std::string::npos) << "the simulator's log names its fields\n"
                                                                << logged.err;
}

// A host gets the focus value and the device's error code as numbers; the
// failure record's fields sit beside the existing ones.
struct FailureRecordCase {
  std::vector<std::string> args;
  // -1 where the run carries no device error code; otherwise the code the device reported, as set
  // by --fail-code.
  long long device_code;
  // The request's command code, or 0 for query, which sends no request.
  long long command_code;
  const char* command;
  // Whether a result object appears. Only the row whose completion arrived (with code 9) carries
  // one, even though that completion is a failure.
  bool has_result;
};

void PrintTo(const FailureRecordCase& c, std::ostream* out) {
  *out << name_of(c.args);
}

class FailureRecordInJson : public ::testing::TestWithParam<FailureRecordCase> {};

// These runs need not succeed. Only the record's fields are checked here, not the exit code.
TEST_P(FailureRecordInJson, GivesTheDeviceCodeAndTheCommandCode) {
  const JsonValue json = only_object(focusctl(GetParam().args));
  EXPECT_EQ(json.at("device_code").get<long long>(), GetParam().device_code);
  EXPECT_EQ(json.at("command_code").get<long long>(), GetParam().command_code);
  EXPECT_EQ(json.at("command").get<std::string>(), GetParam().command);
  EXPECT_EQ(json.contains("result"), GetParam().has_result);
}

// The sys-info and query rows use no fault option. device_code stays -1 even on success, and
// command_code still follows the request: 0xF5 for sys-info, 0xA7 for laser-off.
INSTANTIATE_TEST_SUITE_P(
    Calls, FailureRecordInJson,
    ::testing::Values(
        FailureRecordCase{{"--sim", "--json", "laser-off"}, -1, 0xA7, "laser-off", false},
        FailureRecordCase{{"--sim", "--json", "--refuse", "A7", "laser-off"}, -1, 0xA7, "laser-off", false},
        FailureRecordCase{{"--sim", "--json", "--fail-code", "9", "--focus-ms", "20", "single-focus"},
                          9,
                          0xA1,
                          "single-focus",
                          true},
        FailureRecordCase{
            {"--sim", "--json", "--refuse", "A1", "single-focus"}, -1, 0xA1, "single-focus", false},
        FailureRecordCase{{"--sim", "--json", "sys-info"}, -1, 0xF5, "sys-info", false},
        FailureRecordCase{{"--sim", "--json", "query"}, -1, 0, "query", false}),
    [](const auto& info) { return name_of(info.param.args); });

// --focus-ms 20 shortens the simulated focus run so the completion arrives quickly. Its value is
// the simulator's lens position, accepted within 2 of 1000.
TEST(Focusctl, SingleFocusPrintsTheCompletionsValue) {
  const JsonValue json = only_object(focusctl({"--sim", "--json", "--focus-ms", "20", "single-focus"}));
  EXPECT_EQ(json.at("result").at("kind").get<long long>(), 2);
  EXPECT_NEAR(json.at("result").at("value").get<double>(), 1000, 2) << "the simulator's lens position";

  // A completion carrying device error code 7 exits with 4, the device-error class. The text shows
  // the code both in the message and in the result block.
  const Finished failed = focusctl({"--sim", "--fail-code", "7", "--focus-ms", "20", "single-focus"});
  EXPECT_EQ(failed.exit_code, 4);
  EXPECT_NE(failed.out.find("device error code 7"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("  code    7"), std::string::npos) << failed.out;

  // A successful text-mode run prints a result block that includes a value row.
  const Finished text = focusctl({"--sim", "--focus-ms", "20", "single-focus"});
  EXPECT_NE(text.out.find("  value   "), std::string::npos) << text.out;
}

TEST(Focusctl, UsageErrorsUnderJsonAreJsonOnStdout) {
  // Each case is a usage error: an unknown command, an out-of-range or non-numeric argument, no
  // --port or --sim, an unknown encode name, or an unknown option. With --json present, even after
  // the command, stdout still gets exactly one JSON object with exit code 2.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--json", "frobnicate"},
                                             {"--json", "laser-on", "300"},
                                             {"--json", "laser-off"},
                                             {"laser-on", "--json", "abc"},
                                             {"--json", "encode", "nosuch"},
                                             {"--json", "--unknown", "demo"}}) {
    const Finished run = focusctl(args);
    EXPECT_EQ(run.exit_code, 2) << name_of(args);
    const JsonValue json = only_object(run);
    EXPECT_FALSE(json.at("ok").get<bool>()) << name_of(args);
    EXPECT_EQ(json.at("exit_code").get<long long>(), 2) << name_of(args);
    EXPECT_FALSE(json.at("error").get<std::string>().empty()) << name_of(args);
    // The JSON error text must appear word for word within stderr.
    EXPECT_NE(run.err.find(json.at("error").get<std::string>()), std::string::npos)
        << "the same message on stderr: " << run.err;
  }
}

TEST(Focusctl, QueryWithNothingSentTimesOut) {
  // No continuous mode was started, so nothing is waiting to be queried. The wait ends in
  // FOCUS_ERR_TIMEOUT with exit 5 and no result field.
  const Finished run = focusctl({"--sim", "--json", "query"});
  EXPECT_EQ(run.exit_code, 5);
  const JsonValue json = only_object(run);
  EXPECT_EQ(json.at("status").get<long long>(), FOCUS_ERR_TIMEOUT);
  EXPECT_FALSE(json.at("ok").get<bool>());
  EXPECT_FALSE(json.contains("result"));
}

// Expected exit code, library status and error text of one failing run. error is "" for the
// laser-off rows, where no message text is reported.
struct FailureCase {
  std::vector<std::string> args;
  int exit_code;
  std::int32_t status;
  std::string error;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << name_of(c.args);
}

class FailureClass : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureClass, HasItsExitCodeAndMessage) {
  const Finished run = focusctl(GetParam().args);
  EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.out << run.err;
  const JsonValue json = only_object(run);
  EXPECT_EQ(json.at("status").get<long long>(), GetParam().status);
  EXPECT_EQ(json.at("error").get<std::string>(), GetParam().error);
}

// Exit 4 goes with FOCUS_ERR_DEVICE (a refusal or a failing completion) and exit 5 with
// FOCUS_ERR_TIMEOUT (silence). --refuse and --silent take a hex code, with or without 0x, or a
// subcommand name. Only the single-focus rows carry error text.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailureClass,
    ::testing::Values(
        FailureCase{{"--sim", "--json", "--refuse", "A7", "laser-off"}, 4, FOCUS_ERR_DEVICE, ""},
        FailureCase{{"--sim", "--json", "--refuse", "single-focus", "single-focus"},
                    4,
                    FOCUS_ERR_DEVICE,
                    "单次对焦被设备拒绝"},
        FailureCase{{"--sim", "--json", "--fail-code", "7", "--focus-ms", "20", "single-focus"},
                    4,
                    FOCUS_ERR_DEVICE,
                    "单次对焦失败，设备错误码:7"},
        FailureCase{{"--sim", "--json", "--silent", "0xA7", "laser-off"}, 5, FOCUS_ERR_TIMEOUT, ""},
        FailureCase{{"--sim", "--json", "--silent", "A1", "single-focus", "--timeout", "300"},
                    5,
                    FOCUS_ERR_TIMEOUT,
                    "单次对焦等待超时"}),
    [](const auto& info) { return name_of(info.param.args); });

TEST(Focusctl, AMissingPortGivesTheSystemsReasonAndAHint) {
  // A path that does not exist gives exit 3, the open-failure class, with the system's reason and
  // a hint to check the name.
  const Finished run = focusctl({"--port", "/dev/focusctl-no-such-port", "laser-off"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("cannot open /dev/focusctl-no-such-port: No such file or directory"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("check the name"), std::string::npos) << run.err;

  // Under --json the same failure gives a null status rather than a library status, and the hint
  // appears as its own field.
  const Finished json = focusctl({"--json", "--port", "/dev/focusctl-no-such-port", "sys-info"});
  EXPECT_EQ(json.exit_code, 3);
  const JsonValue object = only_object(json);
  EXPECT_FALSE(object.at("ok").get<bool>());
  EXPECT_TRUE(object.at("status").is_null());
  EXPECT_NE(object.at("hint").get<std::string>().find("check the name"), std::string::npos);

  // With --yes the demo reports the same open failure and exits with 3.
  const Finished demo = focusctl({"--port", "/dev/focusctl-no-such-port", "demo", "--yes"});
  EXPECT_EQ(demo.exit_code, 3);
  EXPECT_NE(demo.err.find("cannot open /dev/focusctl-no-such-port"), std::string::npos) << demo.err;
}

// A file or a directory is "not a serial device" (focus.h's words), with
// the usual names; the file is left as it was.
TEST(Focusctl, AFileOrADirectoryIsNotASerialDeviceAndIsLeftAlone) {
  char path[] = "/tmp/focusctl-not-a-port-XXXXXX";
  // mkstemp fills in the X's in place and opens the file. The descriptor is closed before focusctl
  // runs, so only the file's content is checked later.
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string content = "keep me\n";
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  char folder[] = "/tmp/focusctl-not-a-port-dir-XXXXXX";
  // mkdtemp also edits its template in place, and returns null on failure.
  ASSERT_NE(::mkdtemp(folder), nullptr);

  // Each path is paired with the wording focusctl must use for it.
  const std::pair<const char*, const char*> names[] = {{path, "a file"}, {folder, "a directory"}};
  for (const auto& [name, kind] : names) {
    const Finished run = focusctl({"--port", name, "sys-info"});
    EXPECT_EQ(run.exit_code, 3) << name;
    EXPECT_NE(run.err.find(std::string(name) + " is " + kind + ", not a serial device"), std::string::npos)
        << run.err;
    // A non-device must not be reported as busy, which is the message a held port gets.
    EXPECT_EQ(run.err.find("in use"), std::string::npos) << run.err;
    // The hint lists common serial port names, including a Windows one, whatever ports this
    // machine has.
    for (const char* usual : {"/dev/ttyUSB0", "/dev/ttyACM0", "COM3"}) {
      EXPECT_NE(run.err.find(usual), std::string::npos) << run.err;
    }
  }
  // Reading the file back shows the open attempt wrote nothing into it.
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), content);
  ::unlink(path);
  ::rmdir(folder);
}

// ports --probe on three simulated ports: one that answers, one that stays
// silent to the system-information request, one that another program
// holds. Only the named ports are touched: never a port of this machine.
TEST(Focusctl, PortsProbeFindsThePortThatAnswersAndWritesNowhereWithoutYes) {
  // Counts traffic events heading toward any device. The count is atomic because one callback is
  // shared by all three simulators.
  std::atomic<int> requests_seen{0};
  const auto count_requests = [&requests_seen](const sim::TrafficEvent& event) {
    if (event.way == sim::TrafficEvent::Way::to_device) ++requests_seen;
  };
  std::string error;
  const auto device = sim::SimulatorThread::start(sim::SimOptions{}, error, count_requests);
  ASSERT_TRUE(device) << error;
  sim::SimOptions mute;
  // This simulator stays silent to 0xF5, the sys-info request code seen in the FailureRecordInJson
  // rows, so a probe of it times out.
  mute.device.silent.set(0xF5);
  const auto silent = sim::SimulatorThread::start(mute, error, count_requests);
  ASSERT_TRUE(silent) << error;
  const auto held = sim::SimulatorThread::start(sim::SimOptions{}, error, count_requests);
  ASSERT_TRUE(held) << error;

  // Without --yes, --probe only lists the ports it would write to, in argument order, and exits
  // with 2 before sending anything.
  const Finished refused = focusctl({"--json", "ports", "--probe", device->port(), silent->port()});
  EXPECT_EQ(refused.exit_code, 2);
  const JsonValue listed = only_object(refused);
  EXPECT_EQ(listed.at("would_write_to").size(), 2u);
  EXPECT_EQ(listed.at("would_write_to")[0].get<std::string>(), device->port());
  EXPECT_NE(refused.err.find("add --yes"), std::string::npos) << refused.err;
  EXPECT_EQ(requests_seen.load(), 0) << "nothing is sent without --yes";
  EXPECT_EQ(focusctl({"ports", "--yes"}).exit_code, 2) << "--yes alone probes nothing";

  // Opening the third port through the library makes it busy for focusctl. It is held only while
  // the probe runs.
  DeviceConnection* holder = focus_init(held->port().c_str());
  ASSERT_NE(holder, nullptr);
  // The ports are given in a new order so each state lands at a known index: silent, held,
  // answering.
  const Finished probed =
      focusctl({"--json", "ports", "--probe", "--yes", silent->port(), held->port(), device->port()});
  focus_close(holder);
  EXPECT_EQ(probed.exit_code, 0) << probed.err;
  const JsonValue json = only_object(probed);
  // answered counts only the port that replied. The other two still get an entry with their state.
  EXPECT_EQ(json.at("answered").get<long long>(), 1);
  const JsonValue& ports = json.at("ports");
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].at("state").get<std::string>(), "no answer");
  EXPECT_EQ(ports[0].at("status").get<long long>(), FOCUS_ERR_TIMEOUT);
  EXPECT_EQ(ports[1].at("state").get<std::string>(), "not opened");
  EXPECT_NE(ports[1].at("hint").get<std::string>().find("is in use"), std::string::npos)
      << ports[1].at("hint").get<std::string>();
  EXPECT_EQ(ports[2].at("state").get<std::string>(), "answered");
  EXPECT_EQ(ports[2].at("info").at("info3").get<long long>(), 50);

  // In text mode the answering port is named, and its field list starts after info1=.
  const Finished text = focusctl({"ports", "--probe", "--yes", device->port()});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_NE(text.out.find(device->port() + ": answers as the focus device does (info1="), std::string::npos)
      << text.out;
}

TEST(Focusctl, APortInUseIsSaidToBeInUse) {
  std::string error;
  const auto simulator = sim::SimulatorThread::start(sim::SimOptions{}, error);
  ASSERT_TRUE(simulator) << error;
  // The port is held through the library, so a second opener gets exit 3 and "is in use". After
  // focus_close the same command succeeds, which shows the hold ends with the close.
  DeviceConnection* holder = focus_init(simulator->port().c_str());
  ASSERT_NE(holder, nullptr);
  const Finished run = focusctl({"--port", simulator->port(), "laser-off"});
  focus_close(holder);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("is in use"), std::string::npos) << run.err;
  EXPECT_EQ(focusctl({"--port", simulator->port(), "laser-off"}).exit_code, 0) << "free again";
}

TEST(Focusctl, MatchCommandKeepsAStreamLeftRunningFromDecidingTheNextCall) {
  sim::SimOptions options;
  // A fast 1000 Hz stream and a 2000 ms focus run. A streamed focus result would end a wait that
  // accepted any result long before the completion.
  options.device.rate_hz = 1000;
  options.device.focus_ms = 2000;
  std::string error;
  const auto simulator = sim::SimulatorThread::start(options, error);
  ASSERT_TRUE(simulator) << error;
  // monitor with --count 1 leaves the device streaming, as the monitor test's "keeps streaming"
  // message shows. Results are therefore already flowing when single-focus starts.
  ASSERT_EQ(focusctl({"--port", simulator->port(), "monitor", "--count", "1"}).exit_code, 0);
  // With --match-command only a reply to the single-focus request ends the wait. An elapsed_ms of
  // at least the 2000 ms run shows that.
  const Finished run = focusctl({"--port", simulator->port(), "--json", "--match-command", "single-focus"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const JsonValue object = only_object(run);
  EXPECT_GE(object.at("elapsed_ms").get<long long>(), 2000)
      << "only the run's own completion ends it, not a streamed result";
}

TEST(Focusctl, MonitorPrintsEachResultWithARateAndASummary) {
  // Two passes: the default focus stream (kind 2) and --range (kind 3). The empty mode string,
  // tested through its first character, adds no argument.
  for (const auto& [mode, kind] : {std::pair{"", 2}, std::pair{"--range", 3}}) {
    std::vector<std::string> args = {"--sim", "--json", "--rate", "40", "monitor", "--count", "6"};
    if (*mode) args.push_back(mode);
    const Finished run = focusctl(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto lines = testing::parse_json_lines(run.out);
    ASSERT_TRUE(lines) << run.out;
    // Six result rows numbered from 1, plus the summary line.
    ASSERT_EQ(lines->size(), 7u) << run.out;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ((*lines)[i].at("n").get<long long>(), i + 1);
      EXPECT_EQ((*lines)[i].at("kind").get<long long>(), kind);
      EXPECT_EQ((*lines)[i].at("device").get<std::string>(), "simulator");
    }
    // Results come in bursts, one per read: the rate needs a second read.
    EXPECT_TRUE((*lines)[0].at("rate_hz").is_null());
    EXPECT_GT((*lines)[5].at("rate_hz").get<double>(), 0);
    // The last line is the summary, which counts all six results.
    EXPECT_TRUE(lines->back().at("summary").get<bool>());
    EXPECT_EQ(lines->back().at("results").get<long long>(), 6);
  }
}

TEST(Focusctl, MonitorStopsCleanlyOnCtrlC) {
  // Child runs focusctl in the background, so the test can read its lines while it runs and then
  // signal it.
  testing::Child monitor(kFocusctl, {"--sim", "monitor"});
  // Three heading lines come before any result, so the fourth line read is the first row.
  ASSERT_TRUE(monitor.read_line(20s)) << "the start line";
  ASSERT_TRUE(monitor.read_line(20s)) << "the results heading";
  ASSERT_TRUE(monitor.read_line(20s)) << "the column heading";
  const std::optional<std::string> first = monitor.read_line(20s);
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("focus result, status 1"), std::string::npos) << *first;
  // SIGINT is what Ctrl-C sends. monitor treats it as a normal stop and exits with 0, unlike the
  // 130 a waiting command gives.
  monitor.send_signal(SIGINT);
  const Finished finished = monitor.wait(20s);
  EXPECT_EQ(finished.exit_code, 0) << finished.err;
  EXPECT_NE(finished.out.find("stopped by Ctrl-C"), std::string::npos) << finished.out;
}

// Ctrl-C while a command waits for the device cancels the call: focusctl
// says so, writes nothing more to the line and exits 130. A single focus
// with no limit, whose acknowledgement never comes or whose completion
// would come in ten minutes, waits until then.
TEST(Focusctl, CtrlCDuringAWaitingCommandCancelsItAndExits130) {
  // Two ways the wait would hang: the device ignores the single-focus request, or its completion
  // is ten minutes away.
  const std::vector<std::vector<std::string>> simulators = {
      {"--silent", "single-focus"},
      {"--focus-ms", "600000"},
  };
  for (const std::vector<std::string>& simulator : simulators) {
    SCOPED_TRACE(simulator.front());
    // --trace writes each byte in both directions to stderr, which lets the test see when the
    // request has gone out.
    std::vector<std::string> args = {"--sim", "--trace"};
    args.insert(args.end(), simulator.begin(), simulator.end());
    // --timeout 0 removes the limit, so only the signal can end the wait.
    args.insert(args.end(), {"single-focus", "--timeout", "0"});
    testing::Child waiting(kFocusctl, args);
    // The request is out: the call now waits for the device.
    ASSERT_TRUE(waiting.await_error_text(" >> 5A", 20s));
    waiting.send_signal(SIGINT);
    const Finished finished = waiting.wait(20s);
    EXPECT_FALSE(finished.timed_out);
    // 130 is the exit code for a Ctrl-C cancel, and stdout names the FOCUS_ERR_CANCELLED status.
    EXPECT_EQ(finished.exit_code, 130) << finished.out << finished.err;
    EXPECT_NE(finished.out.find("FOCUS_ERR_CANCELLED"), std::string::npos) << finished.out;
    EXPECT_NE(finished.out.find("cancelled (Ctrl-C)"), std::string::npos) << finished.out;
    // Only one " >> " line may appear. If the first were missing, npos + 1 would wrap to 0 and the
    // second search would also find nothing, but the await above already requires it.
    const std::size_t first_write = finished.err.find(" >> ");
    EXPECT_EQ(finished.err.find(" >> ", first_write + 1), std::string::npos)
        << "nothing sent after the cancelled request:\n"
        << finished.err;
  }
}

TEST(Focusctl, TheDemoRunsEveryLibraryFunctionAndEachSucceeds) {
  const Finished run = focusctl({"--sim", "--json", "demo"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto lines = testing::parse_json_lines(run.out);
  ASSERT_TRUE(lines) << run.out;
  // At least 27 lines: the steps plus the closing summary line.
  ASSERT_GE(lines->size(), 27u);
  std::set<std::string> functions;
  // Every line except the final summary is a step. Each must succeed, be numbered from 1 in order,
  // and add the function name before '(' in its call to the set.
  for (std::size_t i = 0; i + 1 < lines->size(); ++i) {
    const JsonValue& step = (*lines)[i];
    EXPECT_TRUE(step.at("ok").get<bool>()) << step.at("call").get<std::string>();
    EXPECT_EQ(step.at("step").get<long long>(), static_cast<long long>(i + 1));
    const std::string& call = step.at("call").get<std::string>();
    functions.insert(call.substr(0, call.find('(')));
  }
  // Every export but the trace hook and the capture, which hand traffic to
  // a host's callback or a file and have no outcome of their own to show.
  std::set<std::string> shown = {
#define FOCUS_NAME(name) #name,
      FOCUS_EXPORT_LIST(FOCUS_NAME)
#undef FOCUS_NAME
  };
  // FOCUS_EXPORT_LIST applies FOCUS_NAME to each export, which fills the set with every export's
  // name as a string. The trace and capture hooks are then taken out.
  shown.erase("focus_set_trace");
  shown.erase("focus_set_capture");
  // Set equality means the demo called every remaining export and nothing outside the list.
  EXPECT_EQ(functions, shown);
  EXPECT_TRUE(lines->back().at("summary").get<bool>());
  EXPECT_EQ(lines->back().at("failed").get<long long>(), 0);

  const Finished text = focusctl({"--sim", "demo"});
  EXPECT_EQ(text.exit_code, 0);
  // The step count comes from the JSON run, with the summary line subtracted.
  const std::string all_succeeded = "All " + std::to_string(lines->size() - 1) + " steps succeeded";
  EXPECT_NE(text.out.find(all_succeeded), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("paced "), std::string::npos) << "both wait modes side by side";
}

TEST(Focusctl, ThePromptOptionRunsTheDemoInThePromptWaitMode) {
  // --prompt switches the demo to the prompt wait mode. The first step, which opens the
  // connection, names that mode in its result.
  const Finished run = focusctl({"--sim", "--prompt", "--json", "demo"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto lines = testing::parse_json_lines(run.out);
  ASSERT_TRUE(lines && !lines->empty()) << run.out;
  EXPECT_EQ((*lines)[0].at("result").get<std::string>(), "connection open, prompt wait mode");
  EXPECT_EQ(lines->back().at("failed").get<long long>(), 0);
}

TEST(Focusctl, TheDemoReportsAFailingStepAndItsExitCode) {
  // Refusing laser-off makes one step fail. The run exits with 4, the device-error class, and the
  // summary counts exactly that one failure.
  const Finished run = focusctl({"--sim", "--json", "--refuse", "laser-off", "demo"});
  EXPECT_EQ(run.exit_code, 4);
  const auto lines = testing::parse_json_lines(run.out);
  ASSERT_TRUE(lines && !lines->empty()) << run.out;
  EXPECT_EQ(lines->back().at("failed").get<long long>(), 1);
}

struct BadArguments {
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const BadArguments& c, std::ostream* out) {
  *out << name_of(c.args);
}

class BadArgumentsGetTheUsage : public ::testing::TestWithParam<BadArguments> {};

// Every row is a usage error without --json. It must exit normally with 2 and no signal, put its
// specific message and the usage text on stderr, and write nothing to stdout.
TEST_P(BadArgumentsGetTheUsage, WithExitCodeTwoAndNoCall) {
  const Finished run = focusctl(GetParam().args);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.signal, 0);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("usage: focusctl"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
}

// The rows cover a missing or unknown command, a missing --port or --sim, argument counts and
// ranges, and option values. They also cover misspellings answered with a suggestion, options that
// exclude each other, and bad input to encode, decode and doctor. The first row's empty list is
// named "nothing".
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArgumentsGetTheUsage,
    ::testing::Values(
        BadArguments{{}, "no command given"}, BadArguments{{"frobnicate"}, "unknown command"},
        BadArguments{{"laser-off"}, "give --port NAME (see `focusctl ports`) or --sim"},
        BadArguments{{"--rate", "40", "monitor"}, "give --port NAME (see `focusctl ports`) or --sim"},
        BadArguments{{"encode", "laser-off", "01"}, "laser-off takes 0 arguments"},
        BadArguments{{"encode", "query"}, "query sends no request"},
        BadArguments{{"laser-on"}, "laser-on takes 1 argument, got 0"},
        BadArguments{{"laser-on", "300"}, "N must be a whole number from 0 to 255"},
        BadArguments{{"laser-on", "abc"}, "not \"abc\""},
        BadArguments{{"calib-move", "1"}, "takes 2 arguments"},
        BadArguments{{"sync-time-set", "1", "2", "3", "70000"}, "W4 must be"},
        BadArguments{{"laser-off", "1"}, "takes 0 arguments"},
        BadArguments{{"query", "now"}, "takes no arguments"},
        BadArguments{{"single-focus", "--timeout"}, "--timeout"},
        BadArguments{{"sysinfo"}, "unknown command \"sysinfo\"; did you mean sys-info?"},
        BadArguments{{"single_focus"}, "did you mean single-focus?"},
        BadArguments{{"single-focus", "--timeout", "-5"}, "--timeout takes milliseconds"},
        BadArguments{{"monitor", "--count", "0"}, "--count takes"}, BadArguments{{"--port"}, "--port needs"},
        BadArguments{{"--port", "/dev/x", "--sim", "laser-off"}, "exclude each other"},
        BadArguments{{"--rate", "0", "demo"}, "--rate 0"},
        BadArguments{{"--unknown", "demo"}, "unknown option --unknown"},
        BadArguments{{"encode"}, "encode needs a command"}, BadArguments{{"encode", "XYZ"}, "is no command"},
        BadArguments{{"encode", "laser-offf"}, "\"laser-offf\" is no command; did you mean laser-off?"},
        BadArguments{{"encode", "sysinfo"}, "did you mean sys-info?"},
        BadArguments{{"encode", "nosuch"}, "a name: single-focus sys-info continuous-focus"},
        BadArguments{{"doctor"}, "PORT is required"},
        BadArguments{{"doctor", "/dev/x", "/dev/y"}, "not expected: /dev/y"},
        BadArguments{{"encode", "A7", "0x100"}, "not hex"}, BadArguments{{"decode", "5A", "zz"}, "not hex"}),
    [](const auto& info) { return name_of(info.param.args); });

// A codec vector: the arguments given to encode, and the frame text focusctl prints for them.
struct Vector {
  std::vector<std::string> encode;
  std::string frame;
};

void PrintTo(const Vector& c, std::ostream* out) {
  *out << name_of(c.encode);
}

class CodecVectors : public ::testing::TestWithParam<Vector> {};

// Checks one frame in both directions: encode must print it exactly, and decode must read it back
// as a single well-formed request piece.
TEST_P(CodecVectors, EncodeGivesTheFrameAndDecodeTakesItBack) {
  std::vector<std::string> args = {"encode"};
  args.insert(args.end(), GetParam().encode.begin(), GetParam().encode.end());
  const Finished encoded = focusctl(args);
  EXPECT_EQ(encoded.exit_code, 0) << encoded.err;
  EXPECT_EQ(encoded.out, GetParam().frame + "\n");

  // The frame text goes back in as one argument with spaces inside it.
  const Finished decoded = focusctl({"--json", "decode", GetParam().frame});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
  const JsonValue json = only_object(decoded);
  EXPECT_TRUE(json.at("ok").get<bool>());
  ASSERT_EQ(json.at("pieces").size(), 1u);
  const JsonValue& frame = json.at("pieces")[0];
  EXPECT_EQ(frame.at("type").get<std::string>(), "frame");
  // decode reports header 0x5A and direction 1 for a request. A device reply reads as direction 2,
  // as in the reply test below.
  EXPECT_EQ(frame.at("header").get<long long>(), 0x5A);
  EXPECT_EQ(frame.at("direction").get<long long>(), 1);
  EXPECT_TRUE(frame.at("crc_ok").get<bool>());
  // The CRC found in the frame must equal the one decode computes.
  EXPECT_EQ(frame.at("crc").get<long long>(), frame.at("crc_computed").get<long long>());
  EXPECT_EQ(frame.at("bytes").get<std::string>(), GetParam().frame);
}

// Argument bytes may come one per word, several joined in one word, or separated by commas, and a
// code may carry 0x. Each vector's frame is compared in full.
INSTANTIATE_TEST_SUITE_P(
    Library, CodecVectors,
    ::testing::Values(Vector{{"A1", "01"}, "5A 01 01 A1 01 94 61"},
                      Vector{{"0xF5", "01"}, "5A 01 01 F5 01 AA A1"}, Vector{{"A1"}, "5A 01 00 A1 82 84"},
                      Vector{{"A7", "01"}, "5A 01 01 A7 01 97 C1"},
                      Vector{{"A4", "07", "01", "02"}, "5A 01 03 A4 07 01 02 B6 74"},
                      Vector{{"C2", "01", "2C01", "F4,01"}, "5A 01 05 C2 01 2C 01 F4 01 EF ED"},
                      Vector{{"A8", "01", "2C"}, "5A 01 02 A8 01 2C B1 34"},
                      Vector{{"C6", "010201040305000600"}, "5A 01 09 C6 01 02 01 04 03 05 00 06 00 37 AC"}),
    [](const auto& info) { return name_of(info.param.encode); });

TEST(Focusctl, DecodeShowsEveryFieldAndFlagsBadBytes) {
  // Ten bytes where the frame needs eleven: decode exits with 1 and names the shortfall at byte 0.
  const Finished cut = focusctl({"decode", "5A0205A90301002C01DC"});
  EXPECT_EQ(cut.exit_code, 1) << "without its CRC the frame is incomplete";
  EXPECT_NE(cut.out.find("incomplete frame at byte 0 (10 bytes, a frame of 11)"), std::string::npos)
      << cut.out;

  // With no frame arguments, decode reads stdin. The three lines give a good frame, two stray
  // bytes, and a frame whose CRC does not match.
  const Finished text = focusctl({"decode"}, "5A 01 01 A7 01 97 C1\n13 37\n5A 01 01 A1 01 94 62\n");
  // Any bad piece makes decode exit with 1, even when a good frame sits beside it.
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_NE(text.out.find("frame 1 at byte 0 (7 bytes): 5A 01 01 A7 01 97 C1"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("command    A7 laser-off (focus_laser_off)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("crc        C197, computed C197: match"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("stray bytes at byte 7 (2): 13 37"), std::string::npos) << text.out;
  // The mismatch line shows the received and the computed CRC side by side.
  EXPECT_NE(text.out.find("crc        6294, computed 6194: MISMATCH"), std::string::npos) << text.out;
}

TEST(Focusctl, DecodeReadsDeviceRepliesAsTheLibraryDoes) {
  // A range result: kind 3, status 1, code 0, value 300 (2C 01).
  const Finished run = focusctl({"--json", "decode", "5A 02 05 A9 03 01 00 2C 01 DC 4F"});
  EXPECT_EQ(run.exit_code, 0);
  const JsonValue json = only_object(run);
  ASSERT_EQ(json.at("pieces").size(), 1u);
  const JsonValue& frame = json.at("pieces")[0];
  EXPECT_TRUE(frame.at("crc_ok").get<bool>());
  // Direction 2 marks a device reply. decode names its command and reads its payload the way the
  // library does.
  EXPECT_EQ(frame.at("direction").get<long long>(), 2);
  EXPECT_EQ(frame.at("name").get<std::string>(), "single-range");
  EXPECT_EQ(frame.at("payload").get<std::string>(), "03 01 00 2C 01");
  EXPECT_EQ(frame.at("reply").get<std::string>(), "range result ok value 300");
}

TEST(Focusctl, HelpListsEverySubcommand) {
  const Finished run = focusctl({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  // The help text must mention every subcommand, the --refuse and --replay options, and the
  // exit-status section.
  for (const char* name : {"init",
                           "single-focus",
                           "continuous-focus",
                           "calib-mode",
                           "calib-move",
                           "calib-save",
                           "laser-on",
                           "laser-off",
                           "laser-power",
                           "single-range",
                           "continuous-range",
                           "lift-control",
                           "ext-trigger-set",
                           "ext-trigger-fire",
                           "auto-descend",
                           "fixed-cycle",
                           "sync-time-set",
                           "sync-time-get",
                           "power-off",
                           "query",
                           "sys-info",
                           "monitor",
                           "demo",
                           "encode",
                           "decode",
                           "doctor",
                           "--refuse",
                           "--replay",
                           "Exit status"}) {
    EXPECT_NE(run.out.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace focus::ctl

namespace focus::ctl {
namespace {

// A file in the test's temporary folder, removed with it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp makes a fresh directory from this pattern, so each TempDir gets its own.
    char pattern[] = "/tmp/focusctl-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  // remove_all deletes the directory together with everything the test wrote into it.
  ~TempDir() { std::filesystem::remove_all(path_); }
  // file("") gives the directory's own path with a trailing '/', which the bad-destination cases
  // use as a --csv target.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads the whole file as bytes. A file that could not be opened reads as an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // Each search resumes one past the last hit, so overlapping hits are counted: "aaa" holds "aa"
  // twice.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(Simulator, EveryResultSaysItCameFromTheSimulator) {
  const Finished text = focusctl({"--sim", "single-range"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_NE(text.out.find("focus_single_range(): FOCUS_OK (0) in "), std::string::npos) << text.out;
  // The text line ends with "(simulator)" after the timing.
  EXPECT_NE(text.out.find(" ms (simulator)\n"), std::string::npos) << text.out;

  const Finished monitor = focusctl({"--sim", "--json", "--rate", "100", "monitor", "--count", "3"});
  const auto lines = testing::parse_json_lines(monitor.out);
  // Three rows plus the summary, and every line, summary included, names the device.
  ASSERT_TRUE(lines && lines->size() == 4) << monitor.out;
  for (const JsonValue& line : *lines) EXPECT_EQ(line.at("device").get<std::string>(), "simulator");

  const Finished demo = focusctl({"--sim", "--json", "demo"});
  const auto steps = testing::parse_json_lines(demo.out);
  ASSERT_TRUE(steps && !steps->empty()) << demo.out;
  for (const JsonValue& step : *steps) EXPECT_EQ(step.at("device").get<std::string>(), "simulator");

  // Against a real path the device field is that path, even when the path does not open.
  const Finished missing = focusctl({"--json", "--port", "/dev/focusctl-no-such-port", "laser-off"});
  EXPECT_EQ(only_object(missing).at("device").get<std::string>(), "/dev/focusctl-no-such-port")
      << "a port is named";
}

TEST(Simulator, ServesOneEndOfASerialPairWithFocusctlOnTheOther) {
  // A linked pair of serial ends, named after the temp directory and this process's id so that
  // parallel runs do not clash.
  const testing::SerialPair pair(::testing::TempDir() + "focusctl_pair_" + std::to_string(::getpid()));
  ASSERT_TRUE(pair.ready()) << "socat made no pair";
  const auto on_pair = [&pair](std::vector<std::string> args) {
    // --sim-device puts the simulator on one end while focusctl talks through --port on the other,
    // the same path a real port takes.
    args.insert(args.begin(), {"--sim", "--sim-device", pair.sim_end(), "--port", pair.host_end()});
    return focusctl(args);
  };
  // Device error code 12 through the pair gives exit 4, the message with that code, and the
  // "(simulator)" mark.
  const Finished failed = on_pair({"--fail-code", "12", "single-focus"});
  EXPECT_EQ(failed.exit_code, 4) << failed.out << failed.err;
  EXPECT_NE(failed.out.find("单次对焦失败，设备错误码:12"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("(simulator)"), std::string::npos) << failed.out;
  const Finished info = on_pair({"--json", "sys-info"});
  EXPECT_EQ(only_object(info).at("device").get<std::string>(), "simulator");
  EXPECT_EQ(info.exit_code, 0) << info.err;

  // The simulator's end taken by someone else: the simulator cannot start.
  DeviceConnection* holder = focus_init(pair.sim_end().c_str());
  ASSERT_NE(holder, nullptr);
  const Finished busy = on_pair({"laser-off"});
  EXPECT_EQ(busy.exit_code, 3);
  // Failing to start the simulator counts as an open failure: exit 3, with the system's reason
  // naming that end.
  EXPECT_NE(busy.err.find("cannot start the simulator: " + pair.sim_end() + ": Device or resource busy"),
            std::string::npos)
      << busy.err;
  focus_close(holder);
}

TEST(Trace, ShowsEveryByteBothWaysAndMarksTheBadOnes) {
  // Noise before every reply and every reply corrupted: the acknowledgement
  // never passes, and the trace shows why.
  const Finished run =
      focusctl({"--sim", "--trace", "--noise", "1", "--corrupt", "1", "--replay", "1", "laser-off"});
  EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
  // The request line shows the hex bytes after ">>", followed by the request decoded as command
  // name, code and payload.
  EXPECT_NE(run.err.find(">> 5A 01 01 A7 01 97 C1"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("laser-off (A7) 01"), std::string::npos) << "the request decoded\n" << run.err;
  EXPECT_NE(run.err.find("<< "), std::string::npos) << run.err;
  // "!!" lines flag what the reader rejected: noise shows as stray bytes, and the corrupted reply
  // as a bad CRC.
  EXPECT_NE(run.err.find("!! stray bytes"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("!! bad CRC: laser-off (A7)"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.find("trace") == std::string::npos) << "the trace goes to stderr";

  // A clean run shows the reply after "<<" and an ok acknowledgement, with no "!!" lines at all.
  const Finished clean = focusctl({"--sim", "--trace", "laser-off"});
  EXPECT_EQ(clean.exit_code, 0);
  EXPECT_NE(clean.err.find("<< 5A 02 03 A7 01 01 00 D7 C3"), std::string::npos) << clean.err;
  EXPECT_NE(clean.err.find("laser-off (A7) ack ok"), std::string::npos) << clean.err;
  EXPECT_EQ(clean.err.find("!!"), std::string::npos) << clean.err;
  EXPECT_EQ(focusctl({"--sim", "laser-off"}).err.find("trace"), std::string::npos) << "no trace unasked";
}

TEST(TimeoutDiagnosis, NothingCameBack) {
  // The device is silent to laser-off (A7), so the run exits with 5. The text diagnosis lists
  // likely causes: the port, the power and the 115200 line speed.
  const Finished text = focusctl({"--sim", "--silent", "A7", "laser-off"});
  EXPECT_EQ(text.exit_code, 5);
  EXPECT_NE(text.out.find("no byte came back"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("the wrong port"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("power"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("115200"), std::string::npos) << text.out;

  const JsonValue json = only_object(focusctl({"--sim", "--json", "--silent", "A7", "laser-off"}));
  // line.bytes counts every byte that came back during the wait, which is 0 here.
  EXPECT_EQ(json.at("line").at("bytes").get<long long>(), 0);
  EXPECT_EQ(json.at("diagnosis").get<std::string>().rfind("no byte came back", 0), 0u)
      << json.at("diagnosis").get<std::string>();
}

TEST(TimeoutDiagnosis, BadChecksumsCameBack) {
  // With corrupted replies the diagnosis counts bytes, frames, bad CRCs and stray bytes, and
  // points at the line speed and swapped A and B wires.
  const Finished text = focusctl({"--sim", "--corrupt", "1", "--replay", "1", "laser-off"});
  EXPECT_EQ(text.exit_code, 5);
  EXPECT_NE(text.out.find("9 bytes came back: 1 frame, 1 with a bad CRC, 0 stray bytes"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("115200 baud"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("A and B swapped"), std::string::npos) << text.out;

  // Without --replay the byte count is still 9. The bad bytes may show as a bad CRC or as stray
  // bytes, so only their sum is checked.
  const JsonValue json = only_object(focusctl({"--sim", "--json", "--corrupt", "1", "laser-off"}));
  EXPECT_EQ(json.at("line").at("bytes").get<long long>(), 9);
  EXPECT_GE(
      json.at("line").at("bad_crc").get<long long>() + json.at("line").at("stray_bytes").get<long long>(), 1);

  // --echo makes the line return our own request. With the reply silenced, the diagnosis
  // recognises it as an echo.
  const Finished echo = focusctl({"--sim", "--echo", "--silent", "A7", "laser-off"});
  EXPECT_NE(echo.out.find("1 of our own requests echoed"), std::string::npos) << echo.out;
  EXPECT_NE(echo.out.find("echoes what it sends"), std::string::npos) << echo.out;
}

TEST(Ports, ListsThePortsAsJsonAndTheOpenFailureNamesThem) {
  // ports --json lists this machine's ports. Only the shape is checked, because the set of ports
  // depends on the machine.
  const Finished run = focusctl({"--json", "ports"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const JsonValue json = only_object(run);
  EXPECT_EQ(json.at("command").get<std::string>(), "ports");
  ASSERT_TRUE(json.at("ports").is_array());
  EXPECT_EQ(json.at("count").get<long long>(), static_cast<long long>(json.at("ports").size()));
  std::string names;
  for (const JsonValue& port : json.at("ports")) {
    EXPECT_EQ(port.at("name").get<std::string>().rfind("/dev/", 0), 0u) << port.at("name").get<std::string>();
    // names rebuilds the comma-joined list that the open failure prints.
    names += (names.empty() ? "" : ", ") + port.at("name").get<std::string>();
  }
  const Finished text = focusctl({"ports"});
  EXPECT_EQ(text.exit_code, 0);
  const Finished missing = focusctl({"--port", "/dev/focusctl-no-such-port", "laser-off"});
  // The missing-port error must list the same ports, or "none". This relies on the set not
  // changing between the two runs.
  EXPECT_NE(missing.err.find("serial ports found: " + (names.empty() ? std::string("none") : names)),
            std::string::npos)
      << missing.err;
}

// A network line that does not open is explained as one, for every kind of
// command: no /dev, no list of this machine's serial ports.
TEST(Ports, ANetworkLineThatDoesNotOpenGetsHintsAboutTheServer) {
  std::string url;
  {
    // A port just let go: nothing listens on it.
    sim::SimOptions options;
    options.listen = "0";
    std::string error;
    const auto closed = sim::SimulatorThread::start(options, error);
    ASSERT_TRUE(closed) << error;
    url = closed->port();
  }
  const std::string address = url.substr(std::string("tcp://").size());
  for (const std::string& name : {url, "rfc2217://" + address}) {
    // Three kinds of command (a single request, a monitor and sys-info) must each fail to open in
    // the same way.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"laser-off"}, std::vector<std::string>{"monitor", "--count", "1"},
          std::vector<std::string>{"sys-info"}}) {
      std::vector<std::string> args = {"--port", name};
      args.insert(args.end(), command.begin(), command.end());
      const Finished run = focusctl(args);
      SCOPED_TRACE(name + " " + command.front());
      EXPECT_EQ(run.exit_code, 3) << run.err;
      EXPECT_NE(run.err.find("cannot open " + name), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("nothing accepted the connection at " + address), std::string::npos) << run.err;
      // A network failure must not be explained with serial-device hints.
      EXPECT_EQ(run.err.find("/dev/"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("serial ports found"), std::string::npos) << run.err;
    }
  }
}

// Every kind of command through tcp:// to a simulator listening in this
// process, in both wait modes.
TEST(Ports, EveryKindOfCommandWorksThroughATcpLine) {
  sim::SimOptions options;
  // Same listen setting. A short 50 ms focus run and a 200 Hz stream keep each case quick, and
  // 0xA3 is refused so calib-mode fails.
  options.listen = "0";
  options.device.focus_ms = 50;
  options.device.rate_hz = 200;
  options.device.refuse.set(0xA3);  // calib-mode
  std::string error;
  const auto served = sim::SimulatorThread::start(options, error);
  ASSERT_TRUE(served) << error;
  const std::string url = served->port();
  struct Case {
    std::vector<std::string> command;
    int exit_code;
    const char* says;
  };
  // Each case lists the command, its exit code and a phrase expected in stdout or stderr.
  const Case cases[] = {
      {{"laser-on", "255"}, 0, "FOCUS_OK"},
      {{"single-focus"}, 0, "FOCUS_OK"},
      {{"sys-info"}, 0, "FOCUS_OK"},
      {{"calib-mode"}, 4, "FOCUS_ERR_DEVICE"},
      {{"monitor", "--count", "10"}, 0, "10 results in"},
  };
  // Both wait modes, the default and --prompt, run every case against the same simulator.
  for (const bool prompt : {false, true}) {
    for (const Case& c : cases) {
      std::vector<std::string> args = {"--port", url};
      if (prompt) args.push_back("--prompt");
      args.insert(args.end(), c.command.begin(), c.command.end());
      SCOPED_TRACE(c.command.front() + (prompt ? " --prompt" : ""));
      const Finished run = focusctl(args);
      EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
      EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    }
  }
}

// The summary counts its rate as the rows do: the results a read brought,
// with those the same read left for later queries, so a count reached in
// the middle of a read does not lower the summary below the rows.
TEST(Monitor, TheSummaryRateAgreesWithTheRows) {
  // 60 rows at 100 Hz plus the summary. The last row's rate and the summary's rate must both be
  // within 12 Hz of 100.
  const Finished run = focusctl({"--sim", "--rate", "100", "--json", "monitor", "--count", "60"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = testing::parse_json_lines(run.out);
  ASSERT_TRUE(lines && lines->size() == 61u) << run.out;
  // Index 59 is the last row; index 60 is the summary.
  const double last_row = (*lines)[59].at("rate_hz").get<double>();
  const double summary = lines->back().at("rate_hz").get<double>();
  EXPECT_NEAR(last_row, 100, 12) << run.out;
  EXPECT_NEAR(summary, 100, 12) << run.out;
}

TEST(Monitor, MeasuresARateOf200AndWritesCsvAndSvg) {
  TempDir dir;
  // The simulator's own log is kept so the values it sent can be compared with the rows in the
  // CSV.
  const std::string csv = dir.file("results.csv"), svg = dir.file("results.svg"), log = dir.file("sim.log");
  const Finished run = focusctl(
      {"--sim", "--rate", "200", "--log", log, "monitor", "--count", "200", "--csv", csv, "--plot", svg});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // One row per result, the values in the order the simulator sent them.
  std::istringstream rows(read_text(csv));
  std::string line;
  // The first line read is the CSV header.
  std::getline(rows, line);
  EXPECT_EQ(line, "host_ms,kind,status,code,value");
  std::vector<long> values;
  double last_ms = 0;
  while (std::getline(rows, line)) {
    double ms = 0;
    unsigned kind = 0, status = 0, code = 0;
    long value = 0;
    // Each row must parse into all five fields: host_ms as a double, the rest as integers.
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%u,%u,%u,%ld", &ms, &kind, &status, &code, &value), 5) << line;
    EXPECT_GE(ms, last_ms) << "host times never run backwards";
    last_ms = ms;
    // Every row must be a focus result, since no --range was given.
    EXPECT_EQ(kind, unsigned{protocol::kFocusResult});
    values.push_back(value);
  }
  ASSERT_EQ(values.size(), 200u);
  std::vector<long> sent;
  std::istringstream log_lines(read_text(log));
  const std::string marker = "focus result ok value ";
  // The simulator keeps streaming after monitor stops, so only as many sent values as there are
  // rows are taken, in log order.
  while (std::getline(log_lines, line) && sent.size() < values.size()) {
    const std::size_t at = line.find(marker);
    // Only device-to-host log lines count, and in them the value follows the marker text.
    if (line.find("dev->host") != std::string::npos && at != std::string::npos) {
      sent.push_back(std::stol(line.substr(at + marker.size())));
    }
  }
  EXPECT_EQ(values, sent);

  // The host reads every 100 ms, so results come 20 at a time; over the
  // whole run the rate is the simulator's.
  EXPECT_NE(run.out.find("200 results in "), std::string::npos) << run.out;
  const std::size_t rate_at = run.out.find("mean rate ");
  ASSERT_NE(rate_at, std::string::npos) << run.out;
  // 10 is the length of "mean rate ", and stod reads the number that follows it.
  const double rate = std::stod(run.out.substr(rate_at + 10));
  // The wide bounds around 200 allow for results arriving in bursts of about 20.
  EXPECT_GT(rate, 120);
  EXPECT_LT(rate, 280);
  EXPECT_NE(run.out.find("stddev"), std::string::npos);
  EXPECT_NE(run.out.find("longest gap"), std::string::npos);
  EXPECT_NE(run.err.find("keeps streaming"), std::string::npos) << run.err;

  // A well-formed SVG document: Python's XML parser reads it.
  const std::string document = read_text(svg);
  EXPECT_NE(document.find("<svg"), std::string::npos);
  // Exactly one polyline holds the plotted results.
  EXPECT_EQ(count_of(document, "<polyline"), 1u);
  // The Python script parses the SVG and checks that the root is an svg element in the SVG
  // namespace. It then prints the polyline's point count, which must equal the 200 results.
  const Finished parsed = testing::run_program(
      "/usr/bin/python3",
      {"-c",
       "import sys, xml.etree.ElementTree as E\n"
       "root = E.parse(sys.argv[1]).getroot()\n"
       "assert root.tag == '{http://www.w3.org/2000/svg}svg', root.tag\n"
       "points = root.find('{http://www.w3.org/2000/svg}polyline').get('points').split()\n"
       "print(len(points))\n",
       svg});
  EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
  EXPECT_EQ(parsed.out, "200\n");
}

// encode NAME gives exactly what the library's export writes: each export
// runs here on a scripted line and its request is compared.
struct EncodedExport {
  std::vector<std::string> encode;
  // Makes the export's call on an open connection, so its request lands on the scripted line.
  std::function<void(DeviceConnection*)> call;
};

void PrintTo(const EncodedExport& c, std::ostream* out) {
  *out << name_of(c.encode);
}

class EncodeByName : public ::testing::TestWithParam<EncodedExport> {};

TEST_P(EncodeByName, GivesTheRequestTheExportSends) {
  // The connection is opened on a ScriptedLine, which records everything written to it.
  focus::testing::ScriptedLine line;
  DeviceConnection* dev = connection::open_connection(line, "COM1");
  ASSERT_NE(dev, nullptr);
  // The export's return value is ignored; only the bytes of its request matter here.
  GetParam().call(dev);
  connection::close_connection(dev);

  std::vector<std::string> args = {"encode"};
  args.insert(args.end(), GetParam().encode.begin(), GetParam().encode.end());
  const Finished run = focusctl(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Everything the line recorded from open to close must equal encode's output, so the export's
  // request must be the only bytes written.
  EXPECT_EQ(run.out, focus::testing::hex(line.written()) + "\n");
}

// Arguments of zero and of typical values check how each field is encoded. single-focus --timeout
// 0 is paired with a 100 ms library timeout, so the request must not depend on the timeout.
// sys-info gets a zeroed SysInfo to fill.
INSTANTIATE_TEST_SUITE_P(
    EveryExport, EncodeByName,
    ::testing::Values(
        EncodedExport{{"continuous-focus"}, [](DeviceConnection* d) { focus_continuous_focus(d); }},
        EncodedExport{{"calib-mode"}, [](DeviceConnection* d) { focus_calib_mode(d); }},
        EncodedExport{{"calib-move", "0", "0"}, [](DeviceConnection* d) { focus_calib_move(d, 0, 0); }},
        EncodedExport{{"calib-move", "10", "500"}, [](DeviceConnection* d) { focus_calib_move(d, 10, 500); }},
        EncodedExport{{"calib-save"}, [](DeviceConnection* d) { focus_calib_save(d); }},
        EncodedExport{{"laser-on", "0"}, [](DeviceConnection* d) { focus_laser_on(d, 0); }},
        EncodedExport{{"laser-on", "80"}, [](DeviceConnection* d) { focus_laser_on(d, 80); }},
        EncodedExport{{"laser-off"}, [](DeviceConnection* d) { focus_laser_off(d); }},
        EncodedExport{{"laser-power", "0"}, [](DeviceConnection* d) { focus_laser_power(d, 0); }},
        EncodedExport{{"single-range"}, [](DeviceConnection* d) { focus_single_range(d); }},
        EncodedExport{{"continuous-range"}, [](DeviceConnection* d) { focus_continuous_range(d); }},
        EncodedExport{{"lift-control", "0"}, [](DeviceConnection* d) { focus_lift_control(d, 0); }},
        EncodedExport{{"ext-trigger-set"}, [](DeviceConnection* d) { focus_ext_trigger_set(d); }},
        EncodedExport{{"ext-trigger-fire"}, [](DeviceConnection* d) { focus_ext_trigger_fire(d); }},
        EncodedExport{{"auto-descend"}, [](DeviceConnection* d) { focus_auto_descend(d); }},
        EncodedExport{{"fixed-cycle", "0", "0"}, [](DeviceConnection* d) { focus_fixed_cycle(d, 0, 0); }},
        EncodedExport{{"fixed-cycle", "300", "500"},
                      [](DeviceConnection* d) { focus_fixed_cycle(d, 300, 500); }},
        EncodedExport{{"sync-time-set", "0", "0", "0", "0"},
                      [](DeviceConnection* d) {
                        const SyncTime t{0, 0, 0, 0};
                        focus_sync_time_set(d, &t);
                      }},
        EncodedExport{{"sync-time-set", "1", "2", "3", "65535"},
                      [](DeviceConnection* d) {
                        const SyncTime t{1, 2, 3, 65535};
                        focus_sync_time_set(d, &t);
                      }},
        EncodedExport{{"sync-time-get"}, [](DeviceConnection* d) { focus_sync_time_get(d); }},
        EncodedExport{{"power-off"}, [](DeviceConnection* d) { focus_power_off(d); }},
        EncodedExport{{"single-focus"}, [](DeviceConnection* d) { focus_single_focus(d); }},
        EncodedExport{{"single-focus", "--timeout", "0"},
                      [](DeviceConnection* d) { focus_single_focus_timeout(d, 100); }},
        EncodedExport{{"sys-info"},
                      [](DeviceConnection* d) {
                        SysInfo info{};
                        focus_read_sys_info(d, &info);
                      }}),
    [](const auto& info) { return name_of(info.param.encode); });

TEST(EncodeByName, LaserOffIsTheLibrarysRequestNotARawFrame) {
  // By name, encode goes through the library's export. A bare hex code is framed exactly as given,
  // and the two frames differ.
  EXPECT_EQ(focusctl({"encode", "laser-off"}).out, "5A 01 01 A7 01 97 C1\n");
  EXPECT_EQ(focusctl({"encode", "A7"}).out, "5A 01 00 A7 02 86\n") << "a hex code stays a raw frame";
}

// A monitor destination that cannot be written: a label, the options that name it, and the
// system's reason text.
struct BadDestination {
  const char* what;
  // Builds the options as paths inside the case's own TempDir.
  std::vector<std::string> (*options)(const TempDir& dir);
  const char* reason;  // the operating system's words
};

// The cases are a directory, a missing parent folder, and a bad --plot next to a good --csv. In
// the third case the second file must also be checked before anything is sent.
const BadDestination kBadDestinations[] = {
    {"--csv to a directory",
     [](const TempDir& dir) {
       return std::vector<std::string>{"--csv", dir.file("")};
     },
     "Is a directory"},
    {"--csv in a missing directory",
     [](const TempDir& dir) {
       return std::vector<std::string>{"--csv", dir.file("missing/r.csv")};
     },
     "No such file or directory"},
    {"--plot in a missing directory, --csv fine",
     [](const TempDir& dir) {
       return std::vector<std::string>{"--csv", dir.file("r.csv"), "--plot", dir.file("missing/r.svg")};
     },
     "No such file or directory"},
};

TEST(Monitor, ADestinationThatCannotBeWrittenStopsItBeforeAnythingIsSent) {
  for (const BadDestination& bad : kBadDestinations) {
    SCOPED_TRACE(bad.what);
    // A fresh TempDir for each case, so the log starts empty; a log that was never written also
    // reads as empty.
    TempDir dir;
    const std::string log = dir.file("sim.log");
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"--sim", "--log", log, "monitor", "--count", "1"};
      // --json goes in front, and the monitor's file options come last.
      if (json) args.insert(args.begin(), "--json");
      const std::vector<std::string> options = bad.options(dir);
      args.insert(args.end(), options.begin(), options.end());
      const Finished run = focusctl(args);
      EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
      EXPECT_NE(run.err.find(bad.reason), std::string::npos) << run.err;
      // No host->dev line may appear in the simulator log, which shows the destinations were
      // checked before any request was sent.
      EXPECT_EQ(read_text(log).find("host->dev"), std::string::npos) << "sent:\n" << read_text(log);
      if (json) {
        const JsonValue object = only_object(run);
        EXPECT_FALSE(object.at("ok").get<bool>());
        EXPECT_NE(object.at("error").get<std::string>().find(bad.reason), std::string::npos);
      }
    }
  }
}

TEST(Monitor, AFileThatFailsAtTheEndMakesTheSummaryNotOk) {
  // /dev/full accepts the open but fails writes with "No space left on device". The test is
  // skipped where /dev/full is missing or not writable.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const Finished run =
      focusctl({"--sim", "--json", "--rate", "200", "monitor", "--count", "3", "--csv", "/dev/full"});
  // The write fails at the end, after the results were read: exit 1, the reason on stderr, and the
  // summary line still printed with ok false.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  const auto lines = testing::parse_json_lines(run.out);
  ASSERT_TRUE(lines && !lines->empty()) << run.out;
  EXPECT_TRUE(lines->back().at("summary").get<bool>());
  EXPECT_FALSE(lines->back().at("ok").get<bool>());
}

TEST(Demo, OnARealPortItListsItsCallsAndWaitsForYes) {
  std::string error;
  std::vector<std::string> traffic;
  std::mutex traffic_lock;
  // Each traffic note is recorded under the lock, since both the simulator's callback and the test
  // touch the vector.
  const auto simulator =
      sim::SimulatorThread::start(sim::SimOptions{}, error, [&](const sim::TrafficEvent& e) {
        const std::lock_guard<std::mutex> hold(traffic_lock);
        traffic.push_back(e.note);
      });
  ASSERT_TRUE(simulator) << error;

  const Finished text = focusctl({"--port", simulator->port(), "demo"});
  // On a real port the demo without --yes lists its calls, asks for demo --yes and exits with 2.
  EXPECT_EQ(text.exit_code, 2) << text.err;
  for (const char* call : {"focus_lift_control(40)", "focus_fixed_cycle(300, 500)", "focus_power_off()"}) {
    EXPECT_NE(text.out.find(call), std::string::npos) << call << " is not listed:\n" << text.out;
  }
  EXPECT_NE(text.err.find("demo --yes"), std::string::npos) << text.err;

  const Finished json = focusctl({"--json", "--port", simulator->port(), "demo"});
  EXPECT_EQ(json.exit_code, 2);
  const JsonValue object = only_object(json);
  EXPECT_FALSE(object.at("ok").get<bool>());
  // The JSON form gives the list of calls the demo would make.
  EXPECT_GT(object.at("calls").size(), 20u);

  const std::lock_guard<std::mutex> hold(traffic_lock);
  // gtest streams the message only on failure, so traffic.front() is read only when the vector is
  // not empty.
  EXPECT_TRUE(traffic.empty()) << "the device was sent: " << traffic.front();
}

struct Diagnosis {
  std::vector<std::string> args;
  std::string says;
};

TEST(Focusctl, ATimeoutIsExplainedByWhatCameBack) {
  // Four timeouts, each explained by its own cause: an acknowledged run longer than an explicit
  // 1000 ms limit, one longer than the default 5000 ms, a silent device, and a query with nothing
  // waiting.
  const Diagnosis cases[] = {
      // The limit leaves the acknowledgement ample time on a loaded machine.
      {{"--sim", "--focus-ms", "4000", "single-focus", "--timeout", "1000"},
       "the device acknowledged; the focus run did not complete within 1000 ms"},
      {{"--sim", "--focus-ms", "6000", "single-focus"},
       "the device acknowledged; the focus run did not complete within 5000 ms"},
      {{"--sim", "--silent", "single-focus", "single-focus", "--timeout", "100"}, "no byte came back"},
      {{"--sim", "query"}, "no result was waiting: start a continuous mode or a single range first"},
  };
  for (const Diagnosis& diagnosis : cases) {
    SCOPED_TRACE(name_of(diagnosis.args));
    const Finished run = focusctl(diagnosis.args);
    // Every case is a timeout with exit 5. The diagnosis sentence must appear in the text output
    // and in the JSON diagnosis field.
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_NE(run.out.find(diagnosis.says), std::string::npos) << run.out;

    std::vector<std::string> json_args = diagnosis.args;
    // The same arguments again, with --json in front.
    json_args.insert(json_args.begin(), "--json");
    const JsonValue object = only_object(focusctl(json_args));
    EXPECT_NE(object.at("diagnosis").get<std::string>().find(diagnosis.says), std::string::npos);
  }
}

}  // namespace
}  // namespace focus::ctl
