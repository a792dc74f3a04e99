// Who may use the panel. A web page the user visits elsewhere can make the
// browser send requests to this machine, and a browser sends a cookie to
// every port of a host; the rules below keep such a page away from the
// device: a secret token sent only as an Authorization header (the page
// gets it from its URL's fragment, which no browser sends anywhere), the
// panel's own host names only (DNS rebinding), and state changes only as
// same-origin JSON POSTs (no form or simple cross-site request qualifies).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace focus::ctl::panel {

// What the access rules look at in a request.
struct RequestView {
  std::string_view method;
  std::string_view host;           // the Host header
  std::string_view origin;         // the Origin header, empty when absent or empty
  std::string_view content_type;   // empty when absent
  std::string_view authorization;  // the Authorization header
  bool has_origin = false;         // an Origin header, even an empty one
  bool query_has_token = false;    // a `token` parameter in the query
  // The page's own files hold nothing secret and are loaded by navigation,
  // which cannot carry a header: they need no token. Everything of /api/
  // does.
  bool needs_token = true;
};

struct Verdict {
  int status = 0;  // 0: allowed; otherwise 403 or 400
  std::string reason;
};

// A token of 256 bits from the operating system's random source, in hex.
std::string random_token();

// True when `target` ("/api/call?x=1&token=...") has a `token` parameter.
bool query_has_token(std::string_view target);

class AccessPolicy {
 public:
  // `hosts`: the Host values the panel answers to ("127.0.0.1:8080").
  AccessPolicy(std::string token, std::vector<std::string> hosts);

  Verdict check(const RequestView& request) const;

  const std::string& token() const { return token_; }

 private:
  bool token_matches(std::string_view given) const;

  std::string token_;
  std::vector<std::string> hosts_;
};

}  // namespace focus::ctl::panel
