#include "ser2net_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace focus::testing {

namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may take its time to start a program.
constexpr auto kStartLimit = 20s;
constexpr auto kStopLimit = 10s;
// A port found free may be taken before ser2net binds it: another try on
// another port.
constexpr int kPortTries = 5;

// A port nothing listens on now, from the system.
std::uint16_t free_loopback_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(probe);
  return port;
}

// Whether something listens on 127.0.0.1:`port`, from the kernel's table:
// a probing connection would take ser2net's one connection.
bool listening_on_loopback(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;  // TCP_LISTEN
  }
  return false;
}

}  // namespace

std::string ser2net_yaml(Ser2netMode mode, std::uint16_t port, const std::string& device) {
  const std::string accepter = mode == Ser2netMode::raw ? "tcp" : "telnet(rfc2217),tcp";
  return "%YAML 1.1\n"
         "---\n"
         "connection: &focus\n"
         "  accepter: " +
         accepter + ",127.0.0.1," + std::to_string(port) +
         "\n"
         "  connector: serialdev," +
         device +
         ",115200n81,local\n"
         "  options:\n"
         "    kickolduser: false\n"
         "    chardelay: false\n"
         "    max-connections: 1\n";
}

Ser2netLine::Ser2netLine(Ser2netMode mode, const std::string& sim_program,
                         const std::vector<std::string>& sim_args) {
  std::string pattern = std::filesystem::temp_directory_path() / "focus_ser2net_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure_ = "no temporary directory";
    return;
  }
  directory_ = pattern;
  config_path_ = directory_ + "/ser2net.yaml";

  pair_ = std::make_unique<SerialPair>(directory_ + "/line");
  if (!pair_->ready()) {
    failure_ = "socat made no pseudo-terminal pair";
    return;
  }
  std::vector<std::string> args = {"--device", pair_->sim_end()};
  args.insert(args.end(), sim_args.begin(), sim_args.end());
  sim_ = std::make_unique<Child>(sim_program, args);
  // focus-sim prints the line it serves once it serves it.
  if (!sim_->read_line(std::chrono::duration_cast<std::chrono::milliseconds>(kStartLimit))) {
    failure_ = "focus-sim did not start: " + sim_->wait(kStopLimit).err;
    return;
  }
  for (int attempt = 0; attempt < kPortTries; ++attempt) {
    if (start_server(mode)) return;
  }
}

bool Ser2netLine::start_server(Ser2netMode mode) {
  server_.reset();
  port_ = free_loopback_port();
  if (port_ == 0) {
    failure_ = "no free port on loopback";
    return false;
  }
  // ser2net takes the device by its real name: a link is not a serial
  // device to it.
  std::error_code ignored;
  const std::string device = std::filesystem::canonical(pair_->host_end(), ignored).string();
  {
    std::ofstream config(config_path_, std::ios::trunc);
    config << ser2net_yaml(mode, port_, device);
  }
  // -n: in the foreground, a child the test can stop; -u: no UUCP lock
  // files in the system's lock directory.
  server_ = std::make_unique<Child>(FOCUS_SER2NET_PROGRAM,
                                    std::vector<std::string>{"-n", "-u", "-c", config_path_});
  const auto limit = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < limit) {
    if (listening_on_loopback(port_)) {
      url_ =
          std::string(mode == Ser2netMode::raw ? "tcp" : "rfc2217") + "://127.0.0.1:" + std::to_string(port_);
      failure_.clear();
      return true;
    }
    if (server_->has_exited()) break;
    std::this_thread::sleep_for(10ms);
  }
  const Finished finished = server_->wait(kStopLimit);
  failure_ = "ser2net did not listen on port " + std::to_string(port_) + ": " + finished.err + finished.out;
  return false;
}

void Ser2netLine::kill_server() {
  if (server_) server_->send_signal(SIGKILL);
}

Ser2netLine::~Ser2netLine() {
  for (Child* child : {server_.get(), sim_.get()}) {
    if (child == nullptr) continue;
    child->send_signal(SIGTERM);
    child->wait(kStopLimit);
  }
  server_.reset();
  sim_.reset();
  pair_.reset();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

}  // namespace focus::testing
