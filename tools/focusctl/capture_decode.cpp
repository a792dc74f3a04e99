/*
 * Reads a capture file whole, parses it into packets and replays them through a TrafficTrace, so
 * each one prints as the live trace would, as text or as one JSON line. Packet times are shifted
 * so that the first packet sits at the trace's start. A close event follows the last packet. A
 * parse error is reported after whatever packets came before it: on stdout as a JSON line when
 * asked, and on stderr in either case.
 */
#include "capture_decode.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "capture_reader.h"
#include "console_text.h"
#include "json_output.h"
#include "status_codes.h"
#include "traffic_trace.h"

namespace focus::ctl {

namespace {

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  // A capture is a file: a directory or a device (which may never end) is
  // refused by name rather than read.
  std::error_code status_error;
  const std::filesystem::file_status status = std::filesystem::status(path, status_error);
  // A status that cannot be read, as for a missing file, falls through to the open, so the message
  // comes from its errno.
  if (!status_error && !std::filesystem::is_regular_file(status)) {
    error = "cannot read " + path + ": not a capture file (" +
            (std::filesystem::is_directory(status) ? "a directory" : "not a regular file") + ")";
    return false;
  }
  // Cleared so that an errno left from earlier is not reported when the open fails without setting
  // one.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " + (errno != 0 ? std::strerror(errno) : "cannot open");
    return false;
  }
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // The stream's buffer throws on a failed read (EIO, a file gone).
    in.setstate(std::ios::badbit);
  }
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace

int run_decode_capture(const std::string& path, bool json) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!read_file(path, bytes, error)) {
    print_text(stderr, "focusctl: decode --capture: %s\n", error.c_str());
    return kExitFailure;
  }
  const text::CaptureReadResult capture = text::read_capture(bytes.data(), bytes.size());
  TrafficTrace trace(
      [json](double seconds, const char* direction, const std::string& hex, const std::string& meaning) {
        if (json) {
          Json out = Json::object();
          out["command"] = "decode";
          out["seconds"] = seconds;
          out["direction"] = direction;
          out["bytes"] = hex;
          out["meaning"] = meaning;
          // A meaning that starts with "!!" marks a line the trace flagged, so its "ok" is false.
          out["ok"] = meaning.rfind("!!", 0) != 0;
          print_text(stdout, "%s\n", json_line(out).c_str());
        } else {
          print_text(stdout, "%11.6f s  %s %-32s  %s\n", seconds, direction, hex.c_str(), meaning.c_str());
        }
      });
  if (!capture.packets.empty()) {
    const std::uint64_t first = capture.packets.front().micros;
    for (const text::CapturedPacket& packet : capture.packets) {
      // Times are relative to the first packet: packets at 5000000 and 5250000 µs land at
      // started() and 0.25 s after it.
      const auto at = trace.started() + std::chrono::microseconds(packet.micros - first);
      trace.feed(packet.host_wrote ? FOCUS_TRACE_WRITE : FOCUS_TRACE_READ, packet.bytes.data(),
                 static_cast<std::uint32_t>(packet.bytes.size()), at);
    }
    // Fed only when there were packets, so an empty capture prints nothing before its error, if it
    // has one.
    trace.feed(FOCUS_TRACE_CLOSE, nullptr, 0, trace.started());
  }
  if (!capture.ok()) {
    const std::string message =
        path + ": at byte offset " + std::to_string(capture.error_offset) + ": " + capture.error;
    if (json) {
      Json out = Json::object();
      out["command"] = "decode";
      out["ok"] = false;
      out["error"] = message;
      print_text(stdout, "%s\n", json_line(out).c_str());
    }
    print_text(stderr, "focusctl: decode --capture: %s\n", message.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace focus::ctl
