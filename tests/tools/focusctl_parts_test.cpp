// focusctl's parts that need no device: argument checks, port names, JSON
// text, exit codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "command_catalog.h"
#include "command_rows.h"
#include "device_commands.h"
#include "device_session.h"
#include "invocation.h"
#include "json_output.h"
#include "port_diagnosis.h"
#include "port_name.h"
#include "status_codes.h"

namespace focus::ctl {
namespace {

// Only COM followed by a number from 10 upward, with no leading zero and no other characters, gets
// the device-namespace prefix, in either letter case; a name that already carries the prefix, a
// POSIX path or an empty name comes back unchanged.
TEST(PortName, WindowsGetsTheDeviceNamespaceFromCom10Up) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "COM1"},
      {"COM9", "COM9"},
      {"COM10", "\\\\.\\COM10"},
      {"com12", "\\\\.\\com12"},
      {"COM256", "\\\\.\\COM256"},
      {"\\\\.\\COM10", "\\\\.\\COM10"},
      {"COM1X", "COM1X"},
      {"COM010", "COM010"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"", ""},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(sim::windows_port_path(given), expected) << given;
#ifndef _WIN32
  // library_port_name adds the prefix only when built for Windows; elsewhere COM12 reaches the
  // library as typed.
  EXPECT_EQ(sim::library_port_name("COM12"), "COM12") << "only Windows adds the prefix";
#endif
}

TEST(PortName, NetworkNamesReachTheLibraryAsGiven) {
  for (const char* name : {"tcp://127.0.0.1:4001", "rfc2217://[::1]:4001", "tcp://COM12:4001"}) {
    EXPECT_EQ(sim::windows_port_path(name), name);
    EXPECT_EQ(sim::library_port_name(name), name);
  }
}

#ifndef _WIN32
// The library's codes for a network line that did not open, each with the
// hint that fits it; none of them sends the user to /dev.
TEST(OpenFailureHint, ANetworkLineGetsHintsAboutTheServerAndTheNetwork) {
  // Each case pairs a network port and an errno with a fragment the hint must contain.
  struct Case {
    const char* port;
    int os_error;
    const char* says;
  };
  const Case cases[] = {
      {"tcp://127.0.0.1:4001", ECONNREFUSED,
       "nothing accepted the connection at 127.0.0.1:4001: is the server"},
      {"rfc2217://plant-box:4002", ECONNREFUSED, "nothing accepted the connection at plant-box:4002"},
      {"tcp://10.1.2.3:4001", ETIMEDOUT, "10.1.2.3:4001 did not answer in time"},
      {"tcp://no-such-host:4001", ENOENT, "no host is called no-such-host:"},
      {"rfc2217://[fe80::1]:4001", ENOENT, "no host is called [fe80::1]:"},
      {"tcp://127.0.0.1:99999", EINVAL,
       "tcp://127.0.0.1:99999 is no network line name: write tcp://HOST:PORT"},
      {"tcp://127.0.0.1:4001", ECONNRESET, "another client may hold the line"},
      {"rfc2217://127.0.0.1:4001", EPROTO, "for a server in raw mode use tcp://127.0.0.1:4001"},
      {"tcp://127.0.0.1:4001", EHOSTUNREACH, "that the network reaches 127.0.0.1"},
  };
  // The trace labels any failure with the port and the error number, since several cases share a
  // port.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + std::to_string(c.os_error));
    const OpenFailure failure = diagnose_open_failure(c.port, c.os_error);
    EXPECT_NE(failure.hint.find(c.says), std::string::npos) << failure.hint;
    // A network line's hint must not send the user to device files or serial settings.
    EXPECT_EQ(failure.hint.find("/dev"), std::string::npos) << failure.hint;
    EXPECT_EQ(failure.hint.find("serial"), std::string::npos) << failure.hint;
    // The reason carries the numeric error, so the raw code is never lost behind the hint.
    EXPECT_NE(failure.reason.find(std::to_string(c.os_error)), std::string::npos) << failure.reason;
  }
  // A serial name keeps its own hints, a name merely like a network one too.
  EXPECT_NE(diagnose_open_failure("/dev/ttyUSB9", ENOENT).hint.find("no port is called /dev/ttyUSB9"),
            std::string::npos);
  // With only one slash after tcp: the name is not taken as a network line and gets the serial
  // port hint.
  EXPECT_NE(diagnose_open_failure("tcp:/127.0.0.1:4001", ENOENT).hint.find("no port is called"),
            std::string::npos);
}
#else
// On Windows GetLastError() holds the Winsock code.
TEST(OpenFailureHint, ANetworkLineGetsHintsAboutTheServerAndTheNetwork) {
  // Every Windows case opens the same rfc2217 name; only the error code changes, and none of the
  // hints may point to Device Manager, while a missing COM9 must.
  const std::pair<int, const char*> cases[] = {
      {WSAECONNREFUSED, "nothing accepted the connection at 127.0.0.1:4001"},
      {WSAETIMEDOUT, "127.0.0.1:4001 did not answer in time"},
      {WSAHOST_NOT_FOUND, "no host is called 127.0.0.1"},
      {ERROR_INVALID_PARAMETER, "is no network line name"},
      {WSAECONNRESET, "another client may hold the line"},
      {WSAEPROTONOSUPPORT, "for a server in raw mode use tcp://127.0.0.1:4001"},
  };
  for (const auto& [code, says] : cases) {
    SCOPED_TRACE(code);
    const OpenFailure failure = diagnose_open_failure("rfc2217://127.0.0.1:4001", code);
    EXPECT_NE(failure.hint.find(says), std::string::npos) << failure.hint;
    EXPECT_EQ(failure.hint.find("Device Manager"), std::string::npos) << failure.hint;
  }
  EXPECT_NE(diagnose_open_failure("COM9", ERROR_FILE_NOT_FOUND).hint.find("Device Manager"),
            std::string::npos);
}
#endif

