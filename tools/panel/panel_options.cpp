#include "panel_options.h"

#include "device_commands.h"

namespace focus::ctl::panel {

namespace {

bool parse_listen(const std::string& text, PanelOptions& out, std::string& error) {
  const std::size_t colon = text.rfind(':');
  std::uint32_t port = 0;
  if (colon == std::string::npos || colon == 0 || !parse_uint(text.substr(colon + 1), 65535, port)) {
    error = "panel: --listen takes HOST:PORT (PORT 0 for a free one), not \"" + text + "\"";
    return false;
  }
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  out.host = host;
  out.port = static_cast<std::uint16_t>(port);
  out.listen_given = true;
  return true;
}

}  // namespace

bool parse_panel_options(const std::vector<std::string>& args, PanelOptions& out, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const bool has_value = i + 1 < args.size();
    if (word == "--open") {
      out.open_browser = true;
    } else if (word == "--listen" && has_value) {
      if (!parse_listen(args[++i], out, error)) return false;
    } else if (word == "--allow-host" && has_value) {
      out.allow_hosts.push_back(args[++i]);
    } else {
      error = "panel takes only [--listen HOST:PORT] [--allow-host NAME]... [--open], not \"" + word + "\"";
      return false;
    }
  }
  return true;
}

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string host_with_port(const std::string& host, std::uint16_t port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace focus::ctl::panel
