// Which failures leave a message in the connection's error text
// (focus_get_error()), by the kind of call; any other result leaves the
// text of an earlier call in place. Whoever shows the text with a failure
// asks here first, so that an earlier call's message is never shown as
// this call's. The unit tests hold the exchanges to this rule.
#pragma once

#include <cstdint>

#include "focus.h"

namespace focus::exchange {

enum class CallFamily {
  // A simple command or focus_read_sys_info(): only sending fails with a
  // message.
  sending,
  // focus_single_focus() and its variants: sending, and the focus run's
  // own failures.
  single_focus,
  // focus_query_result(): sends nothing; stores only the not-open message
  // of a line that is gone.
  collecting,
};

constexpr bool stores_message(CallFamily family, std::int32_t status) {
  // A port not open, or a line gone while the call waited: every family.
  const bool not_open = status == FOCUS_ERR_NOT_OPEN;
  const bool sending_failed = not_open || status == FOCUS_ERR_WRITE;
  switch (family) {
    case CallFamily::sending: return sending_failed;
    case CallFamily::single_focus:
      return sending_failed || status == FOCUS_ERR_DEVICE || status == FOCUS_ERR_TIMEOUT;
    case CallFamily::collecting: return not_open;
  }
  return false;
}

}  // namespace focus::exchange