// argv excludes the program name; error_part is a fragment that must appear in the error text, and
// it is checked only when ok is false.
struct ParseCase {
  std::vector<std::string> argv;
  bool ok;
  const char* error_part;  // for a failure
};

TEST(Invocation, GlobalOptionsComeBeforeTheCommand) {
  Invocation out;
  std::string error;
  // --json follows the command's own argument and is still taken as a global option.
  ASSERT_TRUE(parse_invocation({"--port", "/dev/ttyUSB0", "laser-on", "80", "--json"}, out, error)) << error;
  EXPECT_EQ(out.port, "/dev/ttyUSB0");
  EXPECT_EQ(out.command, "laser-on");
  // The argument is already checked and converted to a number while parsing, not when the command
  // runs.
  EXPECT_EQ(out.args.values, Values{80}) << "checked and typed as the command line is read";
  EXPECT_TRUE(out.json) << "--json is taken anywhere";
  EXPECT_FALSE(out.prompt);
  EXPECT_FALSE(out.match_command);
  Invocation prompt;
  ASSERT_TRUE(parse_invocation({"--prompt", "--match-command", "--port", "COM3", "laser-off"}, prompt, error))
      << error;
  EXPECT_TRUE(prompt.prompt);
  EXPECT_TRUE(prompt.match_command);
#ifndef _WIN32
  Invocation sim;
  ASSERT_TRUE(parse_invocation({"--sim", "--refuse", "A7", "--split", "--json", "sys-info"}, sim, error))
      << error;
  EXPECT_TRUE(sim.sim_requested);
  // A7 is read as hex, so the refuse set gets bit 0xA7 for that command code.
  EXPECT_TRUE(sim.sim.device.refuse.test(0xA7));
  EXPECT_TRUE(sim.sim.line.split);
  EXPECT_EQ(sim.command, "sys-info");
#endif
}

