/*
 * Follows the bytes of the library's trace callback as frames. Writes are printed at once; reads
 * build up in `pending_` and are split into pieces by take_pieces, which counts good, echoed,
 * bad-CRC and stray pieces into the current call's LineCounts, prints each piece, and stamps each
 * result frame with the time of its read. begin_call resets the counts and call_counts flushes
 * them. A write, purge, close or detach first flushes all pending bytes, so a frame cut short
 * counts as stray bytes and lines stay in order.
 */
#include "traffic_trace.h"

#include <vector>

#include "console_text.h"
#include "frame_scan.h"
#include "frame_text.h"
#include "hex_text.h"
#include "protocol/command_codes.h"

namespace focus::ctl {

namespace {

// A result is a frame from the device whose payload has at least 3 bytes and begins with a result
// kind.
bool is_result(const protocol::Frame& frame) {
  return frame.direction != protocol::kHostDirection && frame.payload.size() >= 3 &&
         protocol::is_result_kind(frame.payload[0]);
}

}  // namespace

TrafficTrace::TrafficTrace(bool print, std::FILE* out) : print_(print), out_(out) {}

TrafficTrace::TrafficTrace(LineSink sink) : print_(true), out_(nullptr), sink_(std::move(sink)) {}

void TrafficTrace::attach(DeviceConnection* dev) {
  // `this` is the callback's user pointer, so the trace must stay alive until detach.
  focus_set_trace(dev, &TrafficTrace::on_event, this);
}

void TrafficTrace::detach(DeviceConnection* dev) {
  // Flushes what is left, a partial frame included, before the callback is cleared.
  take_pieces(true);
  focus_set_trace(dev, nullptr, nullptr);
}

void TrafficTrace::begin_call() {
  // The request command is cleared too, so only an acknowledgement of this call's own request is
  // counted.
  counts_ = LineCounts{};
  request_command_.reset();
}

LineCounts TrafficTrace::call_counts() {
  // Flushing with `all` counts a trailing incomplete frame as stray bytes, so the counts are final
  // for the call.
  take_pieces(true);
  return counts_;
}

bool TrafficTrace::next_result_time(Clock::time_point& at) {
  if (result_times_.empty()) return false;
  at = result_times_.front();
  result_times_.pop_front();
  return true;
}

// Results from one read share that read's time. If a read brought two results and next_result_time
// just took the first, this returns 1 for that time.
std::size_t TrafficTrace::results_left_from(Clock::time_point at) const {
  std::size_t count = 0;
  while (count < result_times_.size() && result_times_[count] == at) ++count;
  return count;
}

void FOCUS_CALL TrafficTrace::on_event(void* user, std::uint32_t event, const std::uint8_t* bytes,
                                       std::uint32_t count, std::uint64_t) {
  // Nothing may leave a callback of the library.
  try {
    static_cast<TrafficTrace*>(user)->event(event, bytes, count, Clock::now());
  } catch (...) {
  }
}

void TrafficTrace::feed(std::uint32_t event, const std::uint8_t* bytes, std::uint32_t count,
                        Clock::time_point at) {
  this->event(event, bytes, count, at);
}

void TrafficTrace::event(std::uint32_t event, const std::uint8_t* bytes, std::uint32_t count,
                         Clock::time_point at) {
  // Set first, so that every piece taken during this event gets the event's time.
  now_ = at;
  switch (event) {
    case FOCUS_TRACE_WRITE: {
      // Bytes already read are printed before the request, which keeps the lines in the order they
      // went over the line.
      take_pieces(true);
      const std::vector<text::ScannedPiece> pieces = text::scan_frames(bytes, count);
      // A meaning is given, and the request command noted, only when the write is exactly one
      // well-formed frame.
      const std::string meaning = pieces.size() == 1 && pieces[0].kind == text::ScannedPiece::Kind::frame
                                      ? text::describe_frame(pieces[0].frame)
                                      : "";
      if (!meaning.empty()) request_command_ = pieces[0].frame.command;
      print_line(">>", text::to_hex(bytes, count), meaning);
      return;
    }
    case FOCUS_TRACE_READ:
      pending_.insert(pending_.end(), bytes, bytes + count);
      counts_.bytes += count;
      // Keeps an unfinished frame pending until more bytes arrive.
      take_pieces(false);
      return;
    case FOCUS_TRACE_PURGE:
      // Results read and not yet taken are dropped with the receive buffer.
      take_pieces(true);
      // Without this, result times would no longer match the results the library still returns,
      // one by one.
      result_times_.clear();
      return;
    case FOCUS_TRACE_CLOSE: take_pieces(true); return;
    default: return;  // timeouts and sleeps: not traffic
  }
}

void TrafficTrace::take_pieces(bool all) {
  if (pending_.empty()) return;
  // Every pending byte is scanned again; only an incomplete piece is carried over in `unfinished`.
  const std::vector<text::ScannedPiece> pieces = text::scan_frames(pending_.data(), pending_.size());
  protocol::Bytes unfinished;
  for (const text::ScannedPiece& piece : pieces) {
    using Kind = text::ScannedPiece::Kind;
    switch (piece.kind) {
      case Kind::frame:
        // A frame in the host's direction is counted as echoed, not as a frame from the device.
        if (piece.frame.direction == protocol::kHostDirection) {
          ++counts_.echoed;
          print_line("<<", text::to_hex(piece.bytes),
                     "!! our own request came back (echo): " + text::describe_frame(piece.frame));
          break;
        }
        ++counts_.frames;
        if (is_result(piece.frame)) result_times_.push_back(now_);
        // While no request has been noted, the optional command matches no frame, so no
        // acknowledgement is counted.
        if (piece.frame.command == request_command_ && !piece.frame.payload.empty() &&
            piece.frame.payload[0] == protocol::kAcknowledgement) {
          ++counts_.acknowledgements;
        }
        print_line("<<", text::to_hex(piece.bytes), text::describe_frame(piece.frame));
        break;
      case Kind::bad_crc:
        ++counts_.bad_crc;
        // Unlike the per-call counts, this total is never reset by begin_call.
        ++bad_frames_total_;
        print_line("<<", text::to_hex(piece.bytes), "!! bad CRC: " + text::describe_frame(piece.frame));
        break;
      case Kind::stray:
        counts_.stray += piece.bytes.size();
        print_line("<<", text::to_hex(piece.bytes), "!! stray bytes");
        break;
      case Kind::incomplete:
        if (!all) {
          unfinished = piece.bytes;
          break;
        }
        counts_.stray += piece.bytes.size();
        print_line("<<", text::to_hex(piece.bytes), "!! a frame cut short");
        break;
    }
  }
  pending_ = std::move(unfinished);
}

void TrafficTrace::print_line(const char* direction, const std::string& hex, const std::string& meaning) {
  if (!print_) return;
  // Seconds since the trace was constructed, since `started_` is set only then.
  const double seconds = std::chrono::duration<double>(now_ - started_).count();
  if (sink_) {
    sink_(seconds, direction, hex, meaning);
    return;
  }
  print_text(out_, "trace %9.3f s  %s %-32s  %s\n", seconds, direction, hex.c_str(), meaning.c_str());
  std::fflush(out_);
}

std::string diagnose_timeout(const LineCounts& c, const TimedOutCall& call) {
  // The specific cases come first: an acknowledged single focus, then a query with nothing read;
  // only then the general byte counts.
  if (call.kind == TimedOutCall::Kind::single_focus && c.acknowledgements > 0) {
    return "the device acknowledged; the focus run did not complete within " + std::to_string(call.limit_ms) +
           " ms\n";
  }
  if (call.kind == TimedOutCall::Kind::query && c.bytes == 0) {
    return "no result was waiting: start a continuous mode or a single range first\n";
  }
  if (c.bytes == 0) {
    return "no byte came back. Likely causes, most likely first:\n"
           "  - the wrong port: `focusctl ports` lists the serial ports of this machine\n"
           "  - the device has no power, or the cable is loose or not connected to it\n"
           "  - RS-485: A and B swapped; RS-232: TX and RX not crossed\n"
           "  - the device does not run at 115200 baud, 8 data bits, no parity, 1 stop bit\n";
  }
  const auto counted = [](std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  // Example: 12 bytes, 1 good frame, 1 bad CRC and 2 stray bytes give "12 bytes came back: 2
  // frames, 1 with a bad CRC, 2 stray bytes".
  std::string text =
      counted(c.bytes, "byte", "bytes") + " came back: " + counted(c.frames + c.bad_crc, "frame", "frames") +
      ", " + std::to_string(c.bad_crc) + " with a bad CRC, " + counted(c.stray, "stray byte", "stray bytes");
  if (c.echoed > 0) text += ", " + std::to_string(c.echoed) + " of our own requests echoed";
  text += ". Likely causes, most likely first:\n";
  if (c.echoed > 0) {
    text +=
        "  - the adapter echoes what it sends (RS-485 half duplex, echo on): the request came back and the "
        "device did not answer; check the adapter's echo setting and the device's power and address\n";
  }
  if (c.bad_crc > 0 || c.stray > 0) {
    text +=
        "  - the line speed or format: the device must run at 115200 baud, 8 data bits, no parity, 1 stop "
        "bit\n"
        "  - RS-485: A and B swapped, or no common ground / termination; a long or unshielded cable picking "
        "up noise\n";
  }
  if (c.frames > 0) {
    text +=
        "  - the device answered, but not this call: another program or a stream (continuous mode) is on "
        "the line, or the device does not know this command (`focusctl --trace` shows the frames)\n";
  }
  // The wrong port is always listed last, whatever came back.
  text += "  - the wrong port: `focusctl ports` lists the serial ports of this machine\n";
  return text;
}

}  // namespace focus::ctl
