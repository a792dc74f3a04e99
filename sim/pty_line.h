// The simulator's end of a pseudo-terminal: the host opens the slave path
// as it would open a serial port, and the simulator serves the master. Or,
// with open_device(), a serial line the user gave, served the same way.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "held_serial_line.h"
#include "served_line.h"
#include "simulator.h"
#include "transmit_buffer.h"

namespace focus::sim {

class PtyLine final : public ServedLine {
 public:
  // A new pseudo-terminal, raw at 115200 8N1. Null, with the reason in
  // `error`, when none can be had.
  static std::unique_ptr<PtyLine> open(std::string& error);
  // The serial line `name` instead, held as HeldSerialLine holds it; its
  // name stands where the slave path would.
  static std::unique_ptr<PtyLine> open_device(const std::string& name, std::string& error);
  ~PtyLine() override;
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  // What is served: the slave path, or the device's name.
  const std::string& name() const override { return slave_path_; }

  // A new symlink at `path` to the slave, removed again with the line. An
  // existing path of any kind is left alone (false).
  bool link_to(const std::string& path, std::string& error);

  // Serves `sim` on the line until a stop is requested; times given to the
  // simulator are milliseconds since the call.
  void serve(Simulator& sim) override;

  // Ends serve() soon; safe from any thread and from a signal handler.
  void request_stop() override;
  // The descriptor request_stop() writes to, for a signal handler.
  int stop_fd() const override { return stop_write_; }

 private:
  PtyLine(int master, int slave, int stop_read, int stop_write, std::string slave_path);
  // Writes what the host's side has room for; the rest waits.
  void send_waiting();

  // An inode number comes back at once after an unlink: the time of the
  // making tells a link put in its place from this line's own.
  struct LinkIdentity {
    dev_t device;
    ino_t inode;
    timespec changed;
    bool operator==(const LinkIdentity& other) const {
      return device == other.device && inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
             changed.tv_nsec == other.changed.tv_nsec;
    }
  };

  int master_;
  // Held open so that the line stays up while no host has it open: a master
  // whose slave is closed by everyone reports hang-up on every poll.
  int slave_;
  int stop_read_;
  int stop_write_;
  std::string slave_path_;
  std::string link_path_;
  // The device of open_device(), whose settings are put back after the
  // served descriptor (a duplicate of its own) is closed.
  std::unique_ptr<HeldSerialLine> device_;
  std::optional<LinkIdentity> link_made_;
  TransmitBuffer transmit_;
};

}  // namespace focus::sim
