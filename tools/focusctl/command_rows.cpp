/*
 * Builds focusctl's command table once and reads command words against it. Each row pairs a name
 * and summary with a declare function and a run function. The declare function adds CLI11 options
 * to the row's subcommand and checks them in a final callback that throws ArgumentRefusal. Device
 * rows wrap their ConnectionCall in run_on_device and also keep it as on_connection; the other
 * rows run a function of their own. add_command_rows puts every row on an app, and
 * parse_command_words parses one command's words through that same table. The panel's entry point
 * is set from outside and kept in a function-local static.
 */
#include "command_rows.h"

#include "console_text.h"
#include "device_session.h"
#include "exchange/wait_policy.h"
#include "invocation.h"
#include "offline.h"
#include "output_file.h"
#include "port_probe.h"
#include "protocol/command_table.h"
#include "status_codes.h"
#include "usage_error.h"

namespace focus::ctl {

namespace {

constexpr const char* kJsonHelp = "one JSON object per line instead of text";

// The words after a device command, as they come; its check says what each
// may be.
std::shared_ptr<std::vector<std::string>> add_words(CLI::App& command, const std::string& synopsis,
                                                    bool& json) {
  // Shared, so the final callback, which runs after this function has returned, still sees the
  // words CLI11 filled in. expected(0, -1) takes any number of words, leaving the callback to
  // decide which are wrong.
  auto words = std::make_shared<std::vector<std::string>>();
  command.add_option("ARGS", *words, synopsis)->expected(0, -1);
  command.add_flag("--json", json, kJsonHelp);
  return words;
}

// A device command without arguments or options.
void declare_bare(const std::string& name, CLI::App& command, bool& json) {
  const auto words = add_words(command, "", json);
  // name is copied into the callback, because the string passed in does not outlive the
  // subcommand.
  command.final_callback([name, words] {
    if (!words->empty()) throw ArgumentRefusal(name + " takes no arguments");
  });
}

void declare_simple(const SimpleCommand& simple, CLI::App& command, CommandArgs& args, bool& json) {
  std::string synopsis;
  // Example: two args a and b with max 100 and 255 give the synopsis "a (0-100) b (0-255)".
  for (const ValueArg& arg : simple.args) {
    synopsis +=
        (synopsis.empty() ? "" : " ") + std::string(arg.name) + " (0-" + std::to_string(arg.max) + ")";
  }
  const auto words = add_words(command, synopsis, json);
  // simple and args are captured by reference, so both must still exist when CLI11 runs this
  // callback during the parse.
  command.final_callback([&simple, &args, words] {
    std::string error;
    if (!parse_values(simple.name, simple.args, *words, args.values, error)) throw ArgumentRefusal(error);
  });
}

void declare_single_focus(CLI::App& command, CommandArgs& args, bool& json) {
  const auto words = add_words(command, "", json);
  // Read as a string so that the check below gives its own message and range instead of CLI11's.
  const auto timeout = std::make_shared<std::string>();
  CLI::Option* option =
      command.add_option("--timeout", *timeout, "the limit in ms, 0 (no limit) to 4294967295")
          ->type_name("MS");
  command.final_callback([&args, words, timeout, option] {
    if (!words->empty()) throw ArgumentRefusal("single-focus takes only [--timeout MS]");
    // Without --timeout, timeout_ms stays unset.
    if (option->count() == 0) return;
    std::uint32_t ms = 0;
    // parse_uint is given the uint32 maximum as its bound; 0 is accepted and means no limit.
    if (!parse_uint(*timeout, 0xFFFFFFFFu, ms)) {
      throw ArgumentRefusal("single-focus: --timeout takes milliseconds, 0 (no limit) to 4294967295, not \"" +
                            *timeout + "\"");
    }
    args.timeout_ms = ms;
  });
}

void declare_monitor(CLI::App& command, CommandArgs& args, bool& json) {
  const auto words = add_words(command, "", json);
  const auto count = std::make_shared<std::string>();
  command.add_flag("--range", args.monitor.range, "continuous range instead of continuous focus");
  CLI::Option* count_option = command.add_option("--count", *count, "stop after N results")->type_name("N");
  CLI::Option* csv_option =
      command.add_option("--csv", args.monitor.csv, "write one row per result to FILE, row by row")
          ->type_name("FILE");
  CLI::Option* plot_option =
      command
          .add_option("--plot", args.monitor.plot,
                      "draw the values over time into FILE.svg; keeps every result in memory for the "
                      "drawing: 16 bytes each, 58 MB an hour at 1000 results/s (up to twice that while the "
                      "list grows)")
          ->type_name("FILE.svg");
#ifdef _WIN32
  const std::string stops = "Ctrl-C, Ctrl-Break or a closed output";
#else
  const std::string stops = "Ctrl-C, SIGTERM, SIGHUP or a closed output (| head)";
#endif
  command.footer(stops +
                 " end the run in order: the rows and the plot so far written, the summary printed where the "
                 "output still goes, the simulator's --link removed; exit status 0 when the files were "
                 "written.\n" +
                 output::kHowFilesAreWritten);
  command.final_callback([&args, words, count, count_option, csv_option, plot_option] {
    const auto refuse = [](const std::string& word) {
      throw ArgumentRefusal(
          "monitor takes only [--range] [--count N] [--csv FILE] [--plot FILE.svg], not \"" + word + "\"");
    };
    // Only the first stray word is named in the message.
    if (!words->empty()) refuse(words->front());
    if (count_option->count() > 0) {
      std::uint32_t results = 0;
      // The bound is 1000000000, and 0 is refused here even though parse_uint reads it.
      if (!parse_uint(*count, 1000000000u, results) || results == 0) {
        throw ArgumentRefusal("monitor: --count takes a number of results from 1, not \"" + *count + "\"");
      }
      args.monitor.count = results;
    }
    // An empty FILE given to --csv or --plot is refused, with the message naming the option.
    if (csv_option->count() > 0 && args.monitor.csv.empty()) refuse("--csv");
    if (plot_option->count() > 0 && args.monitor.plot.empty()) refuse("--plot");
  });
}

void declare_demo(CLI::App& command, CommandArgs& args, bool& json) {
  const auto words = add_words(command, "", json);
  command.add_flag("--yes", args.confirmed,
                   "on a real port: go ahead (the tour moves the lift, runs a fixed cycle, saves a "
                   "calibration and powers the device off; without --yes it lists its commands and stops)");
  command.final_callback([words] {
    if (!words->empty()) throw ArgumentRefusal("demo takes only --yes");
  });
}

// No --json here, so json is left alone.
void declare_panel(CLI::App& command, CommandArgs& args, bool&) {
  const auto listen = std::make_shared<std::string>();
  CLI::Option* listen_option =
      command.add_option("--listen", *listen, "the address to serve on (default 127.0.0.1, a free port)")
          ->type_name("HOST:PORT");
  command
      .add_option("--allow-host", args.panel.allow_hosts,
                  "another host name the page may be reached by (with a --listen address not on loopback)")
      ->type_name("NAME");
  command.add_flag("--open", args.panel.open_browser,
                   "open the page in the desktop's browser through a private start page (readable by "
                   "you alone, removed at exit), so that the token is never on a command line");
  command.final_callback([&args, listen, listen_option] {
    // listen stays unset unless --listen was given.
    if (listen_option->count() > 0) args.panel.listen = *listen;
  });
}

// encode and decode take hex bytes and names alike: their words as they
// come, --json taken out.
void declare_offline(CLI::App& command, CommandArgs& args, bool& json) {
  // With prefix_command, CLI11 leaves the words after the command unparsed in remaining(), so hex
  // bytes and names reach the run function as they were typed.
  command.prefix_command();
  command.final_callback([&command, &args, &json] {
    // Every "--json", wherever it stands, sets json and is left out. The other words keep their
    // order.
    for (const std::string& word : command.remaining()) {
      if (word == "--json") {
        json = true;
      } else {
        args.words.push_back(word);
      }
    }
  });
}

void declare_ports(CLI::App& command, CommandArgs& args, bool& json) {
  command.add_flag("--json", json, "one JSON object instead of text");
  command.add_flag(
      "--probe", args.ports.probe,
      "send the system-information request to each port that is not in use (or to each PORT "
      "given) and say which answered as the device does; lists them and needs --yes. Exit status "
      "0 when one answered, 3 when none could be probed (each skipped: in use, or not a serial "
      "line), 5 when those probed did not answer");
  command.add_flag("--yes", args.ports.yes, "with --probe: do send the requests");
  const auto words = std::make_shared<std::vector<std::string>>();
  command.add_option("PORT", *words, "with --probe: only these ports")->expected(0, -1);
  command.final_callback([&args, words] {
    for (const std::string& word : *words) {
      // An empty word, or one starting with '-', is refused rather than taken as a port name.
      if (word.empty() || word[0] == '-') {
        throw ArgumentRefusal("ports takes only [--probe [--yes] [PORT...]], not \"" + word + "\"");
      }
    }
    args.ports.ports = *words;
    // --yes and port names are refused unless --probe is also given.
    if (!args.ports.probe && (args.ports.yes || !args.ports.ports.empty())) {
      throw ArgumentRefusal("ports: --yes and port names go with --probe");
    }
  });
}

void declare_doctor(CLI::App& command, CommandArgs& args, bool& json) {
  command.add_flag("--json", json, "one JSON object instead of text");
  command.add_flag("--yes", args.doctor.yes,
                   "also send the system-information request once in each wait mode and time it");
  command.add_option("PORT", args.doctor.port, "the serial port: /dev/ttyUSB0, COM3 (or --port NAME)");
  command.final_callback([&args] {
    // A PORT starting with '-' is refused as a stray option rather than taken as a port.
    if (!args.doctor.port.empty() && args.doctor.port[0] == '-') {
      throw ArgumentRefusal("doctor takes one PORT and [--yes], not \"" + args.doctor.port + "\"");
    }
  });
}

// Function-local static, so the entry exists whenever the panel row's run reads it and
// set_panel_entry can fill it at any time before that.
std::function<int(const Invocation&)>& panel_entry() {
  static std::function<int(const Invocation&)> entry;
  return entry;
}

using Declare = std::function<void(CLI::App& command, CommandArgs& args, bool& json)>;

// A device command that makes its call on a connection it opens.
CommandRow device_row(std::string name, std::string summary, Declare declare, ConnectionCall call) {
  // run starts null. It is then set from on_connection, because call has just been moved into the
  // row.
  CommandRow row{std::move(name), std::move(summary), std::move(declare), nullptr, std::move(call)};
  row.run = [call = row.on_connection](const Invocation& invocation) {
    return run_on_device(invocation, call);
  };
  return row;
}

// A device command without arguments or options.
CommandRow bare_row(std::string name, std::string summary, ConnectionCall call) {
  // name is copied into this lambda before the next line moves it into the row.
  Declare declare = [name](CLI::App& command, CommandArgs&, bool& json) {
    declare_bare(name, command, json);
  };
  return device_row(std::move(name), std::move(summary), std::move(declare), std::move(call));
}

int run_help(const Invocation& invocation) {
  print_text(stdout, "%s", invocation.help_text.c_str());
  return kExitOk;
}

std::vector<CommandRow> make_rows() {
  // Both entries are looked up by name at compile time, because the references are constexpr.
  constexpr const protocol::CommandEntry& single_focus_entry =
      protocol::kCommandTable[protocol::command_index("single-focus")];
  constexpr const protocol::CommandEntry& sys_info_entry =
      protocol::kCommandTable[protocol::command_index("sys-info")];
  std::vector<CommandRow> rows;
  rows.push_back(bare_row("init", "open the port and close it again", nullptr));
  // Opening is the whole command: its report is the open's.
  rows.back().run = [](const Invocation& invocation) { return run_on_device(invocation, nullptr, true); };
  rows.push_back(device_row("single-focus",
                            std::string(single_focus_entry.summary) + " (" +
                                std::to_string(exchange::kDefaultSingleFocusLimitMs) +
                                " ms; 0 waits without limit)",
                            declare_single_focus, single_focus_call()));
  // One row per simple command, in the order of simple_commands(). Each lambda holds a reference
  // to its element, so that list must outlive the rows.
  for (const SimpleCommand& simple : simple_commands()) {
    rows.push_back(device_row(
        std::string(simple.name), std::string(simple.summary),
        [&simple](CLI::App& command, CommandArgs& args, bool& json) {
          declare_simple(simple, command, args, json);
        },
        simple_call(simple)));
  }
  rows.push_back(bare_row("query", "collect one focus or range result the device has sent", query_call()));
  rows.push_back(bare_row("sys-info", std::string(sys_info_entry.summary), sys_info_call()));
  // Rows with a null on_connection run their own function and offer no single call to other
  // callers.
  rows.push_back({"monitor",
                  "start continuous focus (or range) and show the results as they arrive, until Ctrl-C",
                  declare_monitor, run_monitor_command, nullptr});
  rows.push_back({"demo", "a guided tour: every operation, with a table of outcomes", declare_demo,
                  run_demo_command, nullptr});
  rows.push_back(
      {"panel", "the device in a browser: a page on this machine to run every command, with a live chart",
       declare_panel,
       [](const Invocation& invocation) { return panel_entry() ? panel_entry()(invocation) : kExitFailure; },
       nullptr});
  rows.push_back(
      {"encode",
       "encode NAME [ARGS]: the request the library sends for device command NAME (encode laser-on "
       "80); encode CMD [BYTES...]: a raw host frame for hex code CMD with the payload in hex",
       declare_offline,
       [](const Invocation& invocation) { return run_encode(invocation.args.words, invocation.json); },
       nullptr});
  rows.push_back(
      {"decode",
       "decode [HEX...]: the frames in the hex bytes (or standard input), each field and whether "
       "its CRC matches; decode --capture FILE: a capture (--capture) as --trace prints the traffic, with "
       "the time in seconds from its first packet",
       declare_offline,
       [](const Invocation& invocation) { return run_decode(invocation.args.words, invocation.json); },
       nullptr});
  rows.push_back(
      {"ports", "the serial ports of this machine and what identifies them", declare_ports,
       [](const Invocation& invocation) { return run_ports_command(invocation.args.ports, invocation.json); },
       nullptr});
  rows.push_back(
      {"doctor",
       "doctor PORT: the port's USB-serial adapter and its latency timer, whether the port is free, its line "
       "settings; with --yes the time of one system-information request in each wait mode",
       declare_doctor,
       [](const Invocation& invocation) {
         // The port as doctor's own PORT, or as focusctl's --port, as every
         // other command takes it.
         DoctorOptions options = invocation.args.doctor;
         // When both are given, doctor's own PORT wins over --port.
         if (options.port.empty()) options.port = invocation.port;
         if (options.port.empty()) {
           return usage_error("doctor: PORT is required (focusctl doctor PORT)", invocation.json);
         }
         return run_doctor(options, invocation.json);
       },
       nullptr});
  // help declares nothing, so no option or argument is accepted after it.
  rows.push_back({kHelpCommand, "this text", [](CLI::App&, CommandArgs&, bool&) {}, run_help, nullptr});
  return rows;
}

}  // namespace

const std::vector<CommandRow>& command_rows() {
  // Built on first use and kept for the rest of the run, so the pointers find_command_row returns
  // stay valid.
  static const std::vector<CommandRow> rows = make_rows();
  return rows;
}

const CommandRow* find_command_row(const std::string& name) {
  // Search by exact name; null for an unknown name.
  for (const CommandRow& row : command_rows()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

void set_panel_entry(std::function<int(const Invocation& invocation)> entry) {
  panel_entry() = std::move(entry);
}

void add_command_rows(CLI::App& app, CommandArgs& args, bool& json) {
  // Every subcommand writes into the same args and json, so one parse fills them from whichever
  // command was named.
  for (const CommandRow& row : command_rows())
    row.declare(*app.add_subcommand(row.name, row.summary), args, json);
}

const CommandRow* parse_command_words(const std::vector<std::string>& words, CommandArgs& args,
                                      std::string& error) {
  // A fresh app on each call, so nothing from another parse carries over. args gets only what the
  // matched command sets.
  CLI::App app;
  bool json = false;
  add_command_rows(app, args, json);
  // CLI11's parse of a vector takes the words from its back, so they are reversed here to be read
  // first to last.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const ArgumentRefusal& refusal) {
    error = refusal.what();
    return nullptr;
  } catch (const CLI::ParseError& failure) {
    error = failure.what();
    return nullptr;
  }
  // Null when no subcommand was named, as with empty words.
  return app.get_subcommands().empty() ? nullptr
                                       : find_command_row(app.get_subcommands().front()->get_name());
}

}  // namespace focus::ctl
