// Whole exchanges on the scripted line: the fuzzer picks exports one after
// another and answers every request with its own bytes, cut into arrivals
// at times it chooses. Whatever comes, each call returns a status its
// header documents within its documented wait, sets the port's timeouts
// back, stores only a documented message, fills SysInfo only on success and
// a single focus's result only from a completion, and leaves a failure
// record that matches the call.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command_calls.h"
#include "connection/device_connection.h"
#include "connection/timeout_profiles.h"
#include "exchange/wait_policy.h"
#include "focus.h"
#include "focus_export_list.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "protocol/command_codes.h"
#include "protocol/command_table.h"
#include "protocol/frame_crc.h"
#include "scripted_line.h"

namespace {

using focus::fuzz::FuzzInput;
using focus::protocol::Bytes;
using focus::protocol::kAcknowledgement;
using focus::protocol::kFocusResult;
using focus::protocol::kStatusAccepted;
using focus::testing::Call;
using focus::testing::ScriptedLine;

// A timeout record the library never sets itself.
constexpr focus::platform::SerialTimeouts kFoundTimeouts{7, 6, 5, 4, 3};

enum class Family { simple, single_focus, query, sys_info };

struct Export {
  const char* name;
  Family family;
  std::function<std::int32_t(DeviceConnection*, FuzzInput&, std::uint64_t& bound_ms)> call;
};

SysInfo g_info;
QueryResult g_result;

std::uint64_t single_focus_pass_ms() {
  return focus::exchange::single_focus_pacing(0).sleep_ms;
}

template <class F>
Export simple(const char* name, F f) {
  return {name, Family::simple, [f](DeviceConnection* d, FuzzInput& in, std::uint64_t& bound) {
            bound = bound_of(focus::exchange::kAckPacing);
            return f(d, in);
          }};
}

// The commands that only want their acknowledgement, in the table's order:
// each export called through its row with values the fuzzer picks (wider
// than the wire carries), and the clock's record by hand.
std::vector<Export> simple_exports() {
  std::vector<Export> simple_ones;
  for (const focus::protocol::CommandEntry& row : focus::protocol::kCommandTable) {
    const char* name = focus::protocol_text::short_export_name(row);
    if (row.code == focus::protocol::kSyncTimeSet) {
      simple_ones.push_back(simple(name, [](DeviceConnection* d, FuzzInput& in) {
        const SyncTime time{in.word(), in.word(), in.word(), in.word()};
        return focus_sync_time_set(d, &time);
      }));
      continue;
    }
    const focus::protocol_text::ValuesCall call = focus::protocol_text::values_call(row);
    if (call == nullptr) continue;
    simple_ones.push_back(simple(name, [call, count = row.value_count()](DeviceConnection* d, FuzzInput& in) {
      int values[focus::protocol::kMaxPayloadFields] = {};
      for (std::size_t i = 0; i < count; ++i) values[i] = in.word();
      return call(d, values);
    }));
  }
  return simple_ones;
}

const std::vector<Export>& exports() {
  static const std::vector<Export> table = [] {
    std::vector<Export> all = simple_exports();
    const std::vector<Export> others = {
        {"single_focus", Family::single_focus,
         [](DeviceConnection* d, FuzzInput&, std::uint64_t& bound) {
           // The limit, plus the pass that reaches it.
           bound = focus::exchange::kDefaultSingleFocusLimitMs + single_focus_pass_ms();
           return focus_single_focus(d);
         }},
        {"single_focus_timeout", Family::single_focus,
         [](DeviceConnection* d, FuzzInput& in, std::uint64_t& bound) {
           const std::uint32_t limit = 1 + in.word() % 6000;  // 0 would wait for ever
           bound = limit + single_focus_pass_ms();
           return focus_single_focus_timeout(d, limit);
         }},
        {"single_focus_result", Family::single_focus,
         [](DeviceConnection* d, FuzzInput& in, std::uint64_t& bound) {
           const std::uint32_t limit = 1 + in.word() % 6000;
           bound = limit + single_focus_pass_ms();
           return focus_single_focus_result(d, limit, &g_result);
         }},
        {"query_result", Family::query,
         [](DeviceConnection* d, FuzzInput&, std::uint64_t& bound) {
           bound = bound_of(focus::exchange::kQueryPacing);
           return focus_query_result(d, &g_result);
         }},
        {"read_sys_info", Family::sys_info,
         [](DeviceConnection* d, FuzzInput&, std::uint64_t& bound) {
           bound = bound_of(focus::exchange::kSysInfoPacing);
           return focus_read_sys_info(d, &g_info);
         }},
    };
    all.insert(all.end(), others.begin(), others.end());
    return all;
  }();
  return table;
}

// The exports left out above: opening and closing, the connection's own
// settings and records, and ending another thread's call, which exchange
// nothing with the device.
constexpr std::string_view kNoExchange[] = {
    "init",      "close",       "get_error",    "set_wait_mode", "set_reply_match",
    "set_trace", "set_capture", "last_failure", "line_error",    "cancel"};

// Exactly the listed exports, each driven above or named as exchanging
// nothing: a new export reaches the fuzzer, or says why not.
bool every_listed_export_is_placed() {
  std::vector<std::string_view> listed = {
#define FOCUS_NAME(name) std::string_view(#name).substr(std::string_view("focus_").size()),
      FOCUS_EXPORT_LIST(FOCUS_NAME)
#undef FOCUS_NAME
  };
  std::vector<std::string_view> placed(std::begin(kNoExchange), std::end(kNoExchange));
  for (const Export& e : exports()) placed.emplace_back(e.name);
  std::sort(listed.begin(), listed.end());
  std::sort(placed.begin(), placed.end());
  if (listed == placed) return true;
  std::fprintf(stderr, "the fuzzer's exports (driven, or in kNoExchange) are not the listed ones\n");
  return false;
}

bool documented(Family family, std::int32_t status) {
  switch (family) {
    // FOCUS_ERR_NO_MEMORY is documented too, but memory is never short
    // here: seeing it would mean an exception escaped from somewhere else.
    case Family::simple:
    case Family::single_focus:
      return status == FOCUS_OK || status == FOCUS_ERR_DEVICE || status == FOCUS_ERR_TIMEOUT ||
             status == FOCUS_ERR_WRITE;
    case Family::query: return status == FOCUS_OK || status == FOCUS_ERR_TIMEOUT;
    case Family::sys_info:
      return status == FOCUS_OK || status == FOCUS_ERR_TIMEOUT || status == FOCUS_ERR_WRITE;
  }
  return false;
}

bool is_device_failure_message(const std::string& text) {
  const std::string prefix = "单次对焦失败，设备错误码:";
  if (text.rfind(prefix, 0) != 0) return false;
  const std::string digits = text.substr(prefix.size());
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoi(digits) <= 255;
}

// Does `bytes` hold a CRC-valid device frame whose payload `test` accepts,
// with the command byte `command` when one is given?
template <class Test>
bool holds_device_frame(const Bytes& bytes, Test test, int command = -1) {
  for (std::size_t pos = 0; pos + focus::protocol::kFrameOverhead <= bytes.size(); ++pos) {
    focus::protocol::Frame frame;
    const std::size_t size = bytes[pos + 2] + focus::protocol::kFrameOverhead;
    if (bytes[pos] != 0x5A || bytes[pos + 1] == 0x01 || pos + size > bytes.size()) continue;
    if (focus::protocol::decode_frame(bytes.data() + pos, size, frame) && test(frame.payload) &&
        (command < 0 || frame.command == command)) {
      return true;
    }
  }
  return false;
}

// One answer: a few segments, each raw bytes or a well-formed device frame
// (so that the search gets past the CRC), each cut into pieces that arrive
// at chosen delays.
void schedule_answer(ScriptedLine& line, FuzzInput& in) {
  std::uint64_t at = line.now();
  const std::size_t segments = in.pick(4);
  for (std::size_t s = 0; s < segments && !in.empty(); ++s) {
    Bytes bytes;
    if (in.pick(3) == 0) {
      bytes = in.bytes(in.byte());
    } else {
      const std::uint8_t direction = in.pick(8) == 0 ? 0x01 : 0x02;
      const std::uint8_t command = in.byte();
      bytes = focus::testing::device_frame(command, in.bytes(in.pick(24)), direction);
    }
    std::size_t from = 0;
    while (from < bytes.size()) {
      at += in.word() % 2500;
      const std::size_t piece = in.empty() ? bytes.size() - from : 1 + in.pick(bytes.size() - from);
      line.arrive_at(at, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                               bytes.begin() + static_cast<std::ptrdiff_t>(from + piece)));
      from += piece;
    }
  }
}

