/*
 * Resolves the replay key and the log file for a simulator run, and runs a Simulator over a served
 * line on a thread of its own. A TrafficLog and every sink it hands out share one mutex-guarded
 * state, so the simulator thread can log while the caller calls start(); lines logged to a file
 * before start() collect in memory and are written out first once the file is in place.
 * SimulatorThread::start opens the line before it builds the simulator and its thread, and the
 * destructor asks the line to stop before joining.
 */
#include "sim_thread.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace focus::sim {

std::uint64_t resolve_replay_key(const SimOptions& options) {
  if (options.replay_key) return *options.replay_key;
  std::random_device device;
  // random_device yields unsigned int values; the first draw is shifted into the high 32 bits and
  // the second is XORed into the low ones.
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::optional<output::Destination> log_destination(const SimOptions& options) {
  // "-" means stderr, so there is no file to check among the tool's outputs.
  if (options.log.empty() || options.log == "-") return std::nullopt;
  return output::Destination{"--log", options.log};
}

struct TrafficLog::State {
  std::mutex mutex;
  bool to_stderr = false;
  output::CheckedDestination destination;
  output::OutputFile file;
  bool started = false;
  std::string waiting;  // lines logged before the start
};

TrafficLog TrafficLog::to_stderr() {
  TrafficLog log;
  log.state_ = std::make_shared<State>();
  log.state_->to_stderr = true;
  log.state_->started = true;
  return log;
}

TrafficLog TrafficLog::to_file(const output::CheckedDestination& file) {
  TrafficLog log;
  log.state_ = std::make_shared<State>();
  log.state_->destination = file;
  return log;
}

TrafficSink TrafficLog::sink() const {
  if (!state_) return {};
  // The lambda holds its own reference to the state, so the sink keeps working after the
  // TrafficLog that made it is gone; the line is formatted before the lock is taken.
  return [state = state_](const TrafficEvent& event) {
    const std::string line = format_traffic(event) + "\n";
    const std::lock_guard<std::mutex> lock(state->mutex);
    if (state->to_stderr) {
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
    } else if (!state->started) {
      state->waiting += line;
    } else {
      // Flushed line by line: a log read while the simulator runs is up to
      // date, and one cut short by a crash holds every line until then.
      state->file.write(line);
      state->file.flush();
    }
  };
}

bool TrafficLog::start(std::string& error) {
  if (!state_) return true;
  const std::lock_guard<std::mutex> lock(state_->mutex);
  // A second call, or a log on stderr, succeeds without doing anything.
  if (state_->started) return true;
  // Everything from here happens under the lock, so no sink call can append to `waiting` between
  // the write of `waiting` and `started` turning true. On failure `started` stays false and lines
  // keep collecting.
  if (!state_->file.open(state_->destination, error) || !state_->file.put_in_place(error)) return false;
  state_->file.write(state_->waiting);
  state_->file.flush();
  state_->waiting.clear();
  state_->started = true;
  return true;
}

std::unique_ptr<SimulatorThread> SimulatorThread::start(const SimOptions& options, std::string& error,
                                                        TrafficSink sink) {
  std::unique_ptr<ServedLine> line = open_served_line(options, error);
  // open_served_line has already set `error`; no simulator or thread is made.
  if (!line) return nullptr;
  return std::unique_ptr<SimulatorThread>(
      new SimulatorThread(std::move(line), options, resolve_replay_key(options), std::move(sink)));
}

SimulatorThread::SimulatorThread(std::unique_ptr<ServedLine> line, const SimOptions& options,
                                 std::uint64_t replay_key, TrafficSink sink)
    : line_(std::move(line)), replay_key_(replay_key), simulator_(options, replay_key, std::move(sink)) {
  // The thread starts last, once line_ and simulator_, which it uses, are built: they are declared
  // before thread_.
  thread_ = std::thread([this] { line_->serve(simulator_); });
}

SimulatorThread::~SimulatorThread() {
  // Without the stop request serve() would not return and join() would wait for ever; line_ and
  // simulator_ are destroyed only after the join.
  line_->request_stop();
  thread_.join();
}

}  // namespace focus::sim
