// The panel's HTTP server: Boost.Beast on one Asio thread, so that a slow or
// idle connection holds no thread; the device's calls run on the device
// worker. Listens where it is told and serves until stop().
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "server_state.h"

namespace focus::ctl::panel {

class PanelServer {
 public:
  // Binds and listens; throws boost::system::system_error when it cannot.
  PanelServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& where);

  // The address and port it listens on (port 0 asked for a free one).
  boost::asio::ip::tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

  // Accepts connections until stop(); the device, the events and the
  // worker must outlive the io_context's run.
  void start(std::shared_ptr<ServerState> state);
  // Closes the listener and every connection; the io_context's run then
  // returns.
  void stop();

 private:
  void accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::shared_ptr<ServerState> state_;
};

}  // namespace focus::ctl::panel