// The command byte of the request written since `first_call`; -1 for none.
int command_written_since(const ScriptedLine& line, std::size_t first_call) {
  for (std::size_t i = first_call; i < line.calls().size(); ++i) {
    const Call& call = line.calls()[i];
    if (call.kind == Call::write && call.bytes.size() > 3) return call.bytes[3];
  }
  return -1;
}

Bytes bytes_read_since(const ScriptedLine& line, std::size_t first_call) {
  Bytes all;
  for (std::size_t i = first_call; i < line.calls().size(); ++i) {
    const Call& call = line.calls()[i];
    if (call.kind == Call::read) all.insert(all.end(), call.bytes.begin(), call.bytes.end());
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace focus;
  static const bool placed = every_listed_export_is_placed();
  FUZZ_CHECK(placed);
  FuzzInput in(data, size);
  ScriptedLine line;
  const std::uint8_t faults = in.byte();
  if (faults & 1) line.limit_writes(in.pick(16));
  const bool get_timeouts_fails = faults & 2;
  line.fail_get_timeouts(get_timeouts_fails);
  line.fail_reads((faults & 0x1C) == 0x1C);  // rarely: every read fails
  const bool match_command = faults & 0x20;

  DeviceConnection* dev = connection::open_connection(line, "COM1");
  FUZZ_CHECK(dev != nullptr);
  FUZZ_CHECK(focus_set_reply_match(dev, match_command ? FOCUS_MATCH_COMMAND : FOCUS_MATCH_ANY) == FOCUS_OK);
  line.on_write([&in](ScriptedLine& l, const Bytes&) { schedule_answer(l, in); });

  for (int calls = 0; calls < 4 && !in.empty(); ++calls) {
    const Export& e = exports()[in.pick(exports().size())];
    line.set_current_timeouts(kFoundTimeouts);
    schedule_answer(line, in);  // bytes already on the line before the call
    const std::string error_before = focus_get_error(dev);
    std::memset(&g_info, 0xA5, sizeof g_info);
    const SysInfo untouched = g_info;
    std::memset(&g_result, 0xA5, sizeof g_result);
    const QueryResult result_before = g_result;
    const std::size_t first_call = line.calls().size();
    const std::uint64_t start = line.now();
    std::uint64_t bound = 0;

    const std::int32_t status = e.call(dev, in, bound);

    const std::uint64_t spent = line.now() - start;
    const std::string error = focus_get_error(dev);
    if (std::getenv("FOCUS_FUZZ_VERBOSE")) {
      std::fprintf(stderr, "  %s: %d after %llu ms, \"%s\"\n", e.name, status,
                   static_cast<unsigned long long>(spent), error.c_str());
    }
    if (!documented(e.family, status)) {
      std::fprintf(stderr, "%s returned %d\n", e.name, status);
      FUZZ_CHECK(documented(e.family, status));
    }
    // The wait is bounded, and a time-out comes only at its end.
    FUZZ_CHECK(spent <= bound);
    if (status == FOCUS_ERR_TIMEOUT) FUZZ_CHECK(spent >= bound - (e.family == Family::single_focus ? 20 : 0));

    // The timeouts are what they were, or the standing profile when they
    // could not be read.
    bool switched = false;
    for (std::size_t i = first_call; i < line.calls().size(); ++i) {
      switched = switched || line.calls()[i].kind == Call::set_timeouts;
    }
    FUZZ_CHECK(line.timeouts() ==
               (switched && get_timeouts_fails ? connection::kStandingTimeouts : kFoundTimeouts));

    // Only a documented message, and only on the paths that store one.
    if (status == FOCUS_ERR_WRITE) {
      FUZZ_CHECK(error == "串口写入失败");
    } else if (e.family == Family::single_focus && status == FOCUS_ERR_DEVICE) {
      FUZZ_CHECK(error == "单次对焦被设备拒绝" || is_device_failure_message(error));
    } else if (e.family == Family::single_focus && status == FOCUS_ERR_TIMEOUT) {
      FUZZ_CHECK(error == "单次对焦等待超时");
    } else {
      FUZZ_CHECK(error == error_before);
    }

    // A success or refusal rests on a reply that really came in this call,
    // with the request's command byte when commands are matched.
    const Bytes read = bytes_read_since(line, first_call);
    const int answered = match_command ? command_written_since(line, first_call) : -1;
    const auto ack_with = [](bool accepted) {
      return [accepted](const Bytes& p) {
        return p.size() >= 3 && p[0] == kAcknowledgement && (p[1] == kStatusAccepted) == accepted;
      };
    };
    if (e.family == Family::simple && (status == FOCUS_OK || status == FOCUS_ERR_DEVICE)) {
      FUZZ_CHECK(holds_device_frame(read, ack_with(status == FOCUS_OK), answered));
    }
    if (e.family == Family::single_focus && status == FOCUS_OK) {
      FUZZ_CHECK(holds_device_frame(
          read,
          [](const Bytes& p) { return p.size() >= 3 && p[0] == kFocusResult && p[1] == kStatusAccepted; },
          answered));
    }
    if (e.family == Family::query && status == FOCUS_OK)
      FUZZ_CHECK(focus::protocol::is_result_kind(g_result.kind));

    // The failure record describes this call: its status, its request's
    // command, and the code of a failed completion only.
    FocusFailure failure{};
    FUZZ_CHECK(focus_last_failure(dev, &failure) == FOCUS_OK);
    FUZZ_CHECK(failure.status == status);
    const bool failed_completion =
        e.family == Family::single_focus && status == FOCUS_ERR_DEVICE && is_device_failure_message(error);
    FUZZ_CHECK(failed_completion ? std::to_string(failure.device_code) == error.substr(error.rfind(':') + 1)
                                 : failure.device_code == -1);
    for (std::size_t i = first_call; i < line.calls().size(); ++i) {
      const Call& call = line.calls()[i];
      if (call.kind == Call::write && call.bytes.size() >= 4) FUZZ_CHECK(failure.command == call.bytes[3]);
    }
    if (e.family == Family::query) FUZZ_CHECK(failure.command == 0);

    // A single focus hands back its deciding completion, and nothing else.
    if (std::strcmp(e.name, "single_focus_result") == 0) {
      if (status == FOCUS_OK || failed_completion) {
        FUZZ_CHECK(g_result.kind == kFocusResult &&
                   (g_result.status == kStatusAccepted) == (status == FOCUS_OK));
        if (failed_completion) FUZZ_CHECK(g_result.code == failure.device_code);
      } else {
        FUZZ_CHECK(std::memcmp(&g_result, &result_before, sizeof g_result) == 0);
      }
    }
    if (e.family == Family::sys_info && status == FOCUS_OK) {
      FUZZ_CHECK(holds_device_frame(
          read,
          [](const Bytes& p) {
            return p.size() >= 15 && p[0] == g_info.info1 && p[14] == (g_info.info11 >> 8);
          },
          answered));
    } else {
      FUZZ_CHECK(std::memcmp(&g_info, &untouched, sizeof g_info) == 0);
    }
  }
  connection::close_connection(dev);
  return 0;
}
