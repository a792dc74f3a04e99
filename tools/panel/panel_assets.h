// The page and its scripts, built into focusctl: the panel needs nothing
// from the network or the disk at run time.
#pragma once

#include <span>
#include <string_view>

namespace focus::ctl::panel {

struct Asset {
  std::string_view path;  // "/", "/panel.js"
  std::string_view content_type;
  std::string_view body;
};

std::span<const Asset> panel_assets();

}  // namespace focus::ctl::panel
