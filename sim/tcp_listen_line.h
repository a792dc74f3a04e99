// The simulator on a TCP port, in a device server's raw mode: the
// protocol's bytes and nothing else. One host at a time: a host that
// connects while another holds the line is turned away at once; when the
// host leaves, the next may connect. The device goes on working while no
// host is connected, and what it sends then is lost, as on a line with
// nobody at the other end.
#pragma once

#include <memory>
#include <string>

#include "listen_address.h"
#include "served_line.h"
#include "socket_calls.h"
#include "transmit_buffer.h"

namespace focus::sim {

class TcpListenLine final : public ServedLine {
 public:
  // Listens on `address` (port 0: a free port the system picks). Null, with
  // the reason in `error`, when it cannot.
  static std::unique_ptr<TcpListenLine> open(const ListenAddress& address, std::string& error);
  ~TcpListenLine() override;
  TcpListenLine(const TcpListenLine&) = delete;
  TcpListenLine& operator=(const TcpListenLine&) = delete;

  // "tcp://127.0.0.1:PORT", the port the line listens on.
  const std::string& name() const override { return name_; }
  // Whether only this machine can reach the port.
  bool loopback_only() const { return loopback_only_; }
  // Beyond loopback, that anyone who reaches the port drives the device.
  std::string warning() const override;

  void serve(Simulator& sim) override;
  void request_stop() override;
#ifndef _WIN32
  int stop_fd() const override {
    return static_cast<int>(stop_send_);
  }
#endif

 private:
  TcpListenLine() = default;
  void accept_host();
  void drop_host(const char* why);
  // Gives the simulator what the host has sent; notices the host leaving.
  void read_host(Simulator& sim, std::uint64_t now_ms);
  // Writes what the host's side has room for; the rest waits.
  void send_waiting();

  sockets::Session session_;
  sockets::Socket listener_ = sockets::kNoSocket;
  sockets::Socket host_ = sockets::kNoSocket;
  std::string host_address_;
  // A datagram socket connected to itself on loopback: a byte sent on it
  // wakes the poll, from a signal handler or another thread alike (Winsock
  // polls nothing but sockets).
  sockets::Socket stop_send_ = sockets::kNoSocket;
  std::string name_;
  bool loopback_only_ = true;
  TransmitBuffer transmit_;
};

}  // namespace focus::sim
