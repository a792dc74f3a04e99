/*
 * Turns the panel arguments that focusctl's command line read into PanelOptions, and supplies the
 * host helpers that main uses for the listening names and the URL. parse_listen splits --listen at
 * its last colon, so an IPv6 address keeps its own colons, and it drops any brackets. Without
 * --listen, the defaults for host and port stay as they are.
 */
#include "panel_options.h"

#include "device_commands.h"

namespace focus::ctl::panel {

namespace {

bool parse_listen(const std::string& text, PanelOptions& out, std::string& error) {
  // rfind splits "[::1]:8080" into "[::1]" and "8080". A colon at 0 means an empty host.
  const std::size_t colon = text.rfind(':');
  std::uint32_t port = 0;
  if (colon == std::string::npos || colon == 0 || !parse_uint(text.substr(colon + 1), 65535, port)) {
    error = "panel: --listen takes HOST:PORT (PORT 0 for a free one), not \"" + text + "\"";
    return false;
  }
  std::string host = text.substr(0, colon);
  // Brackets come off because host_with_port adds them back whenever the host holds a colon. "[]"
  // alone is left as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  out.host = host;
  out.port = static_cast<std::uint16_t>(port);
  out.listen_given = true;
  return true;
}

}  // namespace

bool to_panel_options(const PanelArgs& args, PanelOptions& out, std::string& error) {
  if (args.listen && !parse_listen(*args.listen, out, error)) return false;
  out.allow_hosts = args.allow_hosts;
  out.open_browser = args.open_browser;
  return true;
}

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string host_with_port(const std::string& host, std::uint16_t port) {
  // Appended piece by piece: GCC 12's optimiser warns wrongly (-Wrestrict)
  // about "[" + host in Release builds.
  const bool ipv6 = host.find(':') != std::string::npos;
  std::string text = ipv6 ? "[" : "";
  text += host;
  if (ipv6) text += ']';
  text += ':';
  text += std::to_string(port);
  return text;
}

}  // namespace focus::ctl::panel
