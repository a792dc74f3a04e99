/*
 * Serves one TCP connection with Boost.Beast. read_head reads only the head; on_head then applies
 * the access policy and the size limits before any body is read. route answers with a built-in
 * file, a JSON answer, a device call run on the shared worker and posted back to this connection's
 * executor, or an event stream. Every answer goes through answer(), which then reads the next head
 * or lingers and closes. An event stream writes the hub's queued lines one write at a time, with
 * heartbeats, until the peer sends anything or the hub closes.
 */
#include "http_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <cstdint>
#include <limits>

#include "panel_assets.h"
#include "server_limits.h"

namespace focus::ctl::panel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::string_view kJson = "application/json";

// On every answer. No CORS headers: other origins get nothing readable.
template <class Fields>
void add_safety_headers(Fields& fields) {
  fields.set(http::field::server, "focusctl");
  fields.set(http::field::cache_control, "no-store");
  fields.set("X-Content-Type-Options", "nosniff");
  fields.set("X-Frame-Options", "DENY");
  fields.set("Referrer-Policy", "no-referrer");
  fields.set("Content-Security-Policy",
             "default-src 'self'; img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; "
             "form-action 'none'; base-uri 'none'");
}

// Linear search by exact path; callers cut off the query string first, so "/?x=1" finds "/".
const Asset* find_asset(std::string_view path) {
  for (const Asset& asset : panel_assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}

}  // namespace

// The buffer's maximum size bounds what a head's read may hold; going past it gives
// buffer_overflow, which on_head answers with 431.
HttpSession::HttpSession(asio::ip::tcp::socket socket, std::shared_ptr<ServerState> state)
    : stream_(std::move(socket)),
      buffer_(kReadBufferLimit),
      state_(std::move(state)),
      heartbeat_(stream_.get_executor()) {
  // The shared state keeps a raw pointer to each live session; the destructor erases it.
  state_->sessions.insert(this);
}

HttpSession::~HttpSession() {
  // The hub's reference to the subscription is released here. The event-stream count falls only if
  // start_event_stream raised it, which keeps event_streams equal to the open streams that route
  // checks.
  if (subscription_) state_->events.unsubscribe(subscription_);
  if (streaming_) --state_->event_streams;
  state_->sessions.erase(this);
}

void HttpSession::start() {
  read_head();
}

void HttpSession::close() {
  // Runs once only: the watch read, a failed write, a hub close and the panel's stop can each
  // reach it.
  if (closed_) return;
  closed_ = true;
  heartbeat_.cancel();
  beast::error_code ignored;
  // Shutting down a socket the peer has already reset can fail; the error does not matter, since
  // the close follows.
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
}

void HttpSession::read_head() {
  if (closed_) return;
  // A fresh parser for each request, because a Beast parser reads only one message.
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  // Judged on the head, before any byte of it is read: see on_head().
  // (Boost 1.74 takes `none` for a limit of 0, so the largest number.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  // On a kept-alive connection this deadline is also the idle wait for the next request.
  stream_.expires_after(kHeaderTimeout);
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_head(error); });
}

void HttpSession::on_head(beast::error_code error) {
  if (error == http::error::header_limit || error == http::error::buffer_overflow) {
    return refuse(Status::request_header_fields_too_large, "the request line and headers exceed 8 kB");
  }
  if (error) {
    // Gone, idle past the keep-alive wait, too slow, or not HTTP.
    if (error != http::error::end_of_stream && error != beast::error::timeout &&
        error != asio::error::operation_aborted && error != asio::error::connection_reset && !closed_) {
      return refuse(Status::bad_request, "not a well-formed HTTP request: " + error.message());
    }
    return close();
  }
  // Counted before the verdict; answer() stops keep-alive once kMaxRequestsPerConnection is
  // reached.
  ++requests_;
  const auto& request = parser_->get();
  const std::string_view target = view(request.target());
  const std::string_view path = target.substr(0, target.find('?'));
  // Page files skip the token so that navigating to "/" works without an Authorization header;
  // every other path, an unknown one included, needs the token.
  const bool page_file = find_asset(path) != nullptr;

  RequestView seen;
  seen.method = view(request.method_string());
  seen.host = view(request[http::field::host]);
  const auto origin = request.find(http::field::origin);
  seen.has_origin = origin != request.end();
  // has_origin tells an empty Origin header apart from an absent one.
  if (seen.has_origin) seen.origin = view(origin->value());
  seen.content_type = view(request[http::field::content_type]);
  seen.authorization = view(request[http::field::authorization]);
  seen.query_has_token = query_has_token(target);
  seen.needs_token = !page_file;
  const Verdict verdict = state_->policy.check(seen);
  // The verdict comes before the body's length is even looked at, so a refused request's body is
  // never read.
  if (verdict.status != 0) return refuse(static_cast<Status>(verdict.status), verdict.reason);

  // A declared Content-Length over the limit is refused from the head alone. A chunked body has no
  // length here and is cut off by the body limit set below.
  const auto length = parser_->content_length();
  if (length && *length > kBodyLimit) {
    return refuse(Status::payload_too_large, "the body exceeds 64 kB");
  }
  // A request without a body is complete once its head is read.
  if (parser_->is_done()) return route();
  // This replaces the unlimited limit of read_head, now that the request has passed the checks.
  parser_->body_limit(kBodyLimit);
  stream_.expires_after(kBodyTimeout);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code body_error, std::size_t) { self->on_body(body_error); });
}

