// The simulator makes no link on Windows: nothing to remove.
#include "link_on_signal.h"

namespace focus::ctl {

LinkRemovedOnSignal::LinkRemovedOnSignal(const std::string&) {}

LinkRemovedOnSignal::~LinkRemovedOnSignal() = default;

}  // namespace focus::ctl
