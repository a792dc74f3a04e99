// The simulator's --link when a signal ends focusctl in the middle of a
// call: SIGTERM and SIGHUP (and SIGINT outside a waiting call, which
// cancels the call instead) still end focusctl at once, but first remove
// the link the simulator made (if it is still that link), so that the next
// --link at the path works. monitor, which ends in order on these signals,
// sets its own meanwhile.
#pragma once

#include <string>

namespace focus::ctl {

class LinkRemovedOnSignal {
 public:
  // `link`: the path of the simulator's link, made just before; "" for
  // none (nothing is done).
  explicit LinkRemovedOnSignal(const std::string& link);
  ~LinkRemovedOnSignal();
  LinkRemovedOnSignal(const LinkRemovedOnSignal&) = delete;
  LinkRemovedOnSignal& operator=(const LinkRemovedOnSignal&) = delete;
};

}  // namespace focus::ctl
