/*
 * Runs the two commands that need no device: encode builds a request frame, and decode splits hex
 * bytes into pieces and reports each one. encode first tries the word as a device subcommand and
 * gets the bytes from the library itself, by running that export through capture_request.
 * Otherwise the word is a command code, given as hex or a name, and the frame is built from the
 * payload bytes that follow. decode scans bytes from the arguments or from standard input with
 * text::scan_frames. It prints each piece, or one JSON object, and fails when any piece is not a
 * good frame.
 */
#include "offline.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>

#include "capture_decode.h"
#include "command_catalog.h"
#include "command_rows.h"
#include "console_text.h"
#include "device_commands.h"
#include "frame_scan.h"
#include "frame_text.h"
#include "hex_text.h"
#include "json_output.h"
#include "name_suggestion.h"
#include "protocol/frame.h"
#include "protocol/frame_crc.h"
#include "protocol/little_endian.h"
#include "request_capture.h"
#include "status_codes.h"
#include "usage_error.h"

namespace focus::ctl {

namespace {

using text::ScannedPiece;

// Four uppercase hex digits, used for CRCs; 0x1A2 gives "01A2".
std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string hex2(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::uint16_t computed_crc(const ScannedPiece& piece) {
  // The CRC covers every byte but the last two, which hold the frame's own CRC.
  return protocol::frame_crc(piece.bytes.data(), piece.bytes.size() - 2);
}

std::string direction_name(std::uint8_t direction) {
  return direction == protocol::kHostDirection ? "host" : "device";
}

// The name and export name of a known code, or "not a known command" otherwise.
std::string command_name(std::uint8_t code) {
  const text::CommandInfo* info = text::find_command(code);
  return info ? std::string(info->name) + " (" + std::string(info->export_name) + ")" : "not a known command";
}

const char* kind_label(ScannedPiece::Kind kind) {
  switch (kind) {
    case ScannedPiece::Kind::frame: return "frame";
    case ScannedPiece::Kind::bad_crc: return "bad_crc";
    case ScannedPiece::Kind::stray: return "stray";
    case ScannedPiece::Kind::incomplete: return "incomplete";
  }
  return "";
}

// Every piece carries its type, offset and bytes. Frames, with a good or a bad CRC, add their
// fields and both CRCs, and frames not from the host add their meaning.
Json piece_json(const ScannedPiece& piece) {
  Json json = Json::object();
  json["type"] = kind_label(piece.kind);
  json["offset"] = static_cast<std::int64_t>(piece.offset);
  json["bytes"] = text::to_hex(piece.bytes);
  if (piece.kind == ScannedPiece::Kind::frame || piece.kind == ScannedPiece::Kind::bad_crc) {
    const protocol::Frame& f = piece.frame;
    json["header"] = f.header;
    json["direction"] = f.direction;
    json["length"] = f.length;
    json["command"] = f.command;
    const text::CommandInfo* info = text::find_command(f.command);
    json["name"] = info ? info->name : "";
    json["payload"] = text::to_hex(f.payload);
    json["crc"] = f.crc;
    json["crc_computed"] = computed_crc(piece);
    json["crc_ok"] = piece.kind == ScannedPiece::Kind::frame;
    if (f.direction != protocol::kHostDirection) json["reply"] = text::reply_meaning(f);
  }
  if (piece.kind == ScannedPiece::Kind::incomplete) {
    // The full frame size is the length byte (the third byte) plus the protocol's overhead; it is
    // 0 when too few bytes came to show the length.
    const std::size_t needs = piece.bytes.size() >= 3 ? piece.bytes[2] + protocol::kFrameOverhead : 0;
    json["needs"] = static_cast<std::int64_t>(needs);
  }
  return json;
}

// frame_number is shared across calls and counts only frames, good or bad CRC, so stray and
// incomplete pieces take no number.
void print_piece(const ScannedPiece& piece, int& frame_number) {
  const std::string at = " at byte " + std::to_string(piece.offset);
  const std::size_t size = piece.bytes.size();
  switch (piece.kind) {
    case ScannedPiece::Kind::stray:
      print_text(stdout, "stray bytes%s (%zu): %s\n", at.c_str(), size, text::to_hex(piece.bytes).c_str());
      return;
    case ScannedPiece::Kind::incomplete: {
      const std::string needs =
          size >= 3 ? ", a frame of " + std::to_string(piece.bytes[2] + protocol::kFrameOverhead) : "";
      print_text(stdout, "incomplete frame%s (%zu bytes%s): %s\n", at.c_str(), size, needs.c_str(),
                 text::to_hex(piece.bytes).c_str());
      return;
    }
    case ScannedPiece::Kind::frame:
    case ScannedPiece::Kind::bad_crc: break;
  }
  const protocol::Frame& f = piece.frame;
  const bool good = piece.kind == ScannedPiece::Kind::frame;
  print_text(stdout, "frame %d%s (%zu bytes): %s\n", ++frame_number, at.c_str(), size,
             text::to_hex(piece.bytes).c_str());
  print_text(stdout, "  header     %s\n", hex2(f.header).c_str());
  print_text(stdout, "  direction  %s (%s)\n", hex2(f.direction).c_str(),
             direction_name(f.direction).c_str());
  print_text(stdout, "  length     %u\n", f.length);
  print_text(stdout, "  command    %s %s\n", hex2(f.command).c_str(), command_name(f.command).c_str());
  print_text(stdout, "  payload    %s\n", f.payload.empty() ? "(none)" : text::to_hex(f.payload).c_str());
  // Only frames not in the host direction get a meaning line, and an empty meaning prints none.
  if (f.direction != protocol::kHostDirection) {
    const std::string meaning = text::reply_meaning(f);
    if (!meaning.empty()) print_text(stdout, "  reply      %s\n", meaning.c_str());
  }
  print_text(stdout, "  crc        %s, computed %s: %s\n", hex4(f.crc).c_str(),
             hex4(computed_crc(piece)).c_str(), good ? "match" : "MISMATCH");
}

// encode NAME [ARGS]: the request of the export behind a device subcommand,
// from the export itself, the arguments checked as that subcommand checks
// them. nullopt when `name` is no such subcommand.
std::optional<int> encode_export(const std::vector<std::string>& args, bool json) {
  const std::string& name = args[0];
  const std::vector<std::string> values_text(args.begin() + 1, args.end());
  std::function<void(DeviceConnection*)> call;
  std::string call_name;
  std::string error;
  // Each branch sets `call` to run one export on a connection and `call_name` to show that call.
  // capture_request then runs it and returns the frame it sent, so the bytes are the library's own
  // encoding.
  if (const SimpleCommand* simple = find_simple_command(name)) {
    Values values;
    if (!parse_values(name, simple->args, values_text, values, error))
      return usage_error("encode " + error, json);
    call = [simple, values](DeviceConnection* dev) { simple->call(dev, values); };
    call_name = call_text(simple->export_name, values);
  } else if (name == "single-focus") {
    std::vector<std::string> words = {name};
    words.insert(words.end(), values_text.begin(), values_text.end());
    CommandArgs parsed;
    // The subcommand's own word goes in front, so its arguments parse as the device subcommand
    // parses them, and --timeout selects the timed export.
    if (parse_command_words(words, parsed, error) == nullptr) {
      return usage_error("encode single-focus takes only [--timeout MS]", json);
    }
    if (parsed.timeout_ms) {
      call = [ms = *parsed.timeout_ms](DeviceConnection* dev) { focus_single_focus_timeout(dev, ms); };
      call_name = call_text("focus_single_focus_timeout", {*parsed.timeout_ms});
    } else {
      call = [](DeviceConnection* dev) { focus_single_focus(dev); };
      call_name = "focus_single_focus()";
    }
  } else if (name == "sys-info") {
    if (!values_text.empty()) return usage_error("encode sys-info takes no arguments", json);
    // The info read back is thrown away; only the request frame is wanted.
    call = [](DeviceConnection* dev) {
      SysInfo info{};
      focus_read_sys_info(dev, &info);
    };
    call_name = "focus_read_sys_info()";
  } else if (name == "query") {
    // Refused here so that "query" is never tried as a command code.
    return usage_error(
        "encode: query sends no request (focus_query_result only collects what the device sent)", json);
  } else {
    // nullopt lets run_encode try the word as a command code instead.
    return std::nullopt;
  }
  const std::optional<protocol::Bytes> frame = capture_request(call);
  if (!frame) return usage_error("encode: " + call_name + " sent nothing", json);
  if (json) {
    Json out = Json::object();
    out["command"] = "encode";
    out["call"] = call_name;
    // The code sits at byte 3, the payload runs from byte 4 up to the last two bytes, and those
    // two hold the CRC, read little-endian.
    out["code"] = (*frame)[3];
    out["name"] = name;
    out["payload"] = text::to_hex(frame->data() + 4, frame->size() - 6);
    out["frame"] = text::to_hex(*frame);
    out["crc"] = protocol::read_le16(*frame, frame->size() - 2);
    print_text(stdout, "%s\n", json_line(out).c_str());
  } else {
    print_text(stdout, "%s\n", text::to_hex(*frame).c_str());
  }
  return kExitOk;
}

// "encode: "laser-of" is no command; did you mean laser-off?", or the
// names there are when none is close.
std::string unknown_encode_name(const std::string& word) {
  // Only names that encode_export accepts are offered; when none is close, the whole list follows.
  std::vector<std::string> names = {"single-focus", "sys-info"};
  for (const SimpleCommand& command : simple_commands()) names.emplace_back(command.name);
  std::string message = "encode: \"" + word + "\" is no command";
  const std::string best = closest_name(word, names);
  if (!best.empty()) return message + "; did you mean " + best + "?";
  message += " (hex such as A7, or a name:";
  for (const std::string& name : names) message += " " + name;
  return message + ")";
}

}  // namespace

int run_encode(const std::vector<std::string>& args, bool json) {
  if (args.empty()) {
    return usage_error(
        "encode needs a command: encode NAME [ARGS] (e.g. encode laser-on 80) or encode CMD "
        "[BYTES...] (e.g. encode A7 01)",
        json);
  }
  // Named subcommands come first, so only a word that none of them matches falls through to the
  // raw form.
  if (const std::optional<int> exit_code = encode_export(args, json)) return *exit_code;
  const std::optional<std::uint8_t> code = text::parse_command(args[0]);
  if (!code) return usage_error(unknown_encode_name(args[0]), json);
  protocol::Bytes payload;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string error;
    // Arguments add to the payload in order, and the first bad one stops encode with its error.
    if (!text::append_hex_token(args[i], payload, error)) return usage_error("encode: " + error, json);
  }
  // The length is carried in one byte of the frame, so the payload holds at most 255 bytes.
  if (payload.size() > 255) return usage_error("encode: a payload holds at most 255 bytes", json);
  const protocol::Bytes frame =
      protocol::encode_frame(protocol::make_host_frame(*code, payload.data(), payload.size()));
  if (json) {
    Json out = Json::object();
    out["command"] = "encode";
    out["code"] = *code;
    const text::CommandInfo* info = text::find_command(*code);
    out["name"] = info ? info->name : "";
    out["payload"] = text::to_hex(payload);
    out["frame"] = text::to_hex(frame);
    out["crc"] = protocol::read_le16(frame, frame.size() - 2);
    print_text(stdout, "%s\n", json_line(out).c_str());
  } else {
    print_text(stdout, "%s\n", text::to_hex(frame).c_str());
  }
  return kExitOk;
}

int run_decode(const std::vector<std::string>& args, bool json) {
  // --capture must come first and stand alone with its file.
  if (!args.empty() && args[0] == "--capture") {
    if (args.size() != 2) return usage_error("decode --capture needs one FILE and nothing else", json);
    return run_decode_capture(args[1], json);
  }
  std::vector<std::string> tokens = args;
  if (tokens.empty()) {
    // With no arguments, every whitespace-separated word on standard input is read until its end.
    tokens.assign(std::istream_iterator<std::string>(std::cin), std::istream_iterator<std::string>());
  }
  protocol::Bytes bytes;
  for (const std::string& token : tokens) {
    std::string error;
    if (!text::append_hex_token(token, bytes, error)) return usage_error("decode: " + error, json);
  }
  if (bytes.empty()) return usage_error("decode needs hex bytes, as arguments or on standard input", json);

  const std::vector<ScannedPiece> pieces = text::scan_frames(bytes.data(), bytes.size());
  bool all_good = true;
  // The exit status fails when any piece is stray, incomplete or has a bad CRC.
  for (const ScannedPiece& piece : pieces) all_good = all_good && piece.kind == ScannedPiece::Kind::frame;
  if (json) {
    Json pieces_json = Json::array();
    for (const ScannedPiece& piece : pieces) pieces_json.push_back(piece_json(piece));
    Json out = Json::object();
    out["command"] = "decode";
    out["ok"] = all_good;
    out["pieces"] = pieces_json;
    print_text(stdout, "%s\n", json_line(out).c_str());
  } else {
    int frame_number = 0;
    for (const ScannedPiece& piece : pieces) print_piece(piece, frame_number);
  }
  return all_good ? kExitOk : kExitFailure;
}

}  // namespace focus::ctl