// Each case checks the return value and, for failures, only that the error contains its fragment;
// a success case's error text is not looked at.
TEST(Invocation, BadCommandLinesSayWhatIsWrong) {
  const ParseCase cases[] = {
      {{}, false, "no command"},
      {{"--port"}, false, "--port needs"},
      {{"--bogus", "laser-off"}, false, "unknown option --bogus"},
#ifndef _WIN32
      {{"--port", "/dev/x", "--sim", "laser-off"}, false, "exclude each other"},
      {{"--port", "/dev/x", "--split", "laser-off"}, false, "exclude each other"},
      {{"--rate", "0", "laser-off"}, false, "--rate 0"},
#else
      {{"--sim", "laser-off"}, false, "--sim --sim-device COMn --port COMm"},
#endif
      {{"--sim", "--sim-device", "COM20", "laser-off"}, false, "goes with --sim and --port OTHER"},
      {{"--sim-device", "COM20", "--port", "COM21", "laser-off"}, false, "goes with --sim and --port OTHER"},
#ifndef _WIN32
      {{"--sim", "--sim-device", "COM20", "--port", "COM21", "--link", "/tmp/x", "laser-off"},
       false,
       "exclude each other"},
#else
      // No pseudo-terminal to name: --link is not offered.
      {{"--sim", "--sim-device", "COM20", "--port", "COM21", "--link", "/tmp/x", "laser-off"},
       false,
       "--link"},
#endif
      {{"--sim", "--sim-device", "", "--port", "COM21", "laser-off"}, false, "expected a serial line"},
      {{"--sim", "--sim-device", "COM20", "--port", "COM20", "laser-off"}, false, "both name COM20"},
#ifdef _WIN32
      {{"--sim", "--sim-device", "com20", "--port", "\\\\.\\COM20", "laser-off"}, false, "both name"},
#else
      {{"--sim", "--sim-device", "/dev/null", "--port", "/dev/../dev/null", "laser-off"}, false, "both name"},
#endif
      {{"--sim", "--sim-device", "COM20", "--port", "COM21", "--refuse", "A7", "laser-off"}, true, ""},
      {{"--help"}, true, ""},
  };
  for (const ParseCase& c : cases) {
    Invocation out;
    std::string error;
    // Names the failing case by its first word, or "(none)" for the empty command line.
    EXPECT_EQ(parse_invocation(c.argv, out, error), c.ok) << (c.argv.empty() ? "(none)" : c.argv[0]);
    if (!c.ok) {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
  }
}

// Every row is a subcommand: listed in the usage with its summary, chosen
// by its name, and with a --help of its own.
TEST(CommandRows, EveryRowIsReachableAndHasItsHelp) {
  Invocation usage;
  std::string error;
  ASSERT_TRUE(parse_invocation({"--help"}, usage, error)) << error;
  for (const CommandRow& row : command_rows()) {
    // The usage lists each row on a line of its own, indented two spaces and followed by a space.
    EXPECT_NE(usage.help_text.find("\n  " + row.name + " "), std::string::npos) << row.name;
    EXPECT_NE(usage.help_text.find(row.summary), std::string::npos) << row.name;
    ASSERT_TRUE(row.declare && row.run) << row.name;

    std::vector<std::string> words = {"--port", "COM3", row.name};
    // A simple command gets one "0" for each argument it declares, so parsing can succeed; other
    // rows are called with no arguments.
    if (const SimpleCommand* simple = find_simple_command(row.name))
      words.resize(words.size() + simple->args.size(), "0");
    Invocation chosen;
    EXPECT_TRUE(parse_invocation(words, chosen, error)) << row.name << ": " << error;
    // The chosen row must be the very entry in the table, compared by address, not a copy.
    EXPECT_EQ(chosen.row, &row) << row.name;

    Invocation help;
    // "NAME --help" is accepted without --port and resolves to the help row, whose text starts
    // with the row's summary line.
    ASSERT_TRUE(parse_invocation({row.name, "--help"}, help, error)) << row.name << ": " << error;
    EXPECT_EQ(help.row, find_command_row(kHelpCommand)) << row.name;
    EXPECT_EQ(help.help_text.rfind(row.summary + "\n", 0), 0u) << help.help_text;
  }
}

// Every simulator option in focusctl's usage, the serial line as --sim-device.
TEST(CommandRows, TheSimulatorsOptionsAreFocusctlsToo) {
  Invocation usage;
  std::string error;
  ASSERT_TRUE(parse_invocation({"--help"}, usage, error)) << error;
  for (const sim::SimOption& option : sim::sim_option_table()) {
    // The simulator's device option is offered by focusctl as --sim-device; every other option
    // keeps its own name.
    const std::string name = std::string(option.name) == sim::kDeviceOption ? "--sim-device" : option.name;
    EXPECT_NE(usage.help_text.find("  " + name + " "), std::string::npos) << name;
    EXPECT_NE(usage.help_text.find(option.help), std::string::npos) << name;
  }
}

// Unlike ParseCase, the error must equal the whole message exactly.
struct ArgumentCase {
  std::vector<std::string> argv;
  const char* error;  // the whole message
};

// The commands' own checks, with their messages, after the device options.
TEST(CommandRows, ArgumentsAreRefusedWithTheirMessages) {
  const ArgumentCase cases[] = {
      {{"laser-on", "300"}, "laser-on: N must be a whole number from 0 to 255, not \"300\""},
      {{"laser-on"}, "laser-on takes 1 argument, got 0 (laser-on N)"},
      {{"single-focus", "--timeout", "x"},
       "single-focus: --timeout takes milliseconds, 0 (no limit) to 4294967295, not \"x\""},
      {{"single-focus", "--timeout", "4294967296"},
       "single-focus: --timeout takes milliseconds, 0 (no limit) to 4294967295, not \"4294967296\""},
      {{"single-focus", "5"}, "single-focus takes only [--timeout MS]"},
      {{"monitor", "--count", "0"}, "monitor: --count takes a number of results from 1, not \"0\""},
      {{"monitor", "--csv", ""},
       "monitor takes only [--range] [--count N] [--csv FILE] [--plot FILE.svg], not \"--csv\""},
      {{"demo", "now"}, "demo takes only --yes"},
      {{"query", "now"}, "query takes no arguments"},
      {{"ports", "--yes"}, "ports: --yes and port names go with --probe"},
  };
  for (const ArgumentCase& c : cases) {
    // A valid --port comes first, so each failure comes from the command's own check.
    std::vector<std::string> argv = {"--port", "COM3"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    Invocation out;
    std::string error;
    EXPECT_FALSE(parse_invocation(argv, out, error)) << c.error;
    EXPECT_EQ(error, c.error);
    // refused_arguments marks an error raised by a command's arguments, as opposed to one from the
    // global options.
    EXPECT_TRUE(out.refused_arguments) << c.error;
  }
  Invocation out;
  std::string error;
  // The empty --port is reported, and laser-on's 300 never checked, since the device options are
  // checked first.
  EXPECT_FALSE(parse_invocation({"--port", "", "laser-on", "300"}, out, error));
  EXPECT_EQ(error, "--port needs a port name, such as /dev/ttyUSB0 or COM3")
      << "the device options come first";
  EXPECT_FALSE(out.refused_arguments);
}

TEST(CommandRows, RunFunctionsGetTypedValues) {
  Invocation focus;
  std::string error;
  ASSERT_TRUE(parse_invocation({"--port", "COM3", "single-focus", "--timeout", "0x10"}, focus, error))
      << error;
  // Numbers may be written in hex: 0x10 gives 16.
  EXPECT_EQ(focus.args.timeout_ms, 16u);
  Invocation monitor;
  ASSERT_TRUE(parse_invocation({"--port", "COM3", "monitor", "--count", "3", "--range", "--csv", "r.csv"},
                               monitor, error))
      << error;
  EXPECT_EQ(monitor.args.monitor.count, 3u);
  EXPECT_TRUE(monitor.args.monitor.range);
  EXPECT_EQ(monitor.args.monitor.csv, "r.csv");
  Invocation encode;
  ASSERT_TRUE(parse_invocation({"encode", "A7", "--json", "01"}, encode, error)) << error;
  // encode keeps its words as raw strings, but --json between them is still taken out as a global
  // option.
  EXPECT_EQ(encode.args.words, (std::vector<std::string>{"A7", "01"}));
  EXPECT_TRUE(encode.json);

  // The panel's and encode's way in: a command's words alone.
  CommandArgs args;
  // parse_command_words returns the matched row, or nullptr on error, and fills args with typed
  // values; 65535 is accepted.
  EXPECT_EQ(parse_command_words({"sync-time-set", "1", "2", "3", "65535"}, args, error),
            find_command_row("sync-time-set"));
  EXPECT_EQ(args.values, (Values{1, 2, 3, 65535}));
  // On failure it gives nullptr and the same message the full command line would give.
  EXPECT_EQ(parse_command_words({"single-focus", "--timeout", "4294967296"}, args, error), nullptr);
  EXPECT_EQ(error,
            "single-focus: --timeout takes milliseconds, 0 (no limit) to 4294967295, not \"4294967296\"");
}

TEST(DeviceCommands, ValuesAreCheckedAgainstTheBitsTheLibrarySends) {
  const SimpleCommand* calib_move = find_simple_command("calib-move");
  ASSERT_NE(calib_move, nullptr);
  Values values;
  std::string error;
  // X takes 0 to 255 and Y 0 to 65535, matching the bit widths the library sends; 0xFFFF is
  // accepted as hex.
  EXPECT_TRUE(parse_values("calib-move", calib_move->args, {"255", "0xFFFF"}, values, error)) << error;
  EXPECT_EQ(values, (Values{255, 65535}));
  EXPECT_FALSE(parse_values("calib-move", calib_move->args, {"256", "1"}, values, error));
  EXPECT_NE(error.find("X must be a whole number from 0 to 255, not \"256\""), std::string::npos) << error;
  EXPECT_FALSE(parse_values("calib-move", calib_move->args, {"1", "65536"}, values, error));
  EXPECT_FALSE(parse_values("calib-move", calib_move->args, {"1"}, values, error));
  EXPECT_NE(error.find("takes 2 arguments, got 1 (calib-move X Y)"), std::string::npos) << error;
  // Rejected: empty text, a sign, a fraction, a bare 0x prefix, trailing letters and leading
  // whitespace.
  for (const char* bad : {"", "-1", "1.5", "0x", "12a", " 1"}) {
    std::uint32_t ignored = 0;
    EXPECT_FALSE(parse_uint(bad, 255, ignored)) << bad;
  }
}

TEST(DeviceCommands, EveryCatalogCommandHasItsSubcommandOfTheSameName) {
  for (const text::CommandInfo& info : text::command_catalog()) {
    // These two catalog commands have their own subcommands rather than simple ones.
    if (info.name == "single-focus" || info.name == "sys-info") continue;  // commands of their own
    const SimpleCommand* command = find_simple_command(info.name);
    ASSERT_NE(command, nullptr) << info.name;
    EXPECT_EQ(command->export_name, info.export_name);
  }
  // The count shows there are no simple commands beyond the catalog's, once the two skipped ones
  // are subtracted.
  EXPECT_EQ(simple_commands().size(), text::command_catalog().size() - 2);
  EXPECT_EQ(call_text("focus_fixed_cycle", {300, 500}), "focus_fixed_cycle(300, 500)");
}

TEST(JsonOutput, KeepsTheFieldOrderAndUtf8AndSurvivesBadBytes) {
  Json json = Json::object();
  json["error"] = "单次对焦失败，设备错误码:7";
  json["odd"] = "a\"b\\c\nd\x01";
  json["status"] = -6;
  json["none"] = nullptr;
  EXPECT_EQ(json_line(json),
            "{\"error\":\"单次对焦失败，设备错误码:7\",\"odd\":\"a\\\"b\\\\c\\nd\\u0001\",\"status\":-6,"
            "\"none\":null}");
  // A port name in another encoding must not end focusctl.
  json["device"] = std::string("COM\xff");
  // A byte that is not valid UTF-8, 0xFF here, is written as U+FFFD (EF BF BD) rather than making
  // the output fail.
  EXPECT_NE(json_line(json).find("\"device\":\"COM\xef\xbf\xbd\""), std::string::npos) << json_line(json);
}

TEST(StatusCodes, EachFailureClassHasItsExitCode) {
  EXPECT_EQ(exit_code_for(FOCUS_OK), kExitOk);
  EXPECT_EQ(exit_code_for(FOCUS_ERR_DEVICE), kExitDevice);
  EXPECT_EQ(exit_code_for(FOCUS_ERR_TIMEOUT), kExitTimeout);
  EXPECT_EQ(exit_code_for(FOCUS_ERR_WRITE), kExitWrite);
  // Running out of memory and a port that is not open share the generic failure code.
  EXPECT_EQ(exit_code_for(FOCUS_ERR_NO_MEMORY), kExitFailure);
  EXPECT_EQ(exit_code_for(FOCUS_ERR_NOT_OPEN), kExitFailure);
  // 130 is the shell's usual exit status for a process interrupted by Ctrl-C (128 plus SIGINT's
  // number 2).
  EXPECT_EQ(exit_code_for(FOCUS_ERR_CANCELLED), 130);
}

#ifndef _WIN32
// Every status focus.h defines, read from the header's text: each has its
// name and a meaning of focusctl's own, not the words for a status the
// library does not document. (Under Wine the source tree's path is not
// the program's; the native run reads the same header.)
TEST(StatusCodes, EveryStatusOfTheHeaderHasItsNameAndAMeaning) {
  // FOCUS_HEADER_PATH must be defined to the header's path when the test is built.
  std::ifstream header(FOCUS_HEADER_PATH);
  ASSERT_TRUE(header) << FOCUS_HEADER_PATH;
  const std::regex status_define(R"(^#define (FOCUS_(OK|ERR_\w+)) \(?(-?\d+)\)?\s*/\*\*<)");
  // The meaning returned for INT32_MIN is taken as the fallback text for an unknown status; every
  // documented status must give something other than it.
  const std::string_view undocumented = status_meaning(INT32_MIN);
  int found = 0;
  for (std::string line; std::getline(header, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, status_define)) continue;
    const auto status = static_cast<std::int32_t>(std::stol(match[3].str()));
    ++found;
    EXPECT_EQ(focus_status_name(status), match[1].str());
    EXPECT_NE(status_meaning(status), undocumented) << match[1];
  }
  // Guards against the pattern silently matching nothing, which would let the loop pass without
  // checking anything.
  EXPECT_GE(found, 8) << "no status table read from " << FOCUS_HEADER_PATH;
}
#endif

TEST(StatusCodes, OnlyCallsThatStoreAMessageShowIt) {
  // Maps a timed-out call's kind to its call family and asks whether that family stores a message
  // for the status.
  const auto stores = [](TimedOutCall::Kind kind, std::int32_t status) {
    return exchange::stores_message(call_family(TimedOutCall{kind}), status);
  };
  using Kind = TimedOutCall::Kind;
  EXPECT_TRUE(stores(Kind::single_focus, FOCUS_ERR_DEVICE));
  EXPECT_TRUE(stores(Kind::single_focus, FOCUS_ERR_TIMEOUT));
  // A simple command's reply stores a message only for write and not-open failures, not for a
  // device refusal or a timeout.
  EXPECT_FALSE(stores(Kind::reply, FOCUS_ERR_DEVICE)) << "a refused simple command stores none";
  EXPECT_FALSE(stores(Kind::reply, FOCUS_ERR_TIMEOUT));
  EXPECT_TRUE(stores(Kind::reply, FOCUS_ERR_WRITE));
  EXPECT_TRUE(stores(Kind::reply, FOCUS_ERR_NOT_OPEN));
  EXPECT_FALSE(stores(Kind::query, FOCUS_ERR_TIMEOUT)) << "collecting stores none";
}

}  // namespace
}  // namespace focus::ctl
