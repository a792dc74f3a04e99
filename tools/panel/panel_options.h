// The panel's own options: where it listens, which other host names its
// pages may be reached by, whether to open a browser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_args.h"

namespace focus::ctl::panel {

struct PanelOptions {
  std::string host = "127.0.0.1";  // without brackets for IPv6
  std::uint16_t port = 0;          // 0: a free one
  bool listen_given = false;
  std::vector<std::string> allow_hosts;
  bool open_browser = false;
};

// From the options focusctl's command line read for the subcommand: HOST:PORT
// split, false with `error` set when --listen is not such an address.
bool to_panel_options(const PanelArgs& args, PanelOptions& out, std::string& error);

// 127.0.0.0/8, ::1 and localhost: only this machine reaches them.
bool is_loopback(const std::string& host);

// "127.0.0.1:8080", "[::1]:8080".
std::string host_with_port(const std::string& host, std::uint16_t port);

}  // namespace focus::ctl::panel
