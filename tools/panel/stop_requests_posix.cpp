// The stop signals, through Asio's signal set: the handler runs on the
// server's thread.
#include <boost/asio/signal_set.hpp>
#include <csignal>

#include "stop_requests.h"

namespace focus::ctl::panel {

OrderlyEnd::OrderlyEnd() = default;

OrderlyEnd::~OrderlyEnd() = default;

struct StopRequests::Waiting {
  explicit Waiting(boost::asio::io_context& io) : signals(io, SIGINT, SIGTERM, SIGHUP) {}
  boost::asio::signal_set signals;
};

StopRequests::StopRequests(boost::asio::io_context& io, std::function<void()> stop)
    : waiting_(std::make_unique<Waiting>(io)) {
  waiting_->signals.async_wait([stop = std::move(stop)](const boost::system::error_code& error, int) {
    if (!error) stop();
  });
}

StopRequests::~StopRequests() = default;

}  // namespace focus::ctl::panel
