// `panel --open`: the panel's URL reaches the browser through a private
// file, a page that sends the browser on to the URL with the token in its
// fragment, so that the token is never on a command line (which any user of
// the machine can read). The file lives in the user's runtime folder, else
// in a private folder made for it, and goes when the panel ends.
#pragma once

#include <string>

namespace focus::ctl::panel {

class StartPage {
 public:
  StartPage() = default;
  // Removes the page, and the folder when it made one.
  ~StartPage();
  StartPage(const StartPage&) = delete;
  StartPage& operator=(const StartPage&) = delete;

  // Writes the page (readable by this user only); false with `error` set.
  bool write(const std::string& url, std::string& error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string made_folder_;
};

// The page's content: on to `url` at once, with a link for a browser that
// does not follow.
std::string start_page_html(const std::string& url);

// Hands the file to the desktop's browser; false with `error` set.
bool open_in_browser(const std::string& path, std::string& error);

}  // namespace focus::ctl::panel