void HttpSession::on_body(beast::error_code error) {
  if (error == http::error::body_limit) return refuse(Status::payload_too_large, "the body exceeds 64 kB");
  // Any other failure, a timeout included, ends the connection without an answer.
  if (error) return close();
  route();
}

void HttpSession::route() {
  const auto& request = parser_->get();
  const std::string_view target = view(request.target());
  const std::string_view path = target.substr(0, target.find('?'));
  const http::verb method = request.method();
  // Files are served for any method; only the API paths check the method. A HEAD request gets its
  // headers only, through answer().
  if (const Asset* asset = find_asset(path)) {
    // Every file of the page is UTF-8 text.
    const std::string type = std::string(asset->content_type) + "; charset=utf-8";
    return answer(Status::ok, std::string(asset->body), type);
  }
  // only() sends the 405 itself and returns false, so each branch just tests it.
  const auto only = [&](http::verb allowed) {
    if (method == allowed) return true;
    Json body = Json::object();
    body["error"] = "only " + std::string(http::to_string(allowed)) + " here";
    answer_json(Status::method_not_allowed, body);
    return false;
  };
  if (path == "/api/commands") {
    if (only(http::verb::get)) answer_json(Status::ok, state_->device.commands());
  } else if (path == "/api/call") {
    if (only(http::verb::post)) run_call();
  } else if (path == "/api/stop") {
    // Never waits for the device: a running call keeps the worker.
    if (only(http::verb::post)) answer_json(Status::ok, state_->device.stop());
  } else if (path == "/api/events") {
    if (!only(http::verb::get)) return;
    // The counter rises in start_event_stream and falls in the destructor.
    if (state_->event_streams >= kMaxEventStreams) {
      return refuse(Status::service_unavailable, "too many event streams: close another page of this panel");
    }
    start_event_stream();
  } else {
    Json body = Json::object();
    body["error"] = "no such page";
    answer_json(Status::not_found, body);
  }
}

void HttpSession::run_call() {
  // Parsing without exceptions: a malformed body gives a discarded value instead of throwing.
  Json body = Json::parse(parser_->get().body(), nullptr, false);
  if (body.is_discarded()) {
    Json error = Json::object();
    error["error"] = "the body is not JSON";
    return answer_json(Status::bad_request, error);
  }
  auto executor = stream_.get_executor();
  PanelDevice& device = state_->device;
  // The job keeps the session alive through a shared pointer and runs on the worker thread. Its
  // outcome is posted back to the session's executor, so the session is only touched there.
  const bool waiting = state_->worker.submit(
      [self = shared_from_this(), executor, &device, request = std::move(body)]() mutable {
        CallAnswer outcome;
        try {
          outcome = device.call(request);
        } catch (const std::exception& failure) {
          outcome.http_status = 500;
          outcome.body = Json::object();
          outcome.body["error"] = failure.what();
        }
        // The session is let go on its own thread, never on this one.
        asio::post(executor, [self = std::move(self), outcome = std::move(outcome)] {
          self->answer_json(static_cast<Status>(outcome.http_status), outcome.body);
        });
      });
  // submit refuses when the worker's queue is full or the worker has stopped. The message picks
  // its reason from state_->stopping.
  if (!waiting) {
    Json error = Json::object();
    error["error"] = state_->stopping ? "the panel is stopping: nothing was sent"
                                      : "too many calls wait for the device: nothing was sent";
    answer_json(Status::service_unavailable, error);
  }
}

void HttpSession::answer_json(Status status, const Json& body) {
  answer(status, json_line(body), kJson);
}

void HttpSession::answer(Status status, std::string body, std::string_view content_type, bool keep_alive) {
  if (closed_) return;
  // parser_ is always engaged here: read_head and refuse() both make one.
  const auto& request = parser_->get();
  // A head that did not parse has no version: answer as HTTP/1.1.
  const unsigned version = request.version() >= 10 ? request.version() : 11;
  auto response = std::make_shared<http::response<http::string_body>>(status, version);
  add_safety_headers(*response);
  response->set(http::field::content_type, beast::string_view(content_type.data(), content_type.size()));
  // A HEAD answer keeps the Content-Length of the body it would have had, with the body left
  // empty.
  const bool head = request.method() == http::verb::head;
  const std::size_t size = body.size();
  if (!head) response->body() = std::move(body);
  response->content_length(size);
  // For example, with requests_ at kMaxRequestsPerConnection the answer says the connection
  // closes, and the write's handler goes on to linger instead of reading another head. A refusal
  // always passes false.
  keep_alive =
      keep_alive && request.keep_alive() && requests_ < kMaxRequestsPerConnection && !state_->stopping;
  response->keep_alive(keep_alive);
  stream_.expires_after(kWriteTimeout);
  // The response is captured in the handler so that it lives until the asynchronous write ends.
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response, keep_alive](beast::error_code error, std::size_t) {
                      // end_of_stream: the answer went out and says the connection ends.
                      if (error && error != http::error::end_of_stream) return self->close();
                      if (!keep_alive) return self->linger();
                      self->read_head();
                    });
}

