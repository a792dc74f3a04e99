/*
 * Checks and opens the files of one run as a group. check() collects each asked-for destination,
 * including the simulator's --link, hands them to output::check_destinations in a single pass and
 * picks the traffic log's target. open() must come after check(), since it opens only the checked
 * destinations, and it either opens them all or abandons the ones it opened.
 */
#include "run_files.h"

namespace focus::ctl {

bool RunFiles::check(const Invocation& invocation, std::string& error) {
  std::vector<output::Destination> wanted;
  const bool simulated = invocation.sim_requested;
  // The log and the link are only wanted under --sim; otherwise their options are ignored here.
  if (const auto log = sim::log_destination(invocation.sim); simulated && log) wanted.push_back(*log);
  if (simulated && !invocation.sim.link.empty()) {
    wanted.push_back({"--link", invocation.sim.link, output::Destination::Kind::new_link});
  }
  const MonitorOptions& monitor = invocation.args.monitor;
  if (!monitor.csv.empty()) wanted.push_back({"--csv", monitor.csv});
  if (!monitor.plot.empty()) wanted.push_back({"--plot", monitor.plot});
  if (!invocation.capture.empty()) wanted.push_back({"--capture", invocation.capture});
  if (!output::check_destinations(wanted, checked_, error)) return false;
  // A log of "-" goes to stderr rather than to a file, so it has no checked destination.
  if (simulated && invocation.sim.log == "-") log_ = sim::TrafficLog::to_stderr();
  for (const output::CheckedDestination& file : checked_) {
    if (file.option == "--log") log_ = sim::TrafficLog::to_file(file);
  }
  return true;
}

bool RunFiles::open(std::string& error) {
  // The log last: it is the one put in place at once.
  bool opened = true;
  for (const output::CheckedDestination& file : checked_) {
    if (file.option == "--csv") opened = csv_.open(file, error);
    if (file.option == "--plot") opened = plot_.open(file, error);
    // The first file that fails stops the loop, and `error` keeps its reason.
    if (!opened) break;
  }
  // The log starts only after --csv and --plot have opened, because it takes its place at once and
  // cannot be abandoned afterwards.
  if (opened && log_.start(error)) return true;
  csv_.abandon();
  plot_.abandon();
  return false;
}

}  // namespace focus::ctl
