/*
 * Runs the monitor mode. It installs stop-signal handlers for the whole run, starts continuous
 * focus or range, then queries results in a loop until a count, a stop signal, a long silence, an
 * error or a closed output ends it. Each result feeds RunningStats for the final summary and
 * SlidingRate for the per-row rate, goes to the CSV as a row, is kept for the plot, and is printed
 * as a text row or a JSON line. The handler and the loop share g_stop_signal and g_monitored, and
 * the handler also cancels the query in progress so the loop sees FOCUS_ERR_CANCELLED at once.
 * After the loop the CSV and plot are put in place before the summary is printed, because the
 * summary and the exit status both depend on whether they were written.
 */
#include "monitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <limits>
#include <sstream>

#include "console_text.h"
#include "device_commands.h"
#include "exchange/wait_policy.h"
#include "monitor_files.h"
#include "status_codes.h"

namespace focus::ctl {

namespace {

// Each empty query waits out the query's bound: ten in a row mean the
// stream stopped.
constexpr int kQuietLimit = 10;

// The signal that asked the run to stop, 0 while none has.
volatile std::sig_atomic_t g_stop_signal = 0;

// The connection whose query in progress a stop signal ends at once.
std::atomic<DeviceConnection*> g_monitored{nullptr};
// on_stop_signal loads this pointer, and only lock-free atomics may be used from a signal handler,
// so the build stops if this one is not.
static_assert(std::atomic<DeviceConnection*>::is_always_lock_free, "read from a signal handler");

// Records which signal came, for the loop's condition and the summary's "stopped by" text, then
// cancels the query in flight so the loop does not wait out its bound first.
extern "C" void on_stop_signal(int signal) {
  g_stop_signal = signal;
  // focus_cancel only marks the call and wakes its wait: safe in a handler.
  if (DeviceConnection* dev = g_monitored.load()) focus_cancel(dev);
}

using Clock = std::chrono::steady_clock;

// A double so host times keep their fraction; the CSV writes them with three decimals.
double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The signals that end a run in order: its rows and plot written, the
// summary printed, the simulator's link removed. A reader of the output
// that goes away (a broken pipe) shows as a failed write instead.
constexpr int kStopSignals[] = {
    SIGINT, SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
#ifdef SIGBREAK
    SIGBREAK,  // Ctrl-Break in a Windows console
#endif
};

// Puts on_stop_signal on every stop signal and ignores SIGPIPE for the life of one run, then
// restores the previous handlers on destruction; copying is deleted so the old handlers are
// restored once.
class StopSignals {
 public:
  explicit StopSignals(DeviceConnection* dev) {
    // Cleared before the handlers go in, so a signal left over from an earlier run cannot end this
    // one at once.
    g_stop_signal = 0;
    // Stored before the handlers are installed, so a signal arriving right after installation
    // already finds the connection to cancel.
    g_monitored.store(dev);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      previous_[i] = std::signal(kStopSignals[i], on_stop_signal);
    }
#ifdef SIGPIPE
    // With SIGPIPE ignored, a write to a closed pipe fails with an error instead of ending the
    // process, so the loop's fflush check can end the run in order.
    previous_pipe_ = std::signal(SIGPIPE, SIG_IGN);
#endif
  }
  // The handlers are restored before g_monitored is cleared, so a handler of this run always sees
  // either the connection or null.
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) std::signal(kStopSignals[i], previous_[i]);
    g_monitored.store(nullptr);
#ifdef SIGPIPE
    std::signal(SIGPIPE, previous_pipe_);
#endif
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  // One saved handler per entry of kStopSignals, index for index.
  void (*previous_[std::size(kStopSignals)])(int) = {};
#ifdef SIGPIPE
  void (*previous_pipe_)(int) = SIG_DFL;
#endif
};

// ", stopped by Ctrl-C" after the count in the summary.
std::string stopped_by(int signal) {
  switch (signal) {
    case 0: return "";
    case SIGINT: return ", stopped by Ctrl-C";
    case SIGTERM: return ", stopped by SIGTERM";
#ifdef SIGHUP
    case SIGHUP: return ", stopped by SIGHUP";
#endif
#ifdef SIGBREAK
    case SIGBREAK: return ", stopped by Ctrl-Break";
#endif
  }
  // Reached only for a signal outside the cases above, named by its number.
  return ", stopped by signal " + std::to_string(signal);
}

