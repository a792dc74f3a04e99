// What ends the panel in order, each on its system: Ctrl-C, SIGTERM and
// SIGHUP (its terminal closed) on POSIX; Ctrl-C, Ctrl-Break and the
// console's closing (or the session's end) on Windows.
#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>

namespace focus::ctl::panel {

// Holds a closing console until the panel has put everything away: on
// Windows the process ends as soon as the console handler returns. Made
// first in the panel's run, so that it goes last, after the start page and
// the device; nothing to hold on POSIX.
class OrderlyEnd {
 public:
  OrderlyEnd();
  ~OrderlyEnd();
  OrderlyEnd(const OrderlyEnd&) = delete;
  OrderlyEnd& operator=(const OrderlyEnd&) = delete;
};

// Runs `stop` once, on `io`'s thread, at the first request to end, for its
// lifetime (which must lie within io's).
class StopRequests {
 public:
  StopRequests(boost::asio::io_context& io, std::function<void()> stop);
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

 private:
  struct Waiting;
  std::unique_ptr<Waiting> waiting_;
};

}  // namespace focus::ctl::panel
