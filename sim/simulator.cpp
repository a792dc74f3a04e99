/*
 * Joins the device model, line faults, wire pacing and a host frame reader into one simulator
 * driven by the caller's clock. Host bytes enter through receive(), wait in arriving_ while a baud
 * rate paces them, and are cut by the reader into pieces that judge() logs and either drops or
 * passes on: to a playing capture first, otherwise to the device model. Replies the device makes
 * due go through put_on_line(), which shapes them with faults and queues their pieces on line_
 * after whatever is already queued; take_due() hands out what is due and next_due() says when to
 * call it again. Every step is reported to the optional sink.
 */
#include "simulator.h"

#include <algorithm>
#include <cstdio>

#include "device_state.h"
#include "frame_text.h"
#include "protocol/command_codes.h"
#include "protocol/frame_crc.h"
#include "protocol/little_endian.h"

namespace focus::sim {

namespace {

// Independent streams from one replay key.
constexpr std::uint64_t kFaultStream = 0x9E3779B97F4A7C15ull;

std::string crc_mismatch(const protocol::Bytes& bytes) {
  // Expects at least two bytes: the last two hold the received CRC, read little-endian, and the
  // CRC is recomputed over everything before them.
  const std::size_t body = bytes.size() - 2;
  const std::uint16_t want = protocol::frame_crc(bytes.data(), body);
  const std::uint16_t got = protocol::read_le16(bytes, body);
  char text[64];
  std::snprintf(text, sizeof text, "bad CRC (got %04X, want %04X)", got, want);
  return text;
}

// " [split: 5 bytes, 3 ms, 1, 3 ms, 2]": each piece's size and the pause
// before the next.
std::string split_note(const std::vector<WirePiece>& pieces) {
  // The first piece's pause is never printed; each later piece's pause is written before its size.
  std::string note = " [split: ";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) note += ", " + std::to_string(pieces[i].pause_ms) + " ms, ";
    note += std::to_string(pieces[i].bytes.size());
    if (i == 0) note += " bytes";
  }
  return note + "]";
}

}  // namespace

// Both pacers run at the same --baud rate, one per direction.
Simulator::Simulator(const SimOptions& options, std::uint64_t replay_key, TrafficSink sink)
    : echo_(options.line.echo),
      device_(options.device, replay_key),
      faults_(options.line, replay_key ^ kFaultStream),
      sink_(std::move(sink)),
      to_host_(options.line.baud),
      from_host_(options.line.baud) {}

void Simulator::receive(const std::uint8_t* bytes, std::size_t count, std::uint64_t now_ms) {
  if (count == 0) return;
  if (echo_) {
    // The adapter hears its own transmission: every byte, at once.
    protocol::Bytes echoed(bytes, bytes + count);
    log(now_ms, TrafficEvent::Way::to_host, echoed, "echo");
    // The echo waits for the line to be free, so that it never mixes with a reply already going
    // out, and later replies then wait for the echo.
    const std::uint64_t at = to_host_.carry_ms(count, std::max(now_ms, line_free_ms_));
    line_.push_back(Timed{at, std::move(echoed)});
    line_free_ms_ = at;
  }
  protocol::Bytes arrived(bytes, bytes + count);
  // The new bytes cannot yet be due; the loop takes in earlier chunks whose time has come by
  // now_ms.
  if (from_host_.paced()) {
    // Taken in once the wire has carried the last of them.
    arriving_.push_back(Timed{from_host_.carry_ms(count, now_ms), std::move(arrived)});
    while (!arriving_.empty() && arriving_.front().at_ms <= now_ms) {
      take_in(arriving_.front().bytes, now_ms);
      arriving_.pop_front();
    }
    return;
  }
  take_in(arrived, now_ms);
}

void Simulator::take_in(const protocol::Bytes& bytes, std::uint64_t now_ms) {
  // One feed may yield no piece or several; each is judged in the order the reader found them.
  for (const text::ScannedPiece& piece : reader_.feed(bytes.data(), bytes.size(), now_ms))
    judge(piece, now_ms);
}

