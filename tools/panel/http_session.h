// One connection to the panel. Its request's head is read (8 kB at most)
// and judged before anything else; a refused request is answered and the
// connection closed, its body never read as a request. A call waits for the
// device on the device worker, an event stream for its events: neither holds
// a thread.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json_output.h"
#include "server_state.h"

namespace focus::ctl::panel {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerState> state);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  void start();
  // Ends the connection at once (the panel stops).
  void close();

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;
  using Status = boost::beast::http::status;

  void read_head();
  void on_head(boost::beast::error_code error);
  void on_body(boost::beast::error_code error);
  void route();
  void run_call();

  void answer(Status status, std::string body, std::string_view content_type, bool keep_alive = true);
  void answer_json(Status status, const Json& body);
  void refuse(Status status, const std::string& reason);
  void linger();

  void start_event_stream();
  void write_events();
  void write_out();
  void watch_for_close();
  void beat();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::shared_ptr<ServerState> state_;
  unsigned requests_ = 0;
  bool closed_ = false;

  // An event stream.
  std::shared_ptr<EventHub::Subscription> subscription_;
  bool streaming_ = false;
  bool writing_ = false;
  std::string out_;
  boost::asio::steady_timer heartbeat_;
  std::array<char, 4096> scratch_{};
  std::size_t lingered_ = 0;
};

}  // namespace focus::ctl::panel
