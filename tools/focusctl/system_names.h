// Names crossing between focusctl, which keeps all text as UTF-8, and the
// system: the command line, and the port name handed to focus_init, which
// takes a narrow name (on Windows in the ANSI code page, as CreateFileA).
#pragma once

#include <string>
#include <vector>

namespace focus::ctl {

// The program's arguments after its name, as UTF-8. On Windows they are
// read from the UTF-16 command line, so that a name outside the ANSI code
// page arrives intact; elsewhere `argv` is taken as it is.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// `utf8` as focus_init takes it: on Windows in the ANSI code page, false
// when a character does not fit there (no best-fit stand-ins: "é" must not
// quietly become "e" and open another port); elsewhere unchanged.
bool library_name_bytes(const std::string& utf8, std::string& bytes);

}  // namespace focus::ctl