void Simulator::judge(const text::ScannedPiece& piece, std::uint64_t now_ms) {
  using Kind = text::ScannedPiece::Kind;
  const auto way = TrafficEvent::Way::to_device;
  switch (piece.kind) {
    case Kind::stray: log(now_ms, way, piece.bytes, "stray bytes, ignored", true); return;
    case Kind::incomplete: log(now_ms, way, piece.bytes, "unfinished frame, given up", true); return;
    case Kind::bad_crc:
      log(now_ms, way, piece.bytes,
          text::describe_frame(piece.frame) + ": " + crc_mismatch(piece.bytes) + ", ignored", true);
      return;
    case Kind::frame: break;
  }
  const std::string what = text::describe_frame(piece.frame);
  // A well-formed frame that carries the device's direction is not treated as a request.
  if (piece.frame.direction != protocol::kHostDirection) {
    log(now_ms, way, piece.bytes, what + ": not the host's direction, ignored", true);
    return;
  }
  // With a capture playing the model is asked only when play_recorded() returns false.
  if (recorded_ && play_recorded(piece, what, now_ms)) return;
  switch (device_.handle(piece.frame, now_ms)) {
    case Handling::answered: log(now_ms, way, piece.bytes, what); break;
    case Handling::refused: log(now_ms, way, piece.bytes, what + " (refused)"); break;
    case Handling::silenced: log(now_ms, way, piece.bytes, what + " (silent: no answer)"); break;
    case Handling::powered_off: log(now_ms, way, piece.bytes, what + " (powered off: no answer)"); break;
  }
}

void Simulator::play(std::unique_ptr<RecordedDevice> recorded, OnUnknown on_unknown) {
  recorded_ = std::move(recorded);
  on_unknown_ = on_unknown;
  // Reset so that the end of this capture is announced once.
  end_logged_ = false;
}

bool Simulator::play_recorded(const text::ScannedPiece& piece, const std::string& what,
                              std::uint64_t now_ms) {
  const auto way = TrafficEvent::Way::to_device;
  if (const std::optional<std::vector<RecordedBytes>> answer = recorded_->answer(piece.bytes)) {
    // A new request ends what the capture played after the last one: the
    // host's purge would have discarded it.
    std::erase_if(line_, [](const Timed& timed) { return timed.recorded; });
    log(now_ms, way, piece.bytes,
        what + " (request " + std::to_string(recorded_->played()) + " of " +
            std::to_string(recorded_->requests()) + " in the capture)");
    for (const RecordedBytes& recorded : *answer) {
      // Each recorded write is timed from now_ms plus its recorded delay plus the wire time of its
      // bytes, and inserted after every entry with a time not later than its own, keeping line_ in
      // time order; line_free_ms_ is left as it was.
      const std::uint64_t at = to_host_.carry_ms(recorded.bytes.size(), now_ms + recorded.after_ms);
      log(at, TrafficEvent::Way::to_host, recorded.bytes, "as recorded");
      const auto later =
          std::upper_bound(line_.begin(), line_.end(), at,
                           [](std::uint64_t t, const Timed& timed) { return t < timed.at_ms; });
      line_.insert(later, Timed{at, recorded.bytes, true});
    }
    if (recorded_->ended()) {
      log(now_ms, way, {}, "that was the capture's last request", false);
    }
    return true;
  }
  const char* fallback = on_unknown_ == OnUnknown::silent   ? "no answer"
                         : on_unknown_ == OnUnknown::refuse ? "refused"
                                                            : "the model answers";
  // The end is announced once; later unknown requests still get their own line below, unless the
  // model answers them.
  if (recorded_->ended() && !end_logged_) {
    end_logged_ = true;
    log(now_ms, way, {},
        "end of the capture: all " + std::to_string(recorded_->requests()) +
            " requests played; from now on " + fallback,
        true);
  }
  const std::string why =
      recorded_->ended() ? "after the end of the capture" : "not the capture's next request";
  // With the model as fallback, judge() logs the request once the device has handled it.
  if (on_unknown_ != OnUnknown::model)
    log(now_ms, way, piece.bytes, what + " (" + why + ": " + fallback + ")", true);
  switch (on_unknown_) {
    case OnUnknown::silent: return true;
    case OnUnknown::refuse:
      // A refusal is an acknowledgement with status 0 and kRefusedUnknownCommand, sent through
      // put_on_line() so that faults, pacing and ordering apply to it as to any reply.
      put_on_line(
          Outgoing{now_ms, protocol::make_device_frame(
                               piece.frame.command, {protocol::kAcknowledgement, 0, kRefusedUnknownCommand})},
          now_ms);
      return true;
    case OnUnknown::model: break;
  }
  return false;
}

