// The simulated device behind ser2net, on loopback, for tests of the
// library's network lines: a socat pseudo-terminal pair, focus-sim --device
// on one end, and ser2net serving the other end on a free loopback port,
// raw or RFC 2217, with a configuration of its own in a temporary
// directory. Everything is started by the constructor, each step bounded
// in time, and stopped by the destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "serial_pair.h"

namespace focus::testing {

enum class Ser2netMode { raw, rfc2217 };

// The ser2net.yaml that serves `device` on 127.0.0.1:`port` in `mode`: one
// connection at a time, a second client refused rather than taking the line
// (kickolduser: false), and every byte passed on at once (chardelay: false).
std::string ser2net_yaml(Ser2netMode mode, std::uint16_t port, const std::string& device);

class Ser2netLine {
 public:
  // `sim_program` is focus-sim; `sim_args` its options beside --device.
  Ser2netLine(Ser2netMode mode, const std::string& sim_program,
              const std::vector<std::string>& sim_args = {});
  ~Ser2netLine();
  Ser2netLine(const Ser2netLine&) = delete;
  Ser2netLine& operator=(const Ser2netLine&) = delete;

  // Whether every part runs and ser2net listens; failure() says what did not.
  bool ready() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

  // What the host opens: "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
  const std::string& url() const { return url_; }
  std::uint16_t port() const { return port_; }
  // The configuration ser2net was started with.
  const std::string& config_path() const { return config_path_; }

  // Ends ser2net at once (SIGKILL), as a server that fails mid-call: its
  // connections are reset, the device and its line stay.
  void kill_server();

 private:
  bool start_server(Ser2netMode mode);

  std::string directory_;
  std::string config_path_;
  std::unique_ptr<SerialPair> pair_;
  std::unique_ptr<Child> sim_;
  std::unique_ptr<Child> server_;
  std::uint16_t port_ = 0;
  std::string url_;
  std::string failure_;
};

}  // namespace focus::testing