// "-" while no rate exists yet (fewer than two reads in the window); otherwise one decimal, e.g.
// 12.34 prints "12.3/s".
std::string rate_text(const std::optional<double>& rate) {
  if (!rate) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f/s", *rate);
  return text;
}

// "ok" is true only when the run ended with FOCUS_OK and every requested file was put in place,
// while "interrupted" just tells whether a signal stopped it.
void print_summary(const MonitorSummary& s, int stop_signal, std::int32_t ending, bool files_written,
                   const Reporter& reporter) {
  const bool interrupted = stop_signal != 0;
  if (reporter.json()) {
    Json json = reporter.object();
    json["command"] = "monitor";
    json["summary"] = true;
    json["results"] = static_cast<std::int64_t>(s.results);
    json["elapsed_ms"] = static_cast<std::int64_t>(s.duration_ms);
    if (s.mean_rate) {
      json["rate_hz"] = *s.mean_rate;
    } else {
      // Null rather than left out, so the key is present in every summary object.
      json["rate_hz"] = nullptr;
    }
    json["min"] = s.min;
    json["max"] = s.max;
    json["mean"] = s.mean;
    json["stddev"] = s.stddev;
    json["longest_gap_ms"] = s.longest_gap_ms;
    json["failed_results"] = static_cast<std::int64_t>(s.failed);
    json["bad_frames"] = static_cast<std::int64_t>(s.bad_frames);
    json["interrupted"] = interrupted;
    json["status"] = ending;
    json["status_name"] = focus_status_name(ending);
    json["ok"] = ending == FOCUS_OK && files_written;
    print_text(stdout, "%s\n", json_line(json).c_str());
  } else {
    // duration_ms / 1000 gives seconds, e.g. 2534 ms prints "2.53 s".
    print_text(stdout, "\n%zu results in %.2f s%s%s, mean rate %s\n", s.results, s.duration_ms / 1000,
               stopped_by(stop_signal).c_str(), reporter.origin(), rate_text(s.mean_rate).c_str());
    // With no result, min, max, mean and stddev are all zero, so their line is left out.
    if (s.results > 0) {
      print_text(stdout, "  value   min %.0f  max %.0f  mean %.1f  stddev %.1f\n", s.min, s.max, s.mean,
                 s.stddev);
    }
    print_text(
        stdout,
        "  longest gap between results %.0f ms; %zu failed results; %llu bad frames (CRC) on the line\n",
        s.longest_gap_ms, s.failed, static_cast<unsigned long long>(s.bad_frames));
  }
}

// Puts the file of --csv or --plot in place; says why not when it failed.
bool finish_destination(output::OutputFile* file) {
  std::string reason;
  // A null file means the option was not given and counts as success; finish reports its failure
  // through `reason`.
  if (file == nullptr || file->finish(reason)) return true;
  print_text(stderr, "focusctl: %s\n", reason.c_str());
  return false;
}

}  // namespace

// Gaps are measured only from the second result on, since the first has no earlier one.
void RunningStats::add(double host_ms, const QueryResult& result) {
  const double value = result.value;
  ++results_;
  if (results_ == 1) {
    min_ = max_ = value;
    first_ms_ = host_ms;
  } else {
    min_ = std::min(min_, value);
    max_ = std::max(max_, value);
    longest_gap_ms_ = std::max(longest_gap_ms_, host_ms - last_ms_);
  }
  last_ms_ = host_ms;
  // Only status 1 counts as success, as in MonitorSummary::failed and the plot's red crosses.
  if (result.status != 1) ++failed_;
  // Welford's update: no sum of squares of large values to cancel.
  const double delta = value - mean_;
  mean_ += delta / static_cast<double>(results_);
  squares_ += delta * (value - mean_);
}

// The first read gives only its time; its results stay out of after_first_read_, so the summary
// counts as SlidingRate does. Reads at 0, 100 and 200 ms bringing 3, 2 and 2 results give 4
// results over 200 ms, or 20/s.
void RunningStats::add_read(double host_ms, std::size_t results) {
  if (reads_ == 0) {
    first_read_ms_ = host_ms;
  } else {
    after_first_read_ += results;
  }
  last_read_ms_ = host_ms;
  ++reads_;
}