std::vector<protocol::Bytes> Simulator::take_due(std::uint64_t now_ms) {
  // Host bytes are taken in at their own arrival time, not now_ms, so that the reader sees when
  // they came.
  while (!arriving_.empty() && arriving_.front().at_ms <= now_ms) {
    const Timed arrived = std::move(arriving_.front());
    arriving_.pop_front();
    take_in(arrived.bytes, arrived.at_ms);
  }
  // Then a partial frame that has waited too long is judged, then device replies due are queued;
  // only after that are writes collected, so a reply whose time has already come leaves in this
  // same call.
  if (std::optional<text::ScannedPiece> stale = reader_.expire(now_ms)) judge(*stale, now_ms);
  for (const Outgoing& reply : device_.take_due(now_ms)) put_on_line(reply, now_ms);
  std::vector<protocol::Bytes> writes;
  while (!line_.empty() && line_.front().at_ms <= now_ms) {
    writes.push_back(std::move(line_.front().bytes));
    line_.pop_front();
  }
  return writes;
}

// A reply goes out after whatever is already on its way, so that the
// pieces of two frames never mix.
void Simulator::put_on_line(const Outgoing& reply, std::uint64_t now_ms) {
  const ShapedReply shaped = faults_.shape(protocol::encode_frame(reply.frame));
  // E.g. at now 100 with the line busy until 120, the noise, and then the frame, start at 120.
  std::uint64_t at = std::max(now_ms, line_free_ms_);
  if (!shaped.noise.empty()) {
    log(at, TrafficEvent::Way::to_host, shaped.noise, "noise", true);
    at = to_host_.carry_ms(shaped.noise.size(), at);
    line_.push_back(Timed{at, shaped.noise});
  }
  std::string note = text::describe_frame(reply.frame);
  // A shorter SYS_INFO payload gets only the plain description.
  if (reply.frame.command == protocol::kSysInfo && reply.frame.payload.size() >= 15) {
    note += " (" + sys_info_meaning(reply.frame.payload) + ")";
  }
  if (shaped.flipped_bit) {
    // flipped_bit counts bits across the whole frame: bit 19 is reported as bit 3 of byte 2.
    note += " [corrupted: bit " + std::to_string(*shaped.flipped_bit % 8) + " of byte " +
            std::to_string(*shaped.flipped_bit / 8) + " flipped]";
  }
  if (shaped.pieces.size() > 1) note += split_note(shaped.pieces);
  // The reply is logged once, as the bytes actually sent after any bit flip, and marked bad only
  // when a bit was flipped.
  log(at, TrafficEvent::Way::to_host, shaped.sent, note, shaped.flipped_bit.has_value());
  for (const WirePiece& piece : shaped.pieces) {
    at = to_host_.carry_ms(piece.bytes.size(), at + piece.pause_ms);
    line_.push_back(Timed{at, piece.bytes});
  }
  // The next reply, echo or refusal starts after the last piece of this one.
  line_free_ms_ = at;
}

std::optional<std::uint64_t> Simulator::next_due() const {
  // The earliest of the device's next reply, the first queued write, the first pending arrival and
  // the reader's expiry; the fronts suffice because both queues are kept in time order.
  std::optional<std::uint64_t> next = device_.next_due();
  const auto earliest = [&next](std::optional<std::uint64_t> other) {
    if (other && (!next || *other < *next)) next = other;
  };
  if (!line_.empty()) earliest(line_.front().at_ms);
  if (!arriving_.empty()) earliest(arriving_.front().at_ms);
  earliest(reader_.expiry_due());
  return next;
}

void Simulator::note_dropped(std::uint64_t bytes, std::uint64_t now_ms) {
  // A running total over the whole run, reported with each drop.
  dropped_in_all_ += bytes;
  log(now_ms, TrafficEvent::Way::to_host, {},
      std::to_string(bytes) + " bytes dropped, the host is not reading (" + std::to_string(dropped_in_all_) +
          " in all)",
      true);
}

void Simulator::log(std::uint64_t at_ms, TrafficEvent::Way way, const protocol::Bytes& bytes,
                    std::string note, bool bad) {
  // Without a sink nothing is logged, and no event is built.
  if (sink_) sink_(TrafficEvent{at_ms, way, bytes, std::move(note), bad});
}

}  // namespace focus::sim
