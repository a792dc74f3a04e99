/*
 * Builds the start page: the URL is escaped once, then placed both in a zero-delay refresh and in
 * a link.
 */
#include "start_page.h"

namespace focus::ctl::panel {

namespace {

// Escapes the characters that could end an attribute value or open markup, so a quote in the URL
// cannot leave content="..." or href="...".
std::string html_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string start_page_html(const std::string& url) {
  const std::string href = html_escaped(url);
  // no-referrer asks the browser to send no Referer header when it leaves this page.
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0; url=" +
         href + "\">\n<title>focus panel</title>\n</head>\n<body>\n<p><a href=\"" + href +
         "\">Open the focus panel</a></p>\n</body>\n</html>\n";
}

}  // namespace focus::ctl::panel
