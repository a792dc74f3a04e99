// `focusctl monitor`: a continuous mode started and its results shown as
// they arrive, timed by when the host read them, with a rate over a sliding
// window, a summary at the end, and optionally a CSV file and an SVG plot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "focus.h"
#include "output_file.h"
#include "reports.h"
#include "traffic_trace.h"

namespace focus::ctl {

struct MonitorOptions {
  bool range = false;                  // continuous range instead of focus
  std::optional<std::uint32_t> count;  // stop after this many results
  std::string csv;                     // --csv FILE
  std::string plot;                    // --plot FILE.svg
};

// The rate over the last second: the results of the reads after the
// window's first read, over the time since that read. Results come in
// bursts, one per read, so counting the first burst too would overstate
// the rate.
class SlidingRate {
 public:
  static constexpr double kWindowMs = 1000;
  // The rows' window; the summary uses one that keeps every read, so that
  // both count the same way.
  explicit SlidingRate(double window_ms = kWindowMs) : window_ms_(window_ms) {}
  // Adds a read at `ms` that brought `results`.
  void add_read(double ms, std::size_t results);
  // The rate per second, or nullopt while the window holds one read.
  std::optional<double> per_second() const;

 private:
  struct Read {
    double ms;
    std::size_t results;
  };
  double window_ms_;
  std::vector<Read> reads_;  // in order; those older than the window dropped
};

struct MonitorSummary {
  std::size_t results = 0;
  double duration_ms = 0;           // from the start of the mode to the end
  std::optional<double> mean_rate;  // over the whole stream, as SlidingRate counts
  double min = 0, max = 0, mean = 0, stddev = 0;
  double longest_gap_ms = 0;
  std::size_t failed = 0;  // results with a status other than 1
  std::uint64_t bad_frames = 0;
};

// The summary's statistics as running sums: a run of any length costs the
// same few bytes.
class RunningStats {
 public:
  // A result the host read at `host_ms`; times never run backwards.
  void add(double host_ms, const QueryResult& result);
  // A read at `host_ms` that brought `results`: the summary's rate counts
  // them as SlidingRate does, over the whole stream.
  void add_read(double host_ms, std::size_t results);
  std::size_t results() const { return results_; }
  MonitorSummary summary(double duration_ms, std::uint64_t bad_frames) const;

 private:
  std::size_t results_ = 0;
  double min_ = 0, max_ = 0, mean_ = 0, squares_ = 0;
  std::size_t failed_ = 0;
  double first_ms_ = 0, last_ms_ = 0, longest_gap_ms_ = 0;
  std::size_t reads_ = 0;
  double first_read_ms_ = 0, last_read_ms_ = 0;
  std::size_t after_first_read_ = 0;  // results brought by the reads after the first
};

// Runs until the count, no result for kQuietLimit queries in a row (about
// 5 s), Ctrl-C, SIGTERM, SIGHUP or a reader of the output that went away;
// each of these ends it in order: the rows and the plot so far put in
// place, the summary printed where the output still goes. `csv` and `plot`,
// open or null, are written as the results come (the CSV row by row) and
// put in place at the end. Returns focusctl's exit status.
int run_monitor(DeviceConnection* dev, const MonitorOptions& options, TrafficTrace& trace,
                const Reporter& reporter, output::OutputFile* csv, output::OutputFile* plot);

}  // namespace focus::ctl
