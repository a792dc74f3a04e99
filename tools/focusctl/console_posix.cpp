// A terminal takes UTF-8 bytes as they are: nothing to convert.
#include "console_text.h"

namespace focus::ctl {

bool write_to_console(std::FILE*, std::string_view) {
  return false;
}

}  // namespace focus::ctl
