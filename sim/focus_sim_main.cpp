// focus-sim: the focus device on a pseudo-terminal or a serial line, for
// hosts to be tried against without the device, and against faults it
// would rarely show.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture_reader.h"
#include "recorded_device.h"
#include "served_line.h"
#include "sim_cli.h"
#include "sim_options.h"
#include "sim_thread.h"
#include "simulator.h"

namespace {

// 2 is for a command line that cannot be used; 1 is for a capture, destination, line or log that
// cannot be opened or started.
constexpr int kExitUsage = 2;
constexpr int kExitNoLine = 1;

#ifndef _WIN32
// What ends the simulator cleanly, the line put back.
constexpr const char* kWhatStopsIt = "Ctrl-C, SIGINT, SIGTERM or SIGHUP (its terminal closing)";
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace focus::sim;
  SimOptions options;
#ifdef _WIN32
  CLI::App app(
      "Plays the focus device on an existing COM port given with --device, one end of a null-modem pair "
      "whose other end the host opens, or with --listen on a TCP port. Prints the port served (or "
      "tcp://HOST:PORT) on the first line of output, then serves until Ctrl-C, Ctrl-Break or the console's "
      "closing, each of which ends it within a second and puts the port's settings back. A forced end "
      "(TerminateProcess, taskkill /F; under Wine SIGTERM or SIGKILL) cannot put them back.",
      "focus-sim");
#else
  CLI::App app(
      "Plays the focus device on a pseudo-terminal of its own, or with --device on an existing serial line, "
      "or with --listen on a TCP port. Prints the name for the host to open (the pseudo-terminal, the line "
      "served, or tcp://HOST:PORT) on the first line of output, then serves until " +
          std::string(kWhatStopsIt) + ", each of which ends it at once and puts the line back.",
      "focus-sim");
#endif
  // CLI11 raises CallForVersion for this flag, and the handler below prints the same text.
  app.set_version_flag("--version", std::string("focus-sim ") + FOCUS_PROJECT_VERSION);
  bool given = false;
  add_sim_options(app, options, given, "Options");
  add_device_option(app, options, "--device", "Options");
  app.add_option("--listen", options.listen,
                 "serve on a TCP port instead, raw (the protocol's bytes, nothing else), as tcp://HOST:PORT; "
                 "PORT alone listens on 127.0.0.1, port 0 on a free port. One host at a time: a second host "
                 "is disconnected at once; when the host leaves, the next may connect. No authentication: "
                 "a HOST beyond loopback lets anyone who reaches it drive the device")
      ->type_name("[HOST:]PORT")
      ->group("Options");
  std::string play_capture;
  // The values used when --play-capture comes without --on-unknown or --speed.
  OnUnknown on_unknown = OnUnknown::silent;
  double speed = 1.0;
  app.add_option("--play-capture", play_capture,
                 "answer as the device recorded in FILE (a pcapng capture: focusctl --capture, "
                 "focus_set_capture): each request is matched by its bytes to the capture's next request and "
                 "what the host read after it is sent with the recorded delays, streams included; a request "
                 "that is not the next one, and every request after the last, gets what --on-unknown says. "
                 "--replay N keeps its own meaning")
      ->type_name("FILE")
      ->group("Playing a capture");
  app.add_option("--on-unknown", on_unknown,
                 "with --play-capture, a request the capture does not have next: silent (no answer, the "
                 "default), refuse (an acknowledgement with status 0, code 1) or model (the simulated device "
                 "answers); logged either way")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, OnUnknown>{
              {"silent", OnUnknown::silent}, {"refuse", OnUnknown::refuse}, {"model", OnUnknown::model}},
          CLI::ignore_case))
      ->type_name("silent|refuse|model")
      ->group("Playing a capture");
  app.add_option("--speed", speed,
                 "with --play-capture, play the recorded delays X times as fast (default 1)")
      ->check(CLI::Range(0.001, 1000.0))
      ->type_name("X")
      ->group("Playing a capture");
  // Help, version and errors all arrive as exceptions: version prints and exits 0, help goes
  // through app.exit, and any other parse failure exits with the usage code.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion&) {
    std::printf("focus-sim %s\n", FOCUS_PROJECT_VERSION);
    return 0;
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& failure) {
    std::fprintf(stderr, "focus-sim: %s\nusage: focus-sim [OPTIONS]   (focus-sim --help lists them)\n",
                 failure.what());
    return kExitUsage;
  }
  // conflict_in returns an empty string when the options agree with each other.
  if (const std::string conflict = conflict_in(options); !conflict.empty()) {
    std::fprintf(stderr, "focus-sim: %s\n", conflict.c_str());
    return kExitUsage;
  }
  // count tells whether an option was given at all, so an explicit --speed 1 without a capture is
  // refused too, while the defaults are not.
  if (play_capture.empty() && (app.count("--on-unknown") > 0 || app.count("--speed") > 0)) {
    std::fprintf(stderr, "focus-sim: --on-unknown and --speed go with --play-capture\n");
    return kExitUsage;
  }
  // The capture is read whole before anything is served: a damaged one is
  // named with the offset where it goes wrong.
  std::unique_ptr<RecordedDevice> recorded;
  if (!play_capture.empty()) {
    // Binary mode keeps line-ending translation from altering the pcapng bytes.
    std::ifstream in(play_capture, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "focus-sim: cannot read --play-capture %s: %s\n", play_capture.c_str(),
                   std::strerror(errno));
      return kExitNoLine;
    }
    // The extra parentheses make this a variable rather than a function declaration; the whole
    // file is read into memory.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const focus::text::CaptureReadResult capture = focus::text::read_capture(bytes.data(), bytes.size());
    // A bad capture stops the program before any line is opened, naming the block's offset and the
    // reader's message.
    if (!capture.ok()) {
      std::fprintf(stderr, "focus-sim: --play-capture %s: at byte offset %llu: %s\n", play_capture.c_str(),
                   static_cast<unsigned long long>(capture.error_offset), capture.error.c_str());
      return kExitNoLine;
    }
    // Only the packets and the speed go to the recorded device; the rest of the read result is
    // dropped.
    recorded = std::make_unique<RecordedDevice>(capture.packets, speed);
  }

  // Every destination checked before anything is opened; the log is put
  // in place only once the line is served, so that a refusal leaves it as
  // it was.
  std::vector<focus::output::Destination> destinations;
  if (const auto log = log_destination(options)) destinations.push_back(*log);
  if (!options.link.empty()) {
    destinations.push_back({"--link", options.link, focus::output::Destination::Kind::new_link});
  }
  std::vector<focus::output::CheckedDestination> checked;
  std::string error;
  if (!focus::output::check_destinations(destinations, checked, error)) {
    std::fprintf(stderr, "focus-sim: %s\n", error.c_str());
    return kExitNoLine;
  }
  // With "-" the log goes to stderr and no file is written.
  TrafficLog log = options.log == "-" ? TrafficLog::to_stderr()
                   : checked.empty()  ? TrafficLog()
                                      : TrafficLog::to_file(checked.front());
  // The line is opened only after the capture and the destinations have been checked, so a bad
  // argument exits before a line is taken.
  std::unique_ptr<ServedLine> line = open_served_line(options, error);
  if (!line) {
    std::fprintf(stderr, "focus-sim: %s\n", error.c_str());
    return kExitNoLine;
  }
  // A warning does not stop serving; it is printed and the line stays open.
  if (const std::string warning = line->warning(); !warning.empty()) {
    std::fprintf(stderr, "focus-sim: %s\n", warning.c_str());
  }
  // Resolved once and printed below, so a session can be run again with the same readings through
  // --replay.
  const std::uint64_t replay_key = resolve_replay_key(options);
  // Before the name is printed: a host may signal as soon as it has read
  // it, and the line must still be let go (link removed, settings put
  // back) at exit.
  const StopOnInterrupt stop(line);
  // The log is put in place only here, once the line is served; a failure still exits before the
  // name is printed.
  if (!log.start(error)) {
    std::fprintf(stderr, "focus-sim: %s\n", error.c_str());
    return kExitNoLine;
  }

  // The name alone goes to stdout and is flushed at once, since it is the first line of output a
  // host reads to know what to open.
  std::printf("%s\n", line->name().c_str());
  std::fflush(stdout);
  // Everything else goes to stderr, leaving stdout with the name only.
  std::fprintf(stderr, "focus-sim: serving %s%s%s, replay with --replay %llu; Ctrl-C stops\n",
               line->name().c_str(), options.link.empty() ? "" : " as ", options.link.c_str(),
               static_cast<unsigned long long>(replay_key));

  Simulator simulator(options, replay_key, log.sink());
  if (recorded) {
    std::fprintf(stderr, "focus-sim: playing %s: %zu requests\n", play_capture.c_str(), recorded->requests());
    // The simulator takes ownership of the recorded device; requests() was read before the move.
    simulator.play(std::move(recorded), on_unknown);
  }
  // Returns once serving ends, and main then exits with 0.
  line->serve(simulator);
  return 0;
}
