// A serial line the simulator is given (--device) rather than one it makes:
// taken for this process alone and set raw at 115200 8N1; its settings as
// found are put back when it is let go, so that the line is left as the
// user had it.
#pragma once

#include <memory>
#include <string>

namespace focus::sim {

// Sets the line on `fd` raw at 115200 8N1, no modem control, reads that
// return at once: the simulator's end, whether a line it was given or a
// pseudo-terminal it made.
bool set_raw_115200_8n1(int fd);

class HeldSerialLine {
 public:
  // Null, with the reason in `error`, when `name` cannot be opened, is taken
  // or is no serial line (a file, /dev/null, a fifo: refused as the library
  // refuses it, before anything is written to it).
  static std::unique_ptr<HeldSerialLine> take(const std::string& name, std::string& error);
  // Puts the settings back and closes the line.
  ~HeldSerialLine();
  HeldSerialLine(const HeldSerialLine&) = delete;
  HeldSerialLine& operator=(const HeldSerialLine&) = delete;

  int fd() const { return fd_; }

 private:
  struct Settings;
  HeldSerialLine(int fd, std::unique_ptr<Settings> found, bool set_exclusive);

  int fd_;
  std::unique_ptr<Settings> found_;
  bool set_exclusive_;  // this open set the exclusive flag: clear it again
};

}  // namespace focus::sim
