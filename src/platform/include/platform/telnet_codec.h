// Telnet (RFC 854) as an RFC 2217 client needs it: the data bytes taken out
// of a received stream whatever reads it was cut into, 0xFF doubled on the
// way out, and the negotiation of binary mode and the COM port control
// option. Kept free of OS headers so that every build tests it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace focus::platform::telnet {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kComPortOption = 44;

// The COM port control requests the client sends; the server answers each
// with the same code plus 100.
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kServerAnswerOffset = 100;

// What the stream carried besides data.
struct Event {
  enum Kind { option, subnegotiation };
  Kind kind;
  // option: kWill, kWont, kDo or kDont.
  std::uint8_t verb = 0;
  std::uint8_t option_code = 0;
  // subnegotiation: its bytes after the option code, undoubled; at most
  // kMaxSubnegotiation kept.
  Bytes data;
};

inline constexpr std::size_t kMaxSubnegotiation = 64;

// Takes the data bytes out of a received stream. Keeps its state across
// calls, so a command or subnegotiation cut between two reads is removed
// whole. Other commands (NOP, GA, ...) are dropped.
class Decoder {
 public:
  // Writes the data bytes of `in` to `out` (room for `size` bytes always
  // suffices) and appends what else it carried to `events`. The count of
  // data bytes written.
  std::size_t decode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::vector<Event>& events);

 private:
  enum class State { data, command, option, subnegotiation_option, subnegotiation, subnegotiation_command };
  State state_ = State::data;
  std::uint8_t verb_ = 0;
  std::uint8_t option_ = 0;
  Bytes subnegotiation_;
};

// Appends `data` with every 0xFF doubled.
void append_escaped(Bytes& out, const std::uint8_t* data, std::size_t size);

// How many bytes of `data` the first `sent` bytes of its escaped form carry
// whole.
std::size_t data_bytes_sent(const std::uint8_t* data, std::size_t size, std::size_t sent);

// The client's side of the negotiation: what to send, what the server's
// answers were, and the client's answer to what the server asks for.
class ComPortNegotiation {
 public:
  // Binary both ways and the COM port control option.
  static Bytes opening();
  // 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control.
  static Bytes line_settings();

  // Takes one event; appends to `reply` what the client answers: a refusal
  // of any option it did not ask for, once per option and direction.
  void on_event(const Event& event, Bytes& reply);

  bool com_port_accepted() const { return com_port_accepted_; }
  bool com_port_refused() const { return com_port_refused_; }
  // Every line-setting request has been answered.
  bool settings_answered() const { return answered_ == kAllAnswered; }

 private:
  static constexpr std::uint8_t kAllAnswered = 0x1F;
  bool com_port_accepted_ = false;
  bool com_port_refused_ = false;
  std::uint8_t answered_ = 0;
  // Options refused once already, by direction: [0] DONT sent, [1] WONT.
  std::vector<bool> refused_[2] = {std::vector<bool>(256), std::vector<bool>(256)};
};

}  // namespace focus::platform::telnet
