#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <functional>
#include <optional>

#include "device_line.h"
#include "device_session.h"
#include "interrupt_cancel.h"
#include "line_capture.h"
#include "panel.h"
#include "panel_options.h"
#include "panel_server.h"
#include "port_diagnosis.h"
#include "run_files.h"
#include "server_limits.h"
#include "start_page.h"
#include "status_codes.h"
#include "stop_requests.h"

namespace focus::ctl {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The address to listen on: an IP address as given, or a name's first
// address ("localhost").
std::optional<tcp::endpoint> listen_endpoint(asio::io_context& io, const panel::PanelOptions& options) {
  boost::system::error_code error;
  const asio::ip::address address = asio::ip::make_address(options.host, error);
  if (!error) return tcp::endpoint(address, options.port);
  tcp::resolver resolver(io);
  const auto found = resolver.resolve(options.host, std::to_string(options.port), error);
  if (error || found.empty()) return std::nullopt;
  return found.begin()->endpoint();
}

// The names a browser on this machine reaches a loopback panel by, or
// for another address that address and the names given with --allow-host
// (never every name: a page on a foreign name that resolves here is a DNS
// rebinding attack). The first is the address it listens on.
std::vector<std::string> own_hosts(const panel::PanelOptions& options, const tcp::endpoint& bound) {
  const std::uint16_t port = bound.port();
  std::vector<std::string> hosts = {panel::host_with_port(bound.address().to_string(), port)};
  if (panel::is_loopback(bound.address().to_string())) {
    for (const char* name : {"127.0.0.1", "localhost", "::1"})
      hosts.push_back(panel::host_with_port(name, port));
  }
  if (options.host != bound.address().to_string()) hosts.push_back(panel::host_with_port(options.host, port));
  for (const std::string& name : options.allow_hosts) {
    hosts.push_back(name.find(':') == std::string::npos ? name + ":" + std::to_string(port) : name);
  }
  return hosts;
}

// The panel on the open `dev` until Ctrl-C or a stop signal; `last` runs on
// the connection just before it closes.
int serve_panel(const panel::PanelOptions& options, const DeviceLine& line, DeviceConnection* dev,
                std::function<void(DeviceConnection*)> last) {
  std::string error;
  // Destroyed in reverse: the worker ends its running call (at its bound)
  // while the server's context still stands, and the device closes last.
  panel::EventHub events;
  panel::PanelDevice device(dev, line.simulated(), line.shown_name(), events);
  if (last) device.before_close(std::move(last));
  asio::io_context io;
  panel::DeviceWorker worker(panel::kMaxWaitingCalls);
  std::optional<panel::PanelServer> server;
  const std::optional<tcp::endpoint> where = listen_endpoint(io, options);
  try {
    if (where) server.emplace(io, *where);
  } catch (const boost::system::system_error& failure) {
    error = failure.code().message();
  }
  if (!server) {
    std::fprintf(stderr, "focusctl: panel: cannot listen on %s%s%s\n",
                 panel::host_with_port(options.host, options.port).c_str(), error.empty() ? "" : ": ",
                 error.c_str());
    return kExitFailure;
  }
  const tcp::endpoint bound = server->local_endpoint();
  const std::vector<std::string> hosts = own_hosts(options, bound);
  panel::AccessPolicy policy(panel::random_token(), hosts);
  // The fragment never leaves the browser: the page reads the token from it.
  // Elsewhere than loopback the first name given with --allow-host, how the
  // user means the panel to be reached.
  const bool other_name = !panel::is_loopback(options.host) && !options.allow_hosts.empty();
  const std::string& url_host = other_name ? hosts[hosts.size() - options.allow_hosts.size()] : hosts.front();
  const std::string url = "http://" + url_host + "/#token=" + policy.token();
  auto state = std::make_shared<panel::ServerState>(std::move(policy), device, events, worker);

  // Ctrl-C ends the panel (below), which cancels the running call: the
  // calls must not take SIGINT for themselves.
  CancelOnInterrupt::leave_interrupt_alone();
  const panel::StopRequests stop_requests(io, [&] {
    device.stop_all();
    worker.stop();
    events.close();
    server->stop();
  });
  server->start(state);

  if (!panel::is_loopback(options.host)) {
    std::string names;
    for (const std::string& host : hosts) names += (names.empty() ? "" : ", ") + host;
    std::fprintf(stderr,
                 "focusctl: panel: warning: listening on %s: anyone who can reach it and has the URL can "
                 "drive the device. The page answers only to %s (more with --allow-host NAME).\n",
                 options.host.c_str(), names.c_str());
  }
  std::printf("focusctl panel for %s: %s\n(Ctrl-C stops the panel and closes the device)\n",
              line.simulated() ? "the simulator" : line.shown_name().c_str(), url.c_str());
  std::fflush(stdout);
  panel::StartPage start_page;
  if (options.open_browser) {
    if (!start_page.write(url, error) || !panel::open_in_browser(start_page.path(), error)) {
      std::fprintf(stderr, "focusctl: panel: could not start a browser (%s); open the URL above\n",
                   error.c_str());
    }
  }
  io.run();
  return kExitOk;
}

}  // namespace

int run_panel(const Invocation& invocation) {
  panel::PanelOptions options;
  std::string error;
  if (!panel::to_panel_options(invocation.args.panel, options, error)) {
    std::fprintf(stderr, "focusctl: %s\n", error.c_str());
    return kExitUsage;
  }
  // Before everything it holds an end for: it goes last.
  const panel::OrderlyEnd orderly_end;
  // The files first, as every command checks them: nothing starts when one
  // cannot be written.
  RunFiles files;
  if (!files.check(invocation, error)) {
    return refuse_files("panel", error, Reporter(invocation.json, invocation.sim_requested, invocation.port));
  }
  int exit_code = kExitOk;
  const std::unique_ptr<DeviceLine> line = DeviceLine::reach(invocation, error, exit_code, &files);
  if (!line) {
    std::fprintf(stderr, "focusctl: %s\n", error.c_str());
    return exit_code;
  }
  DeviceConnection* dev = focus_init(line->open_name());
  if (dev == nullptr) {
    const int os_error = last_os_error();
    Reporter(invocation.json, line->simulated(), line->shown_name())
        .open_failure("panel", line->shown_name(), diagnose_open_failure(line->shown_name(), os_error));
    return kExitCannotOpen;
  }
  // The capture is made first, then the simulator's log: before anything
  // can be sent.
  const Reporter reporter(invocation.json, line->simulated(), line->shown_name());
  if ((!invocation.capture.empty() &&
       !start_capture(dev, invocation.capture, invocation.capture_limit, error)) ||
      !files.open(error)) {
    focus_close(dev);
    return refuse_files("panel", error, reporter);
  }
  if (invocation.prompt) focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT);

  // The capture ends once the panel's last call has; cut short, it is said
  // after the panel has stopped.
  std::string capture_message;
  bool capture_failed = false;
  std::function<void(DeviceConnection*)> end_capture;
  if (!invocation.capture.empty()) {
    end_capture = [&](DeviceConnection* connection) {
      bool at_limit = false;
      if (!stop_capture(connection, invocation.capture, invocation.capture_limit, at_limit,
                        capture_message)) {
        capture_failed = !at_limit;
      }
    };
  }
  exit_code = serve_panel(options, *line, dev, std::move(end_capture));
  if (!capture_message.empty()) std::fprintf(stderr, "focusctl: %s\n", capture_message.c_str());
  if (capture_failed && exit_code == kExitOk) exit_code = kExitFailure;
  return exit_code;
}

}  // namespace focus::ctl
