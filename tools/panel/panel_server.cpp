#include "panel_server.h"

#include <chrono>
#include <vector>

#include "http_session.h"
#include "server_limits.h"

namespace focus::ctl::panel {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

PanelServer::PanelServer(asio::io_context& io, const tcp::endpoint& where) : acceptor_(io), retry_(io) {
  acceptor_.open(where.protocol());
#ifndef _WIN32
  // A restart on a fixed port while the last run's connections linger; on
  // Windows the same option would let another program take the port.
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
#endif
  acceptor_.bind(where);
  acceptor_.listen();
}

void PanelServer::start(std::shared_ptr<ServerState> state) {
  state_ = std::move(state);
  accept();
}

void PanelServer::accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || state_->stopping) return;
    if (error) {
      // Out of descriptors, say: try again shortly rather than spin.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](boost::system::error_code wait_error) {
        if (!wait_error && !state_->stopping) accept();
      });
      return;
    }
    if (state_->sessions.size() < kMaxConnections) {
      std::make_shared<HttpSession>(std::move(socket), state_)->start();
    }
    // Otherwise the socket closes as it goes out of scope.
    accept();
  });
}

void PanelServer::stop() {
  state_->stopping = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  const std::vector<HttpSession*> open(state_->sessions.begin(), state_->sessions.end());
  for (HttpSession* session : open) session->close();
}

}  // namespace focus::ctl::panel
