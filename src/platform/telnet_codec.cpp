/*
 * Turns a Telnet byte stream into plain data plus option and subnegotiation events, and drives the
 * serial-port option's negotiation over it. Decoder keeps its parser state between calls, so a
 * command split across two reads is resumed where it stopped. Outgoing data is escaped with
 * append_escaped, and data_bytes_sent maps a partial send of escaped bytes back to data bytes.
 * ComPortNegotiation supplies the opening offers and the line-setting requests, then reads the
 * peer's events to record what it accepted, refused or answered, queuing refusals into `reply`.
 */
#include "platform/telnet_codec.h"

namespace focus::platform::telnet {

// Each input byte yields at most one data byte, so `out` must hold `size` bytes; the count written
// is returned and events are appended, never cleared.
std::size_t Decoder::decode(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                            std::vector<Event>& events) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = in[i];
    switch (state_) {
      case State::data:
        if (byte == kIac) {
          state_ = State::command;
        } else {
          out[count++] = byte;
        }
        break;
      case State::command:
        if (byte == kIac) {
          out[count++] = kIac;
          state_ = State::data;
        } else if (byte >= kWill) {
          verb_ = byte;
          state_ = State::option;
        } else if (byte == kSb) {
          state_ = State::subnegotiation_option;
        } else {
          // Any other command is dropped without an event.
          state_ = State::data;
        }
        break;
      case State::option:
        events.push_back(Event{Event::option, verb_, byte, {}});
        state_ = State::data;
        break;
      case State::subnegotiation_option:
        option_ = byte;
        subnegotiation_.clear();
        state_ = State::subnegotiation;
        break;
      case State::subnegotiation:
        if (byte == kIac) {
          state_ = State::subnegotiation_command;
        } else if (subnegotiation_.size() < kMaxSubnegotiation) {
          subnegotiation_.push_back(byte);
        }
        break;
      case State::subnegotiation_command:
        if (byte == kSe) {
          events.push_back(Event{Event::subnegotiation, 0, option_, subnegotiation_});
          subnegotiation_.clear();
          state_ = State::data;
        } else {
          // IAC IAC is a 0xFF of the subnegotiation; any other command
          // inside one is dropped.
          if (byte == kIac && subnegotiation_.size() < kMaxSubnegotiation) subnegotiation_.push_back(kIac);
          state_ = State::subnegotiation;
        }
        break;
    }
  }
  return count;
}

void append_escaped(Bytes& out, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIac) out.push_back(kIac);
  }
}

// Counts the data bytes whose escaped form went out whole. For data {0x41, 0xFF, 0x42} (4 escaped
// bytes) and sent = 2, escaped reaches 1, then 3 > 2 at i = 1, returning 1: a half-sent IAC pair
// counts as unsent.
std::size_t data_bytes_sent(const std::uint8_t* data, std::size_t size, std::size_t sent) {
  std::size_t escaped = 0;
  for (std::size_t i = 0; i < size; ++i) {
    escaped += data[i] == kIac ? 2 : 1;
    if (escaped > sent) return i;
  }
  return size;
}

namespace {

void append_request(Bytes& out, std::uint8_t code, const Bytes& value) {
  out.insert(out.end(), {kIac, kSb, kComPortOption, code});
  append_escaped(out, value.data(), value.size());
  out.insert(out.end(), {kIac, kSe});
}

}  // namespace

Bytes ComPortNegotiation::opening() {
  return {kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPortOption};
}

Bytes ComPortNegotiation::line_settings() {
  Bytes out;
  // The baud rate in network byte order.
  append_request(out, kSetBaudRate, {0x00, 0x01, 0xC2, 0x00});
  append_request(out, kSetDataSize, {8});
  append_request(out, kSetParity, {1});    // NONE
  append_request(out, kSetStopSize, {1});  // 1 stop bit
  append_request(out, kSetControl, {1});   // no flow control
  return out;
}

void ComPortNegotiation::on_event(const Event& event, Bytes& reply) {
  if (event.kind == Event::subnegotiation) {
    if (event.option_code == kComPortOption && !event.data.empty()) {
      // A server's answer carries the request's code raised by kServerAnswerOffset; each answered
      // code from kSetBaudRate to kSetControl sets bit code - 1.
      const int code = event.data[0] - kServerAnswerOffset;
      if (code >= kSetBaudRate && code <= kSetControl)
        answered_ |= static_cast<std::uint8_t>(1u << (code - 1));
    }
    return;
  }
  const std::uint8_t option = event.option_code;
  switch (event.verb) {
    case kDo:
      if (option == kComPortOption) {
        com_port_accepted_ = true;
        com_port_refused_ = false;
      } else if (option != kBinary && !refused_[1][option]) {
        refused_[1][option] = true;
        reply.insert(reply.end(), {kIac, kWont, option});
      }
      break;
    case kDont:
      // A DONT after the option was accepted does not undo it.
      if (option == kComPortOption && !com_port_accepted_) com_port_refused_ = true;
      break;
    case kWill:
      if (option != kBinary && !refused_[0][option]) {
        refused_[0][option] = true;
        reply.insert(reply.end(), {kIac, kDont, option});
      }
      break;
    default: break;
  }
}

}  // namespace focus::platform::telnet
