// The Windows console's side of focusctl's text output.
#pragma once

#include <string>
#include <string_view>

namespace focus::ctl {

// `utf8` as UTF-16 for WriteConsoleW; a byte that is not UTF-8 becomes
// U+FFFD rather than ending the text.
std::wstring console_utf16(std::string_view utf8);

}  // namespace focus::ctl
