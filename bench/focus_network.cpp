// The same exchanges over each kind of line a host can open, with focus-sim
// as the device on every one: (a) a pseudo-terminal, (b) focus-sim --listen,
// (c) ser2net raw with chardelay off, (d) ser2net RFC 2217, and (e), (f)
// the first two at wire speed (focus-sim --baud 115200), all on loopback,
// the library in prompt mode. Each figure is printed as a ratio
// to the pseudo-terminal's in the same run and to the time the exchange's
// bytes take on a 115200-baud wire. A line the library cannot open is
// skipped, with its reason.
//
//   focus_network [--reps N] [--stream-s S]
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "focus.h"
#include "protocol/command_codes.h"
#include "protocol/frame.h"
#include "ser2net_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using focus::testing::Child;
using focus::testing::Ser2netLine;
using focus::testing::Ser2netMode;
using namespace std::chrono_literals;

constexpr double kBitsPerByte = 10;  // 8N1: a start bit, 8 data bits, a stop bit
constexpr double kBaud = 115200;
constexpr int kStreamRate = 1000;
// The simulator answers at once and streams at the highest rate it takes.
const std::vector<std::string> kSimArgs = {"--ack-delay", "0", "--rate", std::to_string(kStreamRate)};

double wire_ms(std::size_t bytes) {
  return static_cast<double>(bytes) * kBitsPerByte * 1000.0 / kBaud;
}
std::size_t frame_bytes(std::size_t payload) {
  return payload + focus::protocol::kFrameOverhead;
}

struct Settings {
  int reps = 200;
  int stream_s = 5;
};

struct Figures {
  double simple_median_ms = 0;
  double simple_p99_ms = 0;
  int simple_failures = 0;
  long streamed = 0;
  double stream_seconds = 0;
};

// A line to measure: how it is made and the name the host opens.
struct Line {
  const char* label;
  std::string name;
  std::string skipped;  // why it was not measured, "" when it was
  std::optional<Figures> figures;
};

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

std::optional<Figures> measure(const std::string& name, const Settings& settings, std::string& skipped) {
  DeviceConnection* dev = focus_init(name.c_str());
  if (dev == nullptr) {
    skipped = std::string("the library cannot open it: ") + std::strerror(errno);
    return std::nullopt;
  }
  focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT);
  Figures figures;
  std::vector<double> ms;
  for (int i = 0; i < settings.reps; ++i) {
    const auto start = Clock::now();
    if (focus_laser_off(dev) != FOCUS_OK) ++figures.simple_failures;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  figures.simple_median_ms = quantile(ms, 0.5);
  figures.simple_p99_ms = quantile(ms, 0.99);

  // The stream: started, taken with focus_query_result for stream_s
  // seconds, counted against what the device sent meanwhile.
  if (focus_continuous_range(dev) == FOCUS_OK) {
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::seconds(settings.stream_s);
    while (Clock::now() < end) {
      QueryResult result{};
      if (focus_query_result(dev, &result) == FOCUS_OK && result.kind == focus::protocol::kRangeResult) {
        ++figures.streamed;
      }
    }
    figures.stream_seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    focus_laser_off(dev);  // any command ends the stream
  }
  focus_close(dev);
  return figures;
}

