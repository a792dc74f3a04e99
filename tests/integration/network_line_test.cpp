// The network lines over real loopback sockets, against a peer the test
// scripts: the raw line, the RFC 2217 negotiation with servers that answer,
// refuse, stay silent or hang up, name lookup through an injected resolver,
// the open's failure codes and bound, and a peer that goes mid-call. Only
// 127.0.0.1 and "localhost"; every wait has a generous bound.
#include "platform/network_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "connection/device_connection.h"
#include "focus.h"
#include "platform/telnet_codec.h"
#include "scripted_line.h"
#include "socket_io.h"

namespace focus::testing {
namespace {

namespace telnet = platform::telnet;
using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Reads exactly `size` bytes, or fewer when the client closes.
Bytes read_exactly(int fd, std::size_t size) {
  Bytes got;
  std::uint8_t buffer[512];
  while (got.size() < size) {
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - got.size()), 0);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

void send_all(int fd, const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// One host frame: its header, then as many bytes as its length byte says.
Bytes read_frame(int fd) {
  Bytes frame = read_exactly(fd, 3);
  if (frame.size() < 3) return frame;
  const Bytes rest = read_exactly(fd, std::size_t{frame[2]} + 3);
  frame.insert(frame.end(), rest.begin(), rest.end());
  return frame;
}

// Decodes what the client sends until `enough` says so or it closes.
struct TelnetReader {
  int fd;
  telnet::Decoder decoder;
  Bytes data;
  std::vector<telnet::Event> events;
  template <class Enough>
  bool read_until(Enough enough) {
    std::uint8_t raw[512];
    std::uint8_t out[512];
    while (!enough()) {
      const ssize_t n = ::recv(fd, raw, sizeof raw, 0);
      if (n <= 0) return false;
      const std::size_t k = decoder.decode(raw, static_cast<std::size_t>(n), out, events);
      data.insert(data.end(), out, out + k);
    }
    return true;
  }
};

// One connection's peer on 127.0.0.1: accepts once and runs `script` on it.
class Peer {
 public:
  using Script = std::function<void(int fd)>;
  explicit Peer(Script script) {
    // Not inherited, so that a child started by a test sees only the
    // library's sockets, if any.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback listener: " << errno;
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script] {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      script(fd);
      if (!keep_open_) ::close(fd);
    });
  }
  ~Peer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  std::string name(const char* scheme, const char* host = "127.0.0.1") const {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  bool keep_open_ = false;
  std::thread thread_;
};

// A port on 127.0.0.1 that nobody listens on.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// focus_init() with the line's options given.
DeviceConnection* open_with(const std::string& name, platform::NetworkOptions options) {
  std::unique_ptr<platform::SerialPlatform> line =
      platform::network_line_for(name.c_str(), std::move(options));
  EXPECT_NE(line, nullptr) << name;
  if (!line) return nullptr;
  DeviceConnection* dev = connection::open_connection(*line, name.c_str());
  if (dev != nullptr) dev->own_line = std::move(line);
  return dev;
}

// The server side of a complete negotiation; `answer_control` false plays
// ser2net on a pseudo-terminal, which leaves the flow-control request
// unanswered.
void negotiate_as_server(TelnetReader& reader, bool answer_control = true) {
  const auto options = [&] { return reader.events.size() >= 3; };
  ASSERT_TRUE(reader.read_until(options));
  send_all(reader.fd, {telnet::kIac, telnet::kDo, telnet::kBinary, telnet::kIac, telnet::kWill,
                       telnet::kBinary, telnet::kIac, telnet::kDo, telnet::kComPortOption});
  ASSERT_TRUE(reader.read_until([&] { return reader.events.size() >= 8; }));
  Bytes answers;
  for (std::size_t i = 3; i < 8; ++i) {
    const Bytes& request = reader.events[i].data;
    if (!answer_control && request[0] == telnet::kSetControl) continue;
    answers.insert(answers.end(), {telnet::kIac, telnet::kSb, telnet::kComPortOption,
                                   static_cast<std::uint8_t>(request[0] + telnet::kServerAnswerOffset)});
    telnet::append_escaped(answers, request.data() + 1, request.size() - 1);
    answers.insert(answers.end(), {telnet::kIac, telnet::kSe});
  }
  send_all(reader.fd, answers);
}

struct Traced {
  Bytes written;
  Bytes read;
  static void FOCUS_CALL record(void* user, uint32_t event, const uint8_t* bytes, uint32_t count, uint64_t) {
    auto* traced = static_cast<Traced*>(user);
    if (event == FOCUS_TRACE_WRITE) traced->written.assign(bytes, bytes + count);
    if (event == FOCUS_TRACE_READ) traced->read.insert(traced->read.end(), bytes, bytes + count);
  }
};

// An acknowledgement whose bytes hold 0xFF: its code byte.
const Bytes kAckWithFF = device_frame(0xA5, {protocol::kAcknowledgement, 1, 0xFF});

TEST(NetworkLine, RawCarriesFramesWith0xFFBothWaysInBothWaitModes) {
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    std::promise<Bytes> request;
    Peer peer([&](int fd) {
      request.set_value(read_frame(fd));
      send_all(fd, kAckWithFF);
      read_exactly(fd, 1);  // until the client closes
    });
    DeviceConnection* dev = focus_init(peer.name("tcp").c_str());
    ASSERT_NE(dev, nullptr) << errno;
    Traced trace;
    focus_set_trace(dev, Traced::record, &trace);
    ASSERT_EQ(focus_set_wait_mode(dev, mode), FOCUS_OK);
    EXPECT_EQ(focus_laser_on(dev, 255), FOCUS_OK);
    const Bytes got = request.get_future().get();
    EXPECT_EQ(got, trace.written) << "the wire carries the frame as it is";
    EXPECT_NE(std::find(got.begin(), got.end(), 0xFF), got.end()) << hex(got);
    EXPECT_EQ(focus_line_error(dev), 0);
    focus_close(dev);
  }
}

TEST(NetworkLine, Rfc2217NegotiatesThenDoublesAndUndoubles0xFF) {
  std::promise<Bytes> request;
  std::promise<std::vector<telnet::Event>> negotiation;
  Peer peer([&](int fd) {
    TelnetReader reader{fd, {}, {}, {}};
    negotiate_as_server(reader);
    negotiation.set_value(reader.events);
    reader.read_until(
        [&] { return reader.data.size() >= 3 && reader.data.size() >= std::size_t{reader.data[2]} + 6; });
    request.set_value(reader.data);
    // The reply with its 0xFF doubled, a modem-state notice inside it, cut
    // into two sends in the middle of the notice.
    Bytes escaped;
    telnet::append_escaped(escaped, kAckWithFF.data(), 4);
    escaped.insert(escaped.end(), {telnet::kIac, telnet::kSb, telnet::kComPortOption});
    send_all(fd, escaped);
    escaped.clear();
    escaped.insert(escaped.end(), {107, 0x30, telnet::kIac, telnet::kSe});
    telnet::append_escaped(escaped, kAckWithFF.data() + 4, kAckWithFF.size() - 4);
    send_all(fd, escaped);
    read_exactly(fd, 1);
  });
  platform::NetworkOptions options;
  options.answer_wait_ms = 4000;
  const auto start = Clock::now();
  DeviceConnection* dev = open_with(peer.name("rfc2217"), options);
  ASSERT_NE(dev, nullptr) << errno;
  EXPECT_LT(ms_since(start), 3000) << "a server that answers everything is not waited out";
  const std::vector<telnet::Event> events = negotiation.get_future().get();
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[3].data, (Bytes{telnet::kSetBaudRate, 0x00, 0x01, 0xC2, 0x00}));
  EXPECT_EQ(events[7].data, (Bytes{telnet::kSetControl, 1})) << "no flow control";

