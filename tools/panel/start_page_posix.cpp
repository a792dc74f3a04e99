// The start page on Linux: $XDG_RUNTIME_DIR (the user's own, 0700 by its
// definition), else a new 0700 folder from mkdtemp; opened with xdg-open.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "start_page.h"

extern char** environ;

namespace focus::ctl::panel {

namespace {

// The runtime folder when it is a folder of this user that no one else may
// enter.
std::string runtime_folder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (folder == nullptr || folder[0] != '/') return {};
  struct stat info {};
  if (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return {};
  }
  return folder;
}

std::string temporary_root() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

StartPage::~StartPage() {
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!made_folder_.empty()) ::rmdir(made_folder_.c_str());
}

bool StartPage::write(const std::string& url, std::string& error) {
  std::string folder = runtime_folder();
  if (folder.empty()) {
    std::string made = temporary_root() + "/focus-panel-XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {  // 0700
      error = "cannot make a private folder in " + temporary_root() + ": " + std::strerror(errno);
      return false;
    }
    made_folder_ = folder = made;
  }
  std::string name = folder + "/focus-panel-XXXXXX.html";
  const int fd = mkstemps(name.data(), 5);  // 0600, a new file
  if (fd < 0) {
    error = "cannot write the start page in " + folder + ": " + std::strerror(errno);
    return false;
  }
  path_ = name;
  const bool written = write_all(fd, start_page_html(url));
  ::close(fd);
  if (!written) error = "cannot write the start page " + path_ + ": " + std::strerror(errno);
  return written;
}

bool open_in_browser(const std::string& path, std::string& error) {
  // xdg-open may wait for the browser it starts: a shell starts it in the
  // background and ends at once. The path travels as an argument, never
  // inside the script.
  std::vector<char*> argv = {const_cast<char*>("sh"),
                             const_cast<char*>("-c"),
                             const_cast<char*>("xdg-open \"$1\" >/dev/null 2>&1 </dev/null &"),
                             const_cast<char*>("sh"),
                             const_cast<char*>(path.c_str()),
                             nullptr};
  pid_t child = 0;
  const int failed = posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv.data(), environ);
  if (failed != 0) {
    error = std::string("cannot start xdg-open: ") + std::strerror(failed);
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace focus::ctl::panel