void HttpSession::refuse(Status status, const std::string& reason) {
  // answer() reads the version and method from parser_, so an empty one is made if none exists.
  if (!parser_) parser_.emplace();
  Json body = Json::object();
  body["error"] = reason;
  answer(status, json_line(body), kJson, false);
}

// The answer is out; what the client still sends is dropped, unparsed, until
// it stops, a limit is reached or the time is up.
void HttpSession::linger() {
  if (closed_) return;
  // Only the first pass half-closes the sending side and sets one deadline for the whole linger;
  // later passes just read again.
  if (lingered_ == 0) {
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    // What the head's read took beyond the head is dropped with it.
    buffer_.consume(buffer_.size());
  }
  if (lingered_ >= kLingerBytes) return close();
  stream_.async_read_some(asio::buffer(scratch_),
                          [self = shared_from_this()](beast::error_code error, std::size_t n) {
                            // Each read adds its byte count plus one, so a run of empty reads also
                            // reaches kLingerBytes: three reads of 0, 10 and 0 bytes add 13.
                            self->lingered_ += n + 1;
                            if (error) return self->close();
                            self->linger();
                          });
}

void HttpSession::start_event_stream() {
  // Counted before the header goes out. streaming_ makes the destructor undo the count even if
  // that write fails.
  ++state_->event_streams;
  streaming_ = true;
  auto response = std::make_shared<http::response<http::empty_body>>(Status::ok, parser_->get().version());
  add_safety_headers(*response);
  response->set(http::field::content_type, "text/event-stream; charset=utf-8");
  response->set("X-Accel-Buffering", "no");
  // The stream ends with the connection: no length, no chunks.
  response->keep_alive(false);
  // Only the header is serialized; the stream's events are then written raw by write_out.
  auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*response);
  // writing_ stops write_events and beat from starting a second write while the header is going
  // out.
  writing_ = true;
  stream_.expires_after(kWriteTimeout);
  http::async_write_header(
      stream_, *serializer,
      [self = shared_from_this(), response, serializer](beast::error_code error, std::size_t) {
        self->writing_ = false;
        if (error && error != http::error::end_of_stream) return self->close();
        // The hub's wake function holds only a weak pointer, so it never keeps a closed session
        // alive; a wake that comes after the session is gone does nothing.
        std::weak_ptr<HttpSession> weak = self;
        auto executor = self->stream_.get_executor();
        self->subscription_ = self->state_->events.subscribe([weak, executor] {
          // The wake runs on the publishing thread; the post moves write_events onto this
          // session's executor.
          asio::post(executor, [weak] {
            if (const auto session = weak.lock()) session->write_events();
          });
        });
        // The watch and the heartbeat start first. write_events then sends what was queued since
        // subscribing, or arms the wake.
        self->watch_for_close();
        self->beat();
        self->write_events();
      });
}

void HttpSession::write_events() {
  // One write at a time: a running write calls write_events again when it ends, so events queued
  // in the meantime still go out.
  if (closed_ || writing_ || !subscription_) return;
  std::vector<std::string> lines;
  if (!subscription_->take_or_arm(lines)) {
    // Nothing is queued and the hub has closed, so the stream ends. Otherwise the armed wake calls
    // back later.
    if (subscription_->closed()) close();
    return;
  }
  out_.clear();
  for (const std::string& line : lines) {
    // Each JSON line becomes one server-sent event: a data field ended by a blank line.
    out_ += "data: ";
    out_ += line;
    out_ += "\n\n";
  }
  write_out();
}

void HttpSession::write_out() {
  writing_ = true;
  // Each write gets its own deadline, so a page that stops reading is closed rather than kept
  // waiting.
  stream_.expires_after(kWriteTimeout);
  asio::async_write(stream_, asio::buffer(out_),
                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                      self->writing_ = false;
                      if (error) return self->close();
                      self->write_events();
                    });
}

// A page sends nothing on its event stream: anything, or the end, means it
// has gone.
void HttpSession::watch_for_close() {
  // Any completion closes the session: data, the end of the stream, or the cancellation that
  // close() itself causes.
  stream_.socket().async_read_some(
      asio::buffer(scratch_), [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
}

void HttpSession::beat() {
  heartbeat_.expires_after(kHeartbeat);
  heartbeat_.async_wait([self = shared_from_this()](beast::error_code error) {
    // close() cancels the timer, which sets error; closed_ covers a beat that was already queued.
    if (error || self->closed_) return;
    if (!self->writing_) {
      // A line starting with a colon is an event-stream comment, which the page ignores. It keeps
      // a quiet connection in use within its write deadline.
      self->out_ = ":\n\n";
      self->write_out();
    }
    // The timer is set again even when a write was running, so only this one beat is skipped.
    self->beat();
  });
}

}  // namespace focus::ctl::panel
