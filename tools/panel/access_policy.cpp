/*
 * Decides whether the panel's HTTP server serves a request. random_token makes the access token;
 * query_has_token looks for a token parameter in a request target; AccessPolicy::check applies, in
 * order, the Host, Origin, query-token, bearer-token and method rules, and the first rule broken
 * gives a 403 or 400 with its reason.
 */
#include "access_policy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>

namespace focus::ctl::panel {

namespace {

// Only spaces are trimmed, not tabs.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "application/json" with or without parameters ("; charset=utf-8").
bool is_json(std::string_view content_type) {
  // The text before any ';' is compared without regard to case, so " Application/JSON ;
  // charset=utf-8" counts.
  return equals_ignoring_case(trim(content_type.substr(0, content_type.find(';'))), "application/json");
}

}  // namespace

std::string random_token() {
#ifdef _WIN32
  std::random_device source;  // RtlGenRandom with MinGW's libstdc++
#else
  std::random_device source("/dev/urandom");
#endif
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // Eight 32-bit words of eight hex digits each: 64 lowercase hex characters.
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t word = source();
    // Highest nibble first: a word of 0x1a2b3c4d gives "1a2b3c4d".
    for (int shift = 28; shift >= 0; shift -= 4) token += kHex[(word >> shift) & 0xF];
  }
  return token;
}

bool query_has_token(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return false;
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    // Any parameter named token counts, with or without a value: "/api/x?a=1&token" gives true.
    if (pair.substr(0, pair.find('=')) == "token") return true;
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return false;
}

AccessPolicy::AccessPolicy(std::string token, std::vector<std::string> hosts)
    : token_(std::move(token)), hosts_(std::move(hosts)) {}

bool AccessPolicy::token_matches(std::string_view given) const {
  // Every byte compared whatever the first difference, so that the time
  // taken tells nothing about the token.
  if (given.size() != token_.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token_[i]);
  }
  return difference == 0;
}

Verdict AccessPolicy::check(const RequestView& request) const {
  // The Host header must equal one of the panel's own addresses, ignoring case; the matched
  // address is then used for the Origin check.
  const auto host = std::find_if(hosts_.begin(), hosts_.end(), [&](const std::string& own) {
    return equals_ignoring_case(own, request.host);
  });
  if (host == hosts_.end()) return {403, "unknown Host: this panel answers only to its own addresses"};
  // An empty Origin is no origin of the panel's either.
  if (request.has_origin && !equals_ignoring_case(request.origin, "http://" + *host)) {
    return {403, "cross-origin request refused"};
  }
  // A token in the query ends up in histories, logs and Referer headers;
  // refused even beside a good header, so that no URL with one ever works.
  if (request.query_has_token) {
    return {403, "a token in the query is refused: open the URL focusctl printed (the token follows #)"};
  }
  if (request.needs_token) {
    constexpr std::string_view kBearer = "Bearer ";
    // The "Bearer " prefix is matched case-sensitively and must be followed by at least one
    // character.
    const bool by_header = request.authorization.size() > kBearer.size() &&
                           request.authorization.substr(0, kBearer.size()) == kBearer &&
                           token_matches(request.authorization.substr(kBearer.size()));
    if (!by_header) return {403, "no valid access token: open the URL focusctl printed"};
  }
  // GET and HEAD pass; POST passes only on a request that needs the token and has a JSON content
  // type; any other method is refused.
  if (request.method != "GET" && request.method != "HEAD") {
    if (request.method != "POST" || !request.needs_token) return {403, "only GET, and POST to /api/"};
    if (!is_json(request.content_type)) return {400, "POST needs Content-Type: application/json"};
  }
  // A default Verdict, returned only when every check passed.
  return {};
}

}  // namespace focus::ctl::panel
