// The name to open for a port the user named: focus-sim's --device and
// focusctl's --port and --sim-device.
#pragma once

#include <string>

namespace focus::sim {

// Windows reaches COM10 and above only through the device namespace, and
// the library takes names as given: "COM12" becomes "\\.\COM12". Any other
// name (COM1 to COM9, a name already prefixed, a path) is returned as is.
std::string windows_port_path(const std::string& name);

// The name to open on the platform this was built for.
std::string library_port_name(const std::string& name);

// Whether the two names lead to the same port on the platform this was
// built for: on Windows regardless of case and of the "\\.\" prefix; on
// POSIX the same name or the same file (a link, another path to it).
bool same_port(const std::string& a, const std::string& b);

}  // namespace focus::sim