  Traced trace;
  focus_set_trace(dev, Traced::record, &trace);
  ASSERT_EQ(focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT), FOCUS_OK);
  EXPECT_EQ(focus_laser_on(dev, 255), FOCUS_OK);
  EXPECT_EQ(request.get_future().get(), trace.written);
  EXPECT_EQ(trace.read, kAckWithFF) << "the trace shows the device's bytes, not telnet's";
  focus_close(dev);
}

// Continuous ranging at 1000 results a second for 3 s from a peer, values
// counting up (so 0xFF appears in them, doubled on an RFC 2217 line): every
// result arrives, in order, in both modes, on both lines.
TEST(NetworkLine, AThousandResultsASecondAllArriveInOrder) {
  constexpr int kResults = 3000;
  for (const bool rfc2217 : {false, true}) {
    for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
      SCOPED_TRACE(std::string(rfc2217 ? "rfc2217 " : "raw ") +
                   (mode == FOCUS_WAIT_PROMPT ? "prompt" : "paced"));
      Peer peer([&](int fd) {
        TelnetReader reader{fd, {}, {}, {}};
        if (rfc2217) negotiate_as_server(reader);
        const auto put = [&](const Bytes& frame) {
          Bytes out;
          if (rfc2217) {
            telnet::append_escaped(out, frame.data(), frame.size());
          } else {
            out = frame;
          }
          send_all(fd, out);
        };
        if (rfc2217) {
          reader.read_until([&] { return reader.data.size() >= 7; });
        } else {
          read_frame(fd);
        }
        put(device_frame(0xAA, {protocol::kAcknowledgement, 1, 0}));
        auto next = Clock::now();
        for (int i = 0; i < kResults; ++i) {
          next += std::chrono::milliseconds(1);
          std::this_thread::sleep_until(next);
          put(device_frame(0xAA, {protocol::kRangeResult, 0x01, 0x00, static_cast<std::uint8_t>(i & 0xFF),
                                  static_cast<std::uint8_t>(i >> 8)}));
        }
        read_exactly(fd, 100000);
      });
      platform::NetworkOptions options;
      DeviceConnection* dev = open_with(peer.name(rfc2217 ? "rfc2217" : "tcp"), options);
      ASSERT_NE(dev, nullptr) << errno;
      ASSERT_EQ(focus_set_wait_mode(dev, mode), FOCUS_OK);
      const auto start = Clock::now();
      ASSERT_EQ(focus_continuous_range(dev), FOCUS_OK);
      int taken = 0;
      while (taken < kResults && ms_since(start) < 10000) {
        QueryResult result{};
        if (focus_query_result(dev, &result) != FOCUS_OK) continue;
        ASSERT_EQ(result.kind, protocol::kRangeResult);
        ASSERT_EQ(+result.value, taken) << "in order, none skipped";
        ++taken;
      }
      EXPECT_EQ(taken, kResults);
      connection::close_connection(dev);
    }
  }
}