MonitorSummary RunningStats::summary(double duration_ms, std::uint64_t bad_frames) const {
  MonitorSummary s;
  s.results = results_;
  s.duration_ms = duration_ms;
  s.bad_frames = bad_frames;
  s.failed = failed_;
  // With no result every statistic stays zero and mean_rate stays empty.
  if (results_ == 0) return s;
  s.min = min_;
  s.max = max_;
  s.mean = mean_;
  // Population deviation: the sum of squared deviations divided by the count, not by the count
  // minus one.
  s.stddev = std::sqrt(squares_ / static_cast<double>(results_));
  s.longest_gap_ms = longest_gap_ms_;
  // When all reads share one time the span is zero, so the rate is left empty instead of being
  // divided by zero.
  if (last_read_ms_ > first_read_ms_) {
    s.mean_rate = static_cast<double>(after_first_read_) * 1000.0 / (last_read_ms_ - first_read_ms_);
  }
  return s;
}

// Reads arrive in time order, so those kept form a suffix; everything in front of the first read
// within window_ms_ of the new one is dropped. With a 1000 ms window, reads at 0, 400 and 1200 ms
// leave 400 and 1200.
void SlidingRate::add_read(double ms, std::size_t results) {
  reads_.push_back({ms, results});
  const auto first_kept =
      std::find_if(reads_.begin(), reads_.end(), [&](const Read& r) { return ms - r.ms <= window_ms_; });
  reads_.erase(reads_.begin(), first_kept);
}

// The results of every read but the first, over the span since that first read: reads at 400 ms (3
// results) and 1200 ms (2 results) give 2 * 1000 / 800 = 2.5/s.
std::optional<double> SlidingRate::per_second() const {
  if (reads_.size() < 2) return std::nullopt;
  std::size_t later = 0;
  for (std::size_t i = 1; i < reads_.size(); ++i) later += reads_[i].results;
  return static_cast<double>(later) * 1000.0 / (reads_.back().ms - reads_.front().ms);
}

