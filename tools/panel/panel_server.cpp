#include "panel_server.h"

#include "panel_assets.h"

namespace focus::ctl::panel {

namespace {

using httplib::Request;
using httplib::Response;

constexpr auto kJson = "application/json";
constexpr std::size_t kConnectionThreads = 32;

void send_json(Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(json_line(body), kJson);
}

void refuse(Response& response, int status, const std::string& reason) {
  Json body = Json::object();
  body["error"] = reason;
  send_json(response, status, body);
}

RequestView view_of(const Request& request) {
  RequestView view;
  view.method = request.method;
  const auto header = [&](const char* name) -> std::string_view {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string_view{} : std::string_view(found->second);
  };
  view.host = header("Host");
  view.origin = header("Origin");
  view.has_origin = request.has_header("Origin");
  view.content_type = header("Content-Type");
  view.cookie = header("Cookie");
  view.authorization = header("Authorization");
  const auto token = request.params.find("token");
  if (token != request.params.end()) view.query_token = token->second;
  return view;
}

void stream_events(Response& response, EventHub& events) {
  const std::shared_ptr<EventHub::Subscription> subscription = events.subscribe();
  response.set_header("X-Accel-Buffering", "no");
  response.set_chunked_content_provider(
      "text/event-stream",
      [subscription](std::size_t, httplib::DataSink& sink) {
        std::string event;
        if (subscription->next(event, std::chrono::seconds(1))) {
          const std::string message = "data: " + event + "\n\n";
          return sink.write(message.data(), message.size());
        }
        if (subscription->closed()) return false;
        // A comment line: keeps the connection and lets a gone page be noticed.
        static constexpr std::string_view kKeepAlive = ":\n\n";
        return sink.write(kKeepAlive.data(), kKeepAlive.size());
      },
      [&events, subscription](bool) { events.unsubscribe(subscription); });
}

}  // namespace

void serve_panel(httplib::Server& server, const AccessPolicy& policy, PanelDevice& device, EventHub& events) {
  // A thread per connection: each page's event stream holds one, and a
  // browser keeps a few idle connections open; calls wait for the device,
  // not for a free thread.
  server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  server.set_keep_alive_timeout(2);
  // Checked before any route: a refused request reaches neither the device
  // nor the page.
  server.set_pre_routing_handler([&policy](const Request& request, Response& response) {
    const Verdict verdict = policy.check(view_of(request));
    if (verdict.status != 0) {
      refuse(response, verdict.status, verdict.reason);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (verdict.set_cookie) response.set_header("Set-Cookie", policy.set_cookie());
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // No CORS headers on any answer: other origins get nothing readable.
  server.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; "
       "form-action 'none'; base-uri 'none'"},
  });
  for (const Asset& asset : panel_assets()) {
    server.Get(std::string(asset.path), [&asset](const Request&, Response& response) {
      // Every file of the page is UTF-8 text.
      const std::string type = std::string(asset.content_type) + "; charset=utf-8";
      response.set_content(asset.body.data(), asset.body.size(), type.c_str());
    });
  }
  server.Get("/api/commands",
             [&device](const Request&, Response& response) { send_json(response, 200, device.commands()); });
  server.Post("/api/call", [&device](const Request& request, Response& response) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return refuse(response, 400, "the body is not JSON");
    const CallAnswer answer = device.call(body);
    send_json(response, answer.http_status, answer.body);
  });
  server.Get("/api/events",
             [&events](const Request&, Response& response) { stream_events(response, events); });
}

}  // namespace focus::ctl::panel