// The sockets of this process that are connected to `port` on loopback.
std::vector<int> sockets_to(std::uint16_t port) {
  std::vector<int> found;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port) {
      found.push_back(fd);
    }
  }
  return found;
}

// What focus.h promises of the socket: TCP_NODELAY, not inherited by a
// child, no SIGPIPE when the peer has reset it (the test would die).
TEST(NetworkLine, TheSocketHasNoDelayIsNotInheritedAndNeverRaisesSigpipe) {
  Peer peer([](int fd) {
    read_exactly(fd, 1);
    const linger abort_on_close{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  });
  std::unique_ptr<platform::SerialPlatform> line = platform::network_line_for(peer.name("tcp").c_str());
  ASSERT_NE(line->open_port(""), platform::kInvalidPort) << errno;
  const std::vector<int> mine = sockets_to(peer.port());
  ASSERT_EQ(mine.size(), 1u);
  int no_delay = 0;
  socklen_t size = sizeof no_delay;
  ASSERT_EQ(::getsockopt(mine[0], IPPROTO_TCP, TCP_NODELAY, &no_delay, &size), 0);
  EXPECT_NE(no_delay, 0);
  EXPECT_NE(::fcntl(mine[0], F_GETFD) & FD_CLOEXEC, 0) << "a child started by the host would inherit it";

  // The peer resets the connection once a byte arrives; writes go on until
  // the reset is seen, each without a signal.
  line->set_timeouts(platform::kInvalidPort, platform::SerialTimeouts{0, 0, 0, 10, 500});
  const std::uint8_t frame[] = {0x5A, 0x01, 0x01, 0xA7, 0x01, 0x97, 0xC1};
  const auto start = Clock::now();
  bool failed = false;
  while (!failed && ms_since(start) < 10000) {
    std::uint32_t written = 0;
    failed = !line->write(platform::kInvalidPort, frame, sizeof frame, written);
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(failed) << "the reset was never seen";
  const int code = line->line_error(platform::kInvalidPort);
  EXPECT_TRUE(code == EPIPE || code == ECONNRESET) << code;
  // The reset reported, a send on the socket now fails with EPIPE, which
  // raises SIGPIPE unless the send asks it not to: the line's own sends do.
  int send_code = 0;
  EXPECT_LT(platform::sockets::send_some(mine[0], frame, sizeof frame, send_code), 0);
  EXPECT_EQ(send_code, EPIPE);
  line->close_port(platform::kInvalidPort);
}

struct NegotiationFault {
  const char* name;
  Peer::Script server;
  int error;  // 0: the open succeeds
};

TEST(NetworkLine, Rfc2217ServersThatDoNotPlayAlong) {
  const NegotiationFault faults[] = {
      {"silent", [](int fd) { read_exactly(fd, 100000); }, 0},
      {"unanswered_flow_control",
       [](int fd) {
         TelnetReader reader{fd, {}, {}, {}};
         negotiate_as_server(reader, false);
         read_exactly(fd, 100000);
       },
       0},
      {"refuses_the_option",
       [](int fd) {
         read_exactly(fd, 9);
         send_all(fd, {telnet::kIac, telnet::kDont, telnet::kComPortOption});
         read_exactly(fd, 100000);
       },
       EPROTO},
      {"hangs_up", [](int fd) { read_exactly(fd, 9); }, ECONNRESET},
      {"resets",
       [](int fd) {
         read_exactly(fd, 9);
         const linger abort_on_close{1, 0};
         ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
       },
       ECONNRESET},
  };
  for (const NegotiationFault& fault : faults) {
    Peer peer(fault.server);
    platform::NetworkOptions options;
    options.answer_wait_ms = 300;
    const auto start = Clock::now();
    errno = 0;
    DeviceConnection* dev = open_with(peer.name("rfc2217"), options);
    const int error = errno;
    EXPECT_LT(ms_since(start), 4000) << fault.name;
    if (fault.error == 0) {
      EXPECT_NE(dev, nullptr) << fault.name << ": " << error;
    } else {
      EXPECT_EQ(dev, nullptr) << fault.name;
      EXPECT_EQ(error, fault.error) << fault.name;
    }
    connection::close_connection(dev);
  }
}

TEST(NetworkLine, OpenFailuresAndTheirCodes) {
  const std::string refused = "tcp://127.0.0.1:" + std::to_string(closed_port());
  errno = 0;
  EXPECT_EQ(focus_init(refused.c_str()), nullptr);
  EXPECT_EQ(errno, ECONNREFUSED);
  for (const char* malformed : {"tcp://127.0.0.1", "rfc2217://[::1]4001", "tcp://host:0", "tcp://a b:1"}) {
    errno = 0;
    EXPECT_EQ(focus_init(malformed), nullptr) << malformed;
    EXPECT_EQ(errno, EINVAL) << malformed;
  }
}

// Were "tcp://..." taken for a path, it would name "tcp:/..." relative to
// the working directory: put a file there and see that it is not opened.
TEST(NetworkLine, ANetworkNameNeverTouchesTheFileSystem) {
  char dir_template[] = "/tmp/focus-netname-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  ::mkdir("tcp:", 0700);
  const std::string port = std::to_string(closed_port());
  const std::string bad = "tcp://bad name:1";
  std::ofstream("tcp:/127.0.0.1:" + port) << "x";
  std::ofstream("tcp:/bad name:1") << "x";
  errno = 0;
  EXPECT_EQ(focus_init(("tcp://127.0.0.1:" + port).c_str()), nullptr);
  EXPECT_EQ(errno, ECONNREFUSED) << "a file would have given ENOTTY";
  errno = 0;
  EXPECT_EQ(focus_init(bad.c_str()), nullptr);
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(::chdir(previous), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(NetworkLine, NamesAreLookedUpWithinTheBound) {
  Peer peer([](int fd) { read_exactly(fd, 1); });
  const std::string port = std::to_string(peer.port());

  platform::NetworkOptions known;
  known.resolver = [](const std::string& host) {
    platform::ResolveOutcome outcome;
    outcome.status =
        host == "focus-peer" ? platform::ResolveOutcome::found : platform::ResolveOutcome::unknown_host;
    if (host == "focus-peer") outcome.addresses = {"127.0.0.1"};
    return outcome;
  };
  DeviceConnection* dev = open_with("tcp://focus-peer:" + port, known);
  EXPECT_NE(dev, nullptr) << errno;
  connection::close_connection(dev);

  errno = 0;
  EXPECT_EQ(open_with("tcp://no-such-peer:" + port, known), nullptr);
  EXPECT_EQ(errno, ENOENT);

  // A name service that never answers: the open gives up at its bound and
  // leaves the lookup behind.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  platform::NetworkOptions hanging;
  hanging.open_bound_ms = 300;
  hanging.resolver = [released](const std::string&) {
    released.wait();
    return platform::ResolveOutcome{};
  };
  const auto start = Clock::now();
  errno = 0;
  EXPECT_EQ(open_with("rfc2217://hanging-resolver:" + port, hanging), nullptr);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_LT(ms_since(start), 3000);
  release->set_value();
}

TEST(NetworkLine, LocalhostThroughTheSystemResolver) {
  Peer peer([](int fd) { read_exactly(fd, 1); });
  DeviceConnection* dev = focus_init(peer.name("tcp", "localhost").c_str());
  EXPECT_NE(dev, nullptr) << errno;
  const auto start = Clock::now();
  focus_close(dev);
  EXPECT_LT(ms_since(start), FOCUS_NETWORK_CLOSE_BOUND_MS);
}

// The peer takes the request and goes: the call ends at once, long before
// its 5 s bound, in both modes; later calls write nothing.
TEST(NetworkLine, APeerThatGoesMidCallEndsTheCallAtOnce) {
  for (const bool reset : {false, true}) {
    for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
      std::atomic<std::size_t> received{0};
      Peer peer([&](int fd) {
        received = read_frame(fd).size();
        if (reset) {
          const linger abort_on_close{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        }
      });
      DeviceConnection* dev = focus_init(peer.name("tcp").c_str());
      ASSERT_NE(dev, nullptr) << errno;
      ASSERT_EQ(focus_set_wait_mode(dev, mode), FOCUS_OK);
      const auto start = Clock::now();
      EXPECT_EQ(focus_single_focus(dev), FOCUS_ERR_NOT_OPEN);
      EXPECT_LT(ms_since(start), 2500) << "not the 5 s bound";
      EXPECT_STREQ(focus_get_error(dev), "串口未打开");
      EXPECT_EQ(focus_line_error(dev), ECONNRESET);
      EXPECT_EQ(focus_laser_off(dev), FOCUS_ERR_NOT_OPEN);
      focus_close(dev);
      EXPECT_EQ(received.load(), 7u);
    }
  }
}

}  // namespace
}  // namespace focus::testing
