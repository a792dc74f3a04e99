#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "link_on_signal.h"

namespace focus::ctl {

namespace {

// Set before the handlers are, read only by them: nothing a signal can
// interrupt half-written.
char g_link[4096];
struct stat g_made;
volatile sig_atomic_t g_armed = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kSignals)];

extern "C" void remove_link_and_end(int number) {
  struct stat found {};
  // Only the link made: one put in its place since is the user's.
  if (g_armed && ::lstat(g_link, &found) == 0 && S_ISLNK(found.st_mode) && found.st_dev == g_made.st_dev &&
      found.st_ino == g_made.st_ino && found.st_ctim.tv_sec == g_made.st_ctim.tv_sec &&
      found.st_ctim.tv_nsec == g_made.st_ctim.tv_nsec) {
    ::unlink(g_link);
  }
  ::signal(number, SIG_DFL);
  ::raise(number);
}

}  // namespace

LinkRemovedOnSignal::LinkRemovedOnSignal(const std::string& link) {
  if (link.empty() || link.size() >= sizeof g_link || ::lstat(link.c_str(), &g_made) != 0) return;
  std::memcpy(g_link, link.c_str(), link.size() + 1);
  g_armed = 1;
  struct sigaction action {};
  action.sa_handler = remove_link_and_end;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

LinkRemovedOnSignal::~LinkRemovedOnSignal() {
  if (!g_armed) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_armed = 0;
}

}  // namespace focus::ctl
