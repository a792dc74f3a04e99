#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "device_line.h"
#include "panel.h"
#include "panel_options.h"
#include "panel_server.h"
#include "port_diagnosis.h"
#include "status_codes.h"

namespace focus::ctl {

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_panel_stop_signal(int) {
  g_stop = 1;
}

// The names a browser on this machine reaches a loopback panel by, or
// for another address that address and the names given with --allow-host
// (never every name: a page on a foreign name that resolves here is a DNS
// rebinding attack).
std::vector<std::string> own_hosts(const panel::PanelOptions& options, std::uint16_t port) {
  std::vector<std::string> hosts;
  if (panel::is_loopback(options.host)) {
    for (const char* name : {"127.0.0.1", "localhost", "::1"})
      hosts.push_back(panel::host_with_port(name, port));
  }
  hosts.push_back(panel::host_with_port(options.host, port));
  for (const std::string& name : options.allow_hosts) {
    hosts.push_back(name.find(':') == std::string::npos ? name + ":" + std::to_string(port) : name);
  }
  return hosts;
}

void open_browser(const std::string& url) {
  // The URL is ours: an address, a port and a hex token, nothing to quote.
  const std::string command = "xdg-open '" + url + "' >/dev/null 2>&1 &";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "focusctl: panel: could not start a browser; open the URL above\n");
  }
}

}  // namespace

int run_panel(const Invocation& invocation) {
  panel::PanelOptions options;
  std::string error;
  if (!panel::to_panel_options(invocation.args.panel, options, error)) {
    std::fprintf(stderr, "focusctl: %s\n", error.c_str());
    return kExitUsage;
  }
  int exit_code = kExitOk;
  const std::unique_ptr<DeviceLine> line = DeviceLine::reach(invocation, error, exit_code);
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
  if (invocation.prompt) focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT);

  panel::EventHub events;
  panel::PanelDevice device(dev, line->simulated(), line->shown_name(), events);
  httplib::Server server;
  const int port = options.port == 0                                 ? server.bind_to_any_port(options.host)
                   : server.bind_to_port(options.host, options.port) ? options.port
                                                                     : -1;
  if (port <= 0) {
    std::fprintf(stderr, "focusctl: panel: cannot listen on %s\n",
                 panel::host_with_port(options.host, options.port).c_str());
    return kExitFailure;
  }
  const auto own_port = static_cast<std::uint16_t>(port);
  const std::vector<std::string> hosts = own_hosts(options, own_port);
  const panel::AccessPolicy policy(panel::random_token(), own_port, hosts);
  panel::serve_panel(server, policy, device, events);
  // Before the URL is out: a stop from then on ends the panel in order.
  g_stop = 0;
  const auto previous_int = std::signal(SIGINT, on_panel_stop_signal);
  const auto previous_term = std::signal(SIGTERM, on_panel_stop_signal);
  std::thread listener([&server] { server.listen_after_bind(); });

  // On loopback the first loopback name; elsewhere the first name given
  // with --allow-host, how the user means the panel to be reached.
  const bool other_name = !panel::is_loopback(options.host) && !options.allow_hosts.empty();
  const std::string url = "http://" + (other_name ? hosts[1] : hosts[0]) + "/?token=" + policy.token();
  if (!panel::is_loopback(options.host)) {
    std::string names;
    for (const std::string& host : hosts) names += (names.empty() ? "" : ", ") + host;
    std::fprintf(stderr,
                 "focusctl: panel: warning: listening on %s: anyone who can reach it and has the URL can "
                 "drive the device. The page answers only to %s (more with --allow-host NAME).\n",
                 options.host.c_str(), names.c_str());
  }
  std::printf("focusctl panel for %s: %s\n(Ctrl-C stops the panel and closes the device)\n",
              line->simulated() ? "the simulator" : line->shown_name().c_str(), url.c_str());
  std::fflush(stdout);
  if (options.open_browser) open_browser(url);

  while (g_stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::signal(SIGINT, previous_int);
  std::signal(SIGTERM, previous_term);

  events.close();
  server.stop();
  listener.join();
  return kExitOk;
}

}  // namespace focus::ctl