int run_monitor(DeviceConnection* dev, const MonitorOptions& options, TrafficTrace& trace,
                const Reporter& reporter, output::OutputFile* csv, output::OutputFile* plot) {
  // From the start of the mode: a stop asked for at any time still ends the
  // run in order.
  const StopSignals stop_signals(dev);
  // The header is written and flushed before the mode starts, so a run that gets no result still
  // leaves a CSV with its header.
  if (csv != nullptr) {
    std::ostringstream header;
    write_csv_header(header);
    csv->write(header.str());
    csv->flush();
  }

  const auto started = Clock::now();
  CallReport start;
  start.command = "monitor";
  start.call = options.range ? "focus_continuous_range()" : "focus_continuous_focus()";
  start.status = options.range ? focus_continuous_range(dev) : focus_continuous_focus(dev);
  start.elapsed_ms = static_cast<std::uint64_t>(ms_between(started, Clock::now()));
  // In JSON mode a successful start is not printed, so stdout holds only result lines and the
  // summary; a failed start is reported in both modes and returns at once.
  if (start.status != FOCUS_OK || !reporter.json()) reporter.call(start);
  if (start.status != FOCUS_OK) return exit_code_for(start.status);
  if (!reporter.json()) {
    print_text(stdout, "results%s, timed by when the host read them (Ctrl-C stops):\n", reporter.origin());
    print_text(stdout, "%6s  %10s  %-44s %9s\n", "n", "host ms", "result", "rate");
  }

  RunningStats stats;
  std::vector<MonitorSample> plotted;  // only for --plot
  double last_read_ms = 0;
  SlidingRate rate;
  int quiet = 0;
  std::int32_t ending = FOCUS_OK;
  bool output_closed = false;
  // With no --count the loop ends only on a signal, a long silence, an error or a closed output.
  while (g_stop_signal == 0 && (!options.count || stats.results() < *options.count)) {
    QueryResult result{};
    const std::int32_t status = focus_query_result(dev, &result);
    // Comes from on_stop_signal's focus_cancel, so g_stop_signal is already set and `ending` stays
    // FOCUS_OK.
    if (status == FOCUS_ERR_CANCELLED) break;
    if (status == FOCUS_ERR_TIMEOUT) {
      // A timeout is one empty query; only kQuietLimit in a row end the run, and any result resets
      // the count to zero.
      if (++quiet < kQuietLimit) continue;
      print_text(stderr, "focusctl: no result for %d queries (about %d s); the stream has stopped\n", quiet,
                 static_cast<int>(quiet * exchange::bound_of(exchange::kQueryPacing) / 1000));
      ending = status;
      break;
    }
    if (status != FOCUS_OK) {
      ending = status;
      break;
    }
    quiet = 0;
    Clock::time_point read_at;
    if (!trace.next_result_time(read_at)) read_at = Clock::now();
    const double host_ms = ms_between(started, read_at);
    // Results brought by one read share a host time. Only the first of them registers the read,
    // with 1 plus what trace.results_left_from gives for that time; the later ones skip this step,
    // so a read is never counted twice.
    if (stats.results() == 0 || host_ms != last_read_ms) {
      const std::size_t results = 1 + trace.results_left_from(read_at);
      rate.add_read(host_ms, results);
      stats.add_read(host_ms, results);
    }
    last_read_ms = host_ms;
    stats.add(host_ms, result);
    if (csv != nullptr) {
      // Flushed row by row: a run cut short by a crash leaves its rows in
      // the temporary file.
      std::ostringstream row;
      write_csv_row(row, {host_ms, result});
      csv->write(row.str());
      csv->flush();
    }
    // Kept for the whole run, since the SVG is drawn only at the end.
    if (plot != nullptr) plotted.push_back({host_ms, result});
    const std::optional<double> hz = rate.per_second();
    if (reporter.json()) {
      Json json = reporter.object();
      json.update(result_json(result));
      json["command"] = "monitor";
      json["n"] = static_cast<std::int64_t>(stats.results());
      json["host_ms"] = host_ms;
      json["elapsed_ms"] = static_cast<std::int64_t>(host_ms);
      if (hz) {
        json["rate_hz"] = *hz;
      } else {
        json["rate_hz"] = nullptr;
      }
      print_text(stdout, "%s\n", json_line(json).c_str());
    } else {
      print_text(stdout, "%6zu  %10.1f  %-44s %9s\n", stats.results(), host_ms,
                 describe_result(result).c_str(), rate_text(hz).c_str());
    }
    // A reader that went away (`| head`) ends the run as a signal would.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      // Remembered so the end is reported as a short notice on stderr instead of a summary on the
      // closed stdout.
      output_closed = true;
      break;
    }
  }

  // Read once, so the summary uses the signal that ended the loop even if another arrives during
  // the file writes.
  const int stop_signal = g_stop_signal;
  // The CSV is finished first and its result kept; the plot is then finished on its own, so a
  // failed CSV does not stop the plot from being put in place.
  bool files_written = finish_destination(csv);
  if (plot != nullptr) {
    const std::string title = std::string(options.range ? "continuous range" : "continuous focus") + ", " +
                              std::to_string(plotted.size()) + " results" + reporter.origin();
    std::ostringstream drawing;
    write_samples_svg(drawing, plotted, title);
    plot->write(drawing.str());
    // finish_destination comes first in the && so the plot is finished even when the CSV already
    // failed.
    files_written = finish_destination(plot) && files_written;
  }
  // The duration runs to now, after the files were written; the bad frame count comes from the
  // trace.
  const MonitorSummary summary = stats.summary(ms_between(started, Clock::now()), trace.bad_frames_seen());
  if (output_closed) {
    print_text(stderr, "focusctl: the output was closed after %zu results; monitor stopped\n",
               summary.results);
  } else {
    print_summary(summary, stop_signal, ending, files_written, reporter);
  }
  // A file not put in place fails the run even when the stream ended well; otherwise the status
  // that ended the loop decides, which is FOCUS_OK after a count, a signal or a closed output.
  const int exit_code = files_written ? exit_code_for(ending) : kExitFailure;
  // The protocol has no stop command.
  print_text(stderr,
             "focusctl: the device keeps streaming results until it receives its next command "
             "(the protocol has no stop command)\n");
  std::fflush(stdout);
  return exit_code;
}

}  // namespace focus::ctl