std::string ratio(double value, double reference) {
  if (reference <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f x", value / reference);
  return text;
}

int usage() {
  std::fprintf(stderr, "usage: focus_network [--reps N] [--stream-s S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const int value = std::atoi(argv[++i]);
    if (value <= 0) return usage();
    if (arg == "--reps") {
      settings.reps = value;
    } else if (arg == "--stream-s") {
      settings.stream_s = value;
    } else {
      return usage();
    }
  }
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<Line> lines;
  {
    Child sim(FOCUS_SIM_PROGRAM, kSimArgs);
    const std::optional<std::string> pty = sim.read_line(20s);
    Line line{"(a) pseudo-terminal", pty.value_or(""), "", std::nullopt};
    if (!pty) line.skipped = "focus-sim gave no pseudo-terminal";
    if (pty) line.figures = measure(*pty, settings, line.skipped);
    lines.push_back(line);
    std::fprintf(stderr, "  measured: %s\n", line.label);
  }
  {
    std::vector<std::string> args = {"--listen", "0"};
    args.insert(args.end(), kSimArgs.begin(), kSimArgs.end());
    Child sim(FOCUS_SIM_PROGRAM, args);
    const std::optional<std::string> url = sim.read_line(20s);
    Line line{"(b) focus-sim --listen", url.value_or(""), "", std::nullopt};
    if (!url) line.skipped = "focus-sim --listen gave no address";
    if (url) line.figures = measure(*url, settings, line.skipped);
    lines.push_back(line);
    std::fprintf(stderr, "  measured: %s\n", line.label);
  }
  // The same simulator at wire speed (--baud 115200): what the library
  // adds to the time the bytes take on a real line.
  for (const auto& [label, listen] : {std::pair{"(e) pseudo-terminal --baud 115200", false},
                                      std::pair{"(f) focus-sim --listen --baud 115200", true}}) {
    std::vector<std::string> args = {"--baud", "115200"};
    if (listen) args.insert(args.end(), {"--listen", "0"});
    args.insert(args.end(), kSimArgs.begin(), kSimArgs.end());
    Child sim(FOCUS_SIM_PROGRAM, args);
    const std::optional<std::string> name = sim.read_line(20s);
    Line line{label, name.value_or(""), "", std::nullopt};
    if (!name) line.skipped = "focus-sim --baud gave no line";
    if (name) line.figures = measure(*name, settings, line.skipped);
    lines.push_back(line);
    std::fprintf(stderr, "  measured: %s\n", line.label);
  }
  for (const auto& [label, mode] : {std::pair{"(c) ser2net raw", Ser2netMode::raw},
                                    std::pair{"(d) ser2net RFC 2217", Ser2netMode::rfc2217}}) {
    Ser2netLine server(mode, FOCUS_SIM_PROGRAM, kSimArgs);
    Line line{label, server.url(), "", std::nullopt};
    if (!server.ready()) line.skipped = server.failure();
    if (server.ready()) line.figures = measure(server.url(), settings, line.skipped);
    lines.push_back(line);
    std::fprintf(stderr, "  measured: %s\n", line.label);
  }

  const double simple_wire = wire_ms(frame_bytes(1) + frame_bytes(3));  // laser_off and its acknowledgement
  const double result_wire = wire_ms(frame_bytes(5));                   // one result of the stream
  const std::optional<Figures>& pty = lines.front().figures;

  std::printf(
      "Prompt mode, focus-sim answering at once, %d simple commands (laser_off) per line; a stream of "
      "%d results/s taken for %d s.\n",
      settings.reps, kStreamRate, settings.stream_s);
  std::printf(
      "Wire time at 115200 baud: simple command %.3f ms (request and acknowledgement), one result "
      "%.3f ms.\n\n",
      simple_wire, result_wire);
  std::printf(
      "| line | simple median / p99 | / pty | / wire | stream taken | delivered | ms per result | / pty "
      "| / wire |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const Line& line : lines) {
    if (!line.figures) {
      std::printf("| %s | skipped: %s | | | | | | | |\n", line.label, line.skipped.c_str());
      continue;
    }
    const Figures& f = *line.figures;
    const double expected = f.stream_seconds * kStreamRate;
    const double per_result =
        f.streamed > 0 ? f.stream_seconds * 1000.0 / static_cast<double>(f.streamed) : 0;
    const double pty_per_result =
        pty && pty->streamed > 0 ? pty->stream_seconds * 1000.0 / static_cast<double>(pty->streamed) : 0;
    std::printf("| %s | %.3f / %.3f ms%s | %s | %s | %ld | %.1f %% | %.3f | %s | %s |\n", line.label,
                f.simple_median_ms, f.simple_p99_ms,
                f.simple_failures > 0 ? (" (" + std::to_string(f.simple_failures) + " failed)").c_str() : "",
                pty ? ratio(f.simple_median_ms, pty->simple_median_ms).c_str() : "-",
                ratio(f.simple_median_ms, simple_wire).c_str(), f.streamed,
                expected > 0 ? 100.0 * static_cast<double>(f.streamed) / expected : 0.0, per_result,
                ratio(per_result, pty_per_result).c_str(), ratio(per_result, result_wire).c_str());
  }
  return 0;
}
