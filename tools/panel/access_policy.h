// Who may use the panel. A web page the user visits elsewhere can make the
// browser send requests to this machine; the rules below keep such a page
// away from the device: a secret token on every request, the panel's own
// host names only (DNS rebinding), and state changes only as same-origin
// JSON POSTs (no form or simple cross-site request qualifies).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace focus::ctl::panel {

// What the access rules look at in a request.
struct RequestView {
  std::string_view method;
  std::string_view host;           // the Host header
  std::string_view origin;         // the Origin header, empty when absent
  std::string_view content_type;   // empty when absent
  std::string_view cookie;         // the Cookie header, all cookies
  std::string_view authorization;  // the Authorization header
  std::string_view query_token;    // ?token=, empty when absent
  bool has_origin = false;
};

struct Verdict {
  int status = 0;  // 0: allowed; otherwise 403 or 400
  std::string reason;
  bool set_cookie = false;  // the token came in the query: hand the browser its cookie
};

// A token of 256 bits from the operating system's random source, in hex.
std::string random_token();

class AccessPolicy {
 public:
  // `hosts`: the Host values the panel answers to ("127.0.0.1:8080").
  AccessPolicy(std::string token, std::uint16_t port, std::vector<std::string> hosts);

  Verdict check(const RequestView& request) const;

  // One per port: cookies do not separate ports, so another panel on this
  // machine sets a cookie of another name.
  std::string cookie_name() const;
  const std::string& token() const { return token_; }
  // The Set-Cookie value that hands the token to the browser.
  std::string set_cookie() const;

 private:
  bool token_matches(std::string_view given) const;
  bool cookie_matches(std::string_view cookies) const;

  std::string token_;
  std::uint16_t port_;
  std::vector<std::string> hosts_;
};

}  // namespace focus::ctl::panel
