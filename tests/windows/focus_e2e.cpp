// End-to-end run of focus.dll on the Win32 serial API, as a host program
// uses it: the DLL is loaded by name with LoadLibraryA, every one of its
// exports is found with GetProcAddress, and each is driven over a real COM
// port with the device simulator on the other end. On Linux this runs under
// Wine, whose COMn is a pseudo-terminal served by the native focus-sim.
//
//   focus_e2e SCENARIO PORT [ALIAS]
//   focus_e2e --list
//
// Each scenario expects the simulator to run with the options named with
// it in kScenarios below (run_e2e.sh starts it so). Prints one line per
// check and closes with "e2e: N passed, N failed"; exits 0 only when every
// check passed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "focus.h"
#include "focus_export_list.h"

namespace {

// ---- The DLL's exports, resolved at run time ------------------------------

// Every export of the build's list, its type from the header's declaration;
// nothing is linked against the DLL, so every call below goes through a
// pointer from GetProcAddress.
struct Api {
#define FOCUS_MEMBER(name) decltype(&::name) name = nullptr;
  FOCUS_EXPORT_LIST(FOCUS_MEMBER)
#undef FOCUS_MEMBER
};

// ---- Checks ----------------------------------------------------------------

int g_passed = 0;
int g_failed = 0;

bool check(bool ok, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::printf("%s ", ok ? "ok  " : "FAIL");
  std::vprintf(format, args);
  std::printf("\n");
  std::fflush(stdout);
  va_end(args);
  (ok ? g_passed : g_failed) += 1;
  return ok;
}

void note(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::printf("note ");
  std::vprintf(format, args);
  std::printf("\n");
  std::fflush(stdout);
  va_end(args);
}

std::uint64_t now_ms() {
  return GetTickCount64();
}

// ---- The simple commands, as one table -------------------------------------

const SyncTime kClock{0x1234, 0x5678, 0x9ABC, 0xDEF0};

struct Command {
  const char* name;
  std::uint8_t code;
  std::function<std::int32_t(const Api&, DeviceConnection*)> call;
};

// The sixteen commands a device keeps answering; focus_power_off, after
// which it stays silent, is driven on its own.
std::vector<Command> simple_commands() {
  return {
      {"continuous_focus", 0xA2,
       [](const Api& a, DeviceConnection* d) { return a.focus_continuous_focus(d); }},
      {"calib_mode", 0xA3, [](const Api& a, DeviceConnection* d) { return a.focus_calib_mode(d); }},
      {"calib_move", 0xA4, [](const Api& a, DeviceConnection* d) { return a.focus_calib_move(d, 12, 700); }},
      {"calib_save", 0xA5, [](const Api& a, DeviceConnection* d) { return a.focus_calib_save(d); }},
      {"laser_on", 0xA6, [](const Api& a, DeviceConnection* d) { return a.focus_laser_on(d, 40); }},
      {"laser_off", 0xA7, [](const Api& a, DeviceConnection* d) { return a.focus_laser_off(d); }},
      {"laser_power", 0xA8, [](const Api& a, DeviceConnection* d) { return a.focus_laser_power(d, 75); }},
      {"single_range", 0xA9, [](const Api& a, DeviceConnection* d) { return a.focus_single_range(d); }},
      {"continuous_range", 0xAA,
       [](const Api& a, DeviceConnection* d) { return a.focus_continuous_range(d); }},
      {"lift_control", 0xAB, [](const Api& a, DeviceConnection* d) { return a.focus_lift_control(d, 3); }},
      {"ext_trigger_set", 0xAC, [](const Api& a, DeviceConnection* d) { return a.focus_ext_trigger_set(d); }},
      {"ext_trigger_fire", 0xAD,
       [](const Api& a, DeviceConnection* d) { return a.focus_ext_trigger_fire(d); }},
      {"auto_descend", 0xC1, [](const Api& a, DeviceConnection* d) { return a.focus_auto_descend(d); }},
      {"fixed_cycle", 0xC2,
       [](const Api& a, DeviceConnection* d) { return a.focus_fixed_cycle(d, 1000, 2500); }},
      {"sync_time_set", 0xC6,
       [](const Api& a, DeviceConnection* d) { return a.focus_sync_time_set(d, &kClock); }},
      {"sync_time_get", 0xC7, [](const Api& a, DeviceConnection* d) { return a.focus_sync_time_get(d); }},
  };
}

// Every export that takes a handle, called with null: -1 before any port is
// touched.
void check_null_handles(const Api& api) {
  for (const Command& command : simple_commands()) {
    check(command.call(api, nullptr) == FOCUS_ERR_ARG, "null handle: %s -> -1", command.name);
  }
  QueryResult result{};
  SysInfo info{};
  FocusFailure failure{};
  const struct {
    const char* name;
    std::int32_t status;
  } others[] = {
      {"power_off", api.focus_power_off(nullptr)},
      {"single_focus", api.focus_single_focus(nullptr)},
      {"single_focus_timeout", api.focus_single_focus_timeout(nullptr, 100)},
      {"query_result", api.focus_query_result(nullptr, &result)},
      {"read_sys_info", api.focus_read_sys_info(nullptr, &info)},
      {"single_focus_result", api.focus_single_focus_result(nullptr, 100, &result)},
      {"last_failure", api.focus_last_failure(nullptr, &failure)},
      {"set_reply_match", api.focus_set_reply_match(nullptr, FOCUS_MATCH_COMMAND)},
  };
  for (const auto& other : others) check(other.status == FOCUS_ERR_ARG, "null handle: %s -> -1", other.name);
  const char* text = api.focus_get_error(nullptr);
  check(text != nullptr && std::strcmp(text, "null handle") == 0,
        "null handle: get_error -> \"null handle\"");
  api.focus_close(nullptr);  // must simply return
}

void check_null_records(const Api& api, DeviceConnection* dev) {
  check(api.focus_sync_time_set(dev, nullptr) == FOCUS_ERR_ARG, "null record: sync_time_set -> -1");
  check(api.focus_query_result(dev, nullptr) == FOCUS_ERR_ARG, "null record: query_result -> -1");
  check(api.focus_read_sys_info(dev, nullptr) == FOCUS_ERR_ARG, "null record: read_sys_info -> -1");
  check(api.focus_single_focus_result(dev, 100, nullptr) == FOCUS_ERR_ARG,
        "null record: single_focus_result -> -1");
  check(api.focus_last_failure(dev, nullptr) == FOCUS_ERR_ARG, "null record: last_failure -> -1");
}

// The connection's failure record reads {status, device_code, command}.
bool failure_is(const Api& api, DeviceConnection* dev, std::int32_t status, std::int32_t device_code,
                std::uint32_t command) {
  FocusFailure failure{7, 7, 7};
  const bool ok = api.focus_last_failure(dev, &failure) == FOCUS_OK && failure.status == status &&
                  failure.device_code == device_code && failure.command == command;
  if (!ok) {
    note("failure record {%d, %d, 0x%X}", static_cast<int>(failure.status),
         static_cast<int>(failure.device_code), static_cast<unsigned>(failure.command));
  }
  return ok;
}

bool error_is(const Api& api, DeviceConnection* dev, const char* expected) {
  const char* text = api.focus_get_error(dev);
  return text != nullptr && std::strcmp(text, expected) == 0;
}

// A result of the given kind (2 focus, 3 range; 0 either), status 1.
bool query_kind(const Api& api, DeviceConnection* dev, std::uint8_t kind, QueryResult& result) {
  result = QueryResult{0xEE, 0xEE, 0xEE, 0xEEEE};
  if (api.focus_query_result(dev, &result) != FOCUS_OK) return false;
  const bool kind_ok = kind == 0 ? (result.kind == 2 || result.kind == 3) : result.kind == kind;
  return kind_ok && result.status == 1;
}

// What a trace reported, as hex text.
struct TraceLog {
  static void FOCUS_CALL record(void* user, std::uint32_t event, const std::uint8_t* bytes,
                                std::uint32_t count, std::uint64_t) {
    auto* log = static_cast<TraceLog*>(user);
    ++log->events;
    if (event == FOCUS_TRACE_PURGE) ++log->purges;
    std::string* into = event == FOCUS_TRACE_WRITE  ? &log->written
                        : event == FOCUS_TRACE_READ ? &log->read
                                                    : nullptr;
    for (std::uint32_t i = 0; into != nullptr && i < count; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
      *into += hex;
    }
    if (event == FOCUS_TRACE_TIMEOUTS && count == 20) {
      Record record{};
      for (std::uint32_t i = 0; i < count; ++i) record[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
      log->timeouts.push_back(record);
    }
  }
  using Record = std::array<std::uint32_t, 5>;
  int events = 0;
  int purges = 0;
  std::string written;
  std::string read;
  std::vector<Record> timeouts;  // each record set, as the driver got it
};

// A file that CreateFileA opens but that is no serial line: refused, the
// reason kept, and the file untouched.
void check_a_data_file_is_refused(const Api& api) {
  char folder[MAX_PATH];
  char path[MAX_PATH];
  if (!check(GetTempPathA(MAX_PATH, folder) != 0 && GetTempFileNameA(folder, "foc", 0, path) != 0,
             "a temporary data file")) {
    return;
  }
  const char content[] = "IMPORTANT DATA LINE 1\r\n";
  const DWORD size = sizeof content - 1;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD count = 0;
  WriteFile(file, content, size, &count, nullptr);
  CloseHandle(file);

  SetLastError(0);
  DeviceConnection* dev = api.focus_init(path);
  const DWORD reason = GetLastError();
  check(dev == nullptr, "init(a data file) -> NULL");
  check(reason != 0, "init(a data file): GetLastError() gives the reason (%lu)",
        static_cast<unsigned long>(reason));
  if (dev != nullptr) api.focus_close(dev);

  char back[64] = {0};
  file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  count = 0;
  ReadFile(file, back, sizeof back, &count, nullptr);
  CloseHandle(file);
  DeleteFileA(path);
  check(count == size && std::memcmp(back, content, size) == 0, "the data file is unchanged");
}

// ---- Scenarios ---------------------------------------------------------------

// The simulator with its defaults: every export, every answer a device
// gives, the messages, the open failures and the second open.
void scenario_basic(const Api& api, const char* port, const char* alias) {
  check_null_handles(api);
  // No name and an empty name: the invalid-parameter code, not a stale 0.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    const char* shown = name == nullptr ? "NULL" : "\"\"";
    SetLastError(0);
    errno = 0;
    check(api.focus_init(name) == nullptr, "init(%s) -> NULL", shown);
    const DWORD reason = GetLastError();
    const int c_reason = errno;
    check(reason == ERROR_INVALID_PARAMETER, "init(%s): GetLastError() is ERROR_INVALID_PARAMETER (%lu)",
          shown, static_cast<unsigned long>(reason));
    check(c_reason == EINVAL, "init(%s): errno is EINVAL (%d)", shown, c_reason);
  }

  SetLastError(0);
  DeviceConnection* missing = api.focus_init("COM99");
  const DWORD missing_reason = GetLastError();
  check(missing == nullptr, "init(\"COM99\"), no such port -> NULL");
  check(missing_reason == ERROR_FILE_NOT_FOUND, "init(\"COM99\"): GetLastError() keeps the reason (%lu)",
        static_cast<unsigned long>(missing_reason));
  check_a_data_file_is_refused(api);

  DeviceConnection* dev = api.focus_init(port);
  if (!check(dev != nullptr, "init(\"%s\") -> a connection", port)) return;
  const char* fresh = api.focus_get_error(dev);
  check(fresh != nullptr && fresh[0] == '\0', "fresh connection: get_error -> \"\"");
  check(failure_is(api, dev, FOCUS_OK, -1, 0), "fresh connection: last_failure -> {0, -1, 0}");
  check_null_records(api, dev);

  // Share mode 0 asks for an exclusive open. Wine does not enforce it for
  // serial ports: a second open of the same COM port succeeds. Whatever the
  // platform does, the first connection must keep working.
  SetLastError(0);
  DeviceConnection* second = api.focus_init(port);
  if (second == nullptr) {
    note("second init(\"%s\") refused (GetLastError %lu): the open is exclusive here", port,
         static_cast<unsigned long>(GetLastError()));
  } else {
    note("second init(\"%s\") succeeded: this platform does not enforce share mode 0", port);
    api.focus_close(second);
  }
  check(api.focus_laser_off(dev) == FOCUS_OK, "after the second open the first connection works on");

  for (const Command& command : simple_commands()) {
    const std::int32_t status = command.call(api, dev);
    check(status == FOCUS_OK, "%s (0x%02X) -> 0 (got %d)", command.name, command.code,
          static_cast<int>(status));
  }

  // The trace through the DLL: the request as written and the
  // acknowledgement as read, then nothing once it is cleared.
  TraceLog trace;
  check(api.focus_set_trace(dev, &TraceLog::record, &trace) == FOCUS_OK, "set_trace -> 0");
  check(api.focus_laser_off(dev) == FOCUS_OK, "laser_off with a trace -> 0");
  check(trace.written == "5A 01 01 A7 01 97 C1 ", "trace: the request written (%s)", trace.written.c_str());
  check(trace.read.rfind("5A ", 0) == 0 && trace.purges == 1, "trace: one purge and the reply read (%s)",
        trace.read.c_str());
  api.focus_set_trace(dev, nullptr, nullptr);
  const int events = trace.events;
  api.focus_laser_off(dev);
  check(trace.events == events, "set_trace(NULL): no more events");

  QueryResult result{};
  bool ok = api.focus_single_range(dev) == FOCUS_OK && query_kind(api, dev, 3, result);
  check(ok, "single_range, then query_result -> a range result (kind %u, value %u)", result.kind,
        result.value);
  check(api.focus_continuous_focus(dev) == FOCUS_OK && query_kind(api, dev, 2, result) &&
            query_kind(api, dev, 2, result),
        "continuous_focus, then query_result twice -> focus results");
  check(api.focus_continuous_range(dev) == FOCUS_OK && query_kind(api, dev, 3, result) &&
            query_kind(api, dev, 3, result),
        "continuous_range, then query_result twice -> range results");
  ok = api.focus_ext_trigger_fire(dev) == FOCUS_OK && query_kind(api, dev, 0, result);
  check(ok, "ext_trigger_fire, then query_result -> a result (kind %u)", result.kind);
  // laser_off ends the stream; the one result it may have left behind is
  // taken first, then nothing more comes.
  check(api.focus_laser_off(dev) == FOCUS_OK, "laser_off ends the stream");
  api.focus_query_result(dev, &result);
  const std::uint64_t quiet_start = now_ms();
  check(api.focus_query_result(dev, &result) == FOCUS_ERR_TIMEOUT, "query_result with nothing sent -> -8");
  const std::uint64_t quiet_ms = now_ms() - quiet_start;
  check(quiet_ms >= 300 && quiet_ms < 5000, "query_result waited about 5 x 100 ms (%llu ms)",
        static_cast<unsigned long long>(quiet_ms));

  // The simulator reports its state in the system information: the laser,
  // its power, the lift and the four clock words.
  const SyncTime clock{0x0102, 0xA0B0, 0x7FFF, 0x8001};
  check(api.focus_laser_on(dev, 40) == FOCUS_OK && api.focus_lift_control(dev, 9) == FOCUS_OK &&
            api.focus_sync_time_set(dev, &clock) == FOCUS_OK,
        "laser_on(40), lift_control(9), sync_time_set -> 0");
  SysInfo info{};
  std::memset(&info, 0xEE, sizeof info);
  const std::int32_t info_status = api.focus_read_sys_info(dev, &info);
  check(info_status == FOCUS_OK, "read_sys_info -> 0 (got %d)", static_cast<int>(info_status));
  const struct {
    const char* field;
    unsigned actual;
    unsigned expected;
  } fields[] = {
      {"info1 (laser on)", info.info1, 1},
      {"info2 (clock word 1)", info.info2, clock.word1},
      {"info3 (laser power)", info.info3, 40},
      {"info4 (lift)", info.info4, 9},
      {"info7 (clock word 2)", info.info7, clock.word2},
      {"info10 (clock word 3)", info.info10, clock.word3},
      {"info11 (clock word 4)", info.info11, clock.word4},
  };
  for (const auto& field : fields) {
    check(field.actual == field.expected, "sys info %s = 0x%X (got 0x%X)", field.field, field.expected,
          field.actual);
  }

  std::uint64_t start = now_ms();
  std::int32_t status = api.focus_single_focus(dev);
  std::uint64_t took = now_ms() - start;
  check(status == FOCUS_OK, "single_focus -> 0 (got %d)", static_cast<int>(status));
  check(took >= 200 && took < 4500, "single_focus waited for the completion (%llu ms; the device takes 300)",
        static_cast<unsigned long long>(took));
  check(api.focus_single_focus_timeout(dev, 3000) == FOCUS_OK, "single_focus_timeout(3000) -> 0");
  check(api.focus_single_focus_timeout(dev, 0) == FOCUS_OK, "single_focus_timeout(0), no limit -> 0");
  check(error_is(api, dev, ""), "successes store no message");
  QueryResult focused{0xEE, 0xEE, 0xEE, 0xEEEE};
  status = api.focus_single_focus_result(dev, 3000, &focused);
  // The simulator's lens position: 1000 + 4 x lift, +-2.
  check(status == FOCUS_OK && focused.kind == 2 && focused.status == 1 && focused.code == 0 &&
            focused.value >= 998 && focused.value <= 1000 + 4 * 255 + 2,
        "single_focus_result(3000) -> 0 with the completion (kind %u, status %u, value %u)", focused.kind,
        focused.status, focused.value);
  check(failure_is(api, dev, FOCUS_OK, -1, 0xA1), "last_failure after a single focus -> {0, -1, 0xA1}");

  start = now_ms();
  status = api.focus_single_focus_timeout(dev, 60);
  took = now_ms() - start;
  check(status == FOCUS_ERR_TIMEOUT, "single_focus_timeout(60), device needs 300 -> -8 (got %d)",
        static_cast<int>(status));
  check(took < 250, "the limit ran out before the completion (%llu ms)",
        static_cast<unsigned long long>(took));
  check(error_is(api, dev, "单次对焦等待超时"), "message: 单次对焦等待超时 (got \"%s\")",
        api.focus_get_error(dev));
  check(failure_is(api, dev, FOCUS_ERR_TIMEOUT, -1, 0xA1),
        "last_failure after the time-out -> {-8, -1, 0xA1}");
  check(api.focus_calib_save(dev) == FOCUS_OK && error_is(api, dev, "单次对焦等待超时"),
        "a later success leaves the message in place");
  check(failure_is(api, dev, FOCUS_OK, -1, 0xA5), "and clears the failure record -> {0, -1, 0xA5}");

  // Closing sends nothing; the port opens again at once.
  api.focus_close(dev);
  dev = api.focus_init(port);
  check(dev != nullptr && api.focus_laser_off(dev) == FOCUS_OK, "close, init again -> works");
  if (dev != nullptr) api.focus_close(dev);

  // From COM10 up a name needs the device namespace, which the library
  // passes through unchanged. ALIAS maps to the same line.
  if (alias != nullptr) {
    // Whether the plain name also opens is the platform's affair (Windows
    // documents the "\\.\" form as required); only observed here.
    const char* plain = std::strrchr(alias, '\\') != nullptr ? std::strrchr(alias, '\\') + 1 : alias;
    SetLastError(0);
    dev = api.focus_init(plain);
    note("init(\"%s\") without the prefix: %s (GetLastError %lu)", plain, dev != nullptr ? "opens" : "fails",
         static_cast<unsigned long>(GetLastError()));
    if (dev != nullptr) api.focus_close(dev);

    dev = api.focus_init(alias);
    if (check(dev != nullptr, "init(\"%s\") -> a connection", alias)) {
      check(api.focus_laser_off(dev) == FOCUS_OK, "laser_off over %s -> 0", alias);
      check(api.focus_power_off(dev) == FOCUS_OK, "power_off -> 0");
      start = now_ms();
      status = api.focus_laser_on(dev, 1);
      took = now_ms() - start;
      check(status == FOCUS_ERR_TIMEOUT, "after power_off: laser_on -> -8 (got %d)",
            static_cast<int>(status));
      // 30 reads 50 ms apart: reads under the polling timeouts return at
      // once, so the wait is about 1.5 s, not 30 reads' worth of timeouts.
      check(took >= 1000 && took < 6000, "the acknowledgement wait took about 30 x 50 ms (%llu ms)",
            static_cast<unsigned long long>(took));
      check(api.focus_read_sys_info(dev, &info) == FOCUS_ERR_TIMEOUT, "after power_off: read_sys_info -> -8");
      api.focus_close(dev);
    }
  }
}

// Stray bytes between frames and replies in pieces: every call still
// succeeds, three times over.
void scenario_faulty(const Api& api, const char* port, const char*) {
  DeviceConnection* dev = api.focus_init(port);
  if (!check(dev != nullptr, "init(\"%s\") -> a connection", port)) return;
  for (int round = 1; round <= 3; ++round) {
    for (const Command& command : simple_commands()) {
      const std::int32_t status = command.call(api, dev);
      check(status == FOCUS_OK, "round %d: %s -> 0 (got %d)", round, command.name, static_cast<int>(status));
    }
    QueryResult result{};
    check(api.focus_single_range(dev) == FOCUS_OK && query_kind(api, dev, 3, result),
          "round %d: single_range, query_result -> a range result", round);
    const std::int32_t focus = api.focus_single_focus(dev);
    check(focus == FOCUS_OK, "round %d: single_focus -> 0 (got %d)", round, static_cast<int>(focus));
    SysInfo info{};
    const std::int32_t info_status = api.focus_read_sys_info(dev, &info);
    check(info_status == FOCUS_OK, "round %d: read_sys_info -> 0 (got %d)", round,
          static_cast<int>(info_status));
  }
  check(api.focus_power_off(dev) == FOCUS_OK, "power_off -> 0");
  check(error_is(api, dev, ""), "no message stored");
  api.focus_close(dev);
}

// --refuse 0xA6 --silent 0xA7 --fail-code 7: a refusal, no answer, and a
// focus run that fails with a code.
void scenario_faults(const Api& api, const char* port, const char*) {
  DeviceConnection* dev = api.focus_init(port);
  if (!check(dev != nullptr, "init(\"%s\") -> a connection", port)) return;
  std::int32_t status = api.focus_laser_on(dev, 10);
  check(status == FOCUS_ERR_DEVICE, "refused laser_on -> -6 (got %d)", static_cast<int>(status));
  status = api.focus_laser_off(dev);
  check(status == FOCUS_ERR_TIMEOUT, "unanswered laser_off -> -8 (got %d)", static_cast<int>(status));
  check(error_is(api, dev, ""), "refusal and silence store no message");
  check(api.focus_calib_save(dev) == FOCUS_OK, "other commands still succeed");
  status = api.focus_single_focus(dev);
  check(status == FOCUS_ERR_DEVICE, "failing single_focus -> -6 (got %d)", static_cast<int>(status));
  check(error_is(api, dev, "单次对焦失败，设备错误码:7"), "message: 单次对焦失败，设备错误码:7 (got \"%s\")",
        api.focus_get_error(dev));
  check(failure_is(api, dev, FOCUS_ERR_DEVICE, 7, 0xA1), "last_failure -> {-6, 7, 0xA1}");
  QueryResult failed{0xEE, 0xEE, 0xEE, 0xEEEE};
  status = api.focus_single_focus_result(dev, 3000, &failed);
  check(status == FOCUS_ERR_DEVICE && failed.kind == 2 && failed.status != 1 && failed.code == 7,
        "failing single_focus_result -> -6 with the completion (kind %u, status %u, code %u)", failed.kind,
        failed.status, failed.code);
  status = api.focus_laser_on(dev, 10);
  check(failure_is(api, dev, FOCUS_ERR_DEVICE, -1, 0xA6),
        "last_failure after a refused laser_on -> {-6, -1, 0xA6}");
  api.focus_close(dev);
}

// --refuse 0xA1: the device refuses the focus run itself.
void scenario_refused_focus(const Api& api, const char* port, const char*) {
  DeviceConnection* dev = api.focus_init(port);
  if (!check(dev != nullptr, "init(\"%s\") -> a connection", port)) return;
  const std::int32_t status = api.focus_single_focus(dev);
  check(status == FOCUS_ERR_DEVICE, "refused single_focus -> -6 (got %d)", static_cast<int>(status));
  check(error_is(api, dev, "单次对焦被设备拒绝"), "message: 单次对焦被设备拒绝 (got \"%s\")",
        api.focus_get_error(dev));
  QueryResult untouched{0xEE, 0xEE, 0xEE, 0xEEEE};
  check(api.focus_single_focus_result(dev, 3000, &untouched) == FOCUS_ERR_DEVICE && untouched.kind == 0xEE &&
            untouched.value == 0xEEEE,
        "refused single_focus_result -> -6, the record untouched");
  check(failure_is(api, dev, FOCUS_ERR_DEVICE, -1, 0xA1), "last_failure -> {-6, -1, 0xA1}");
  api.focus_close(dev);
}

// --silent 0xA1: no acknowledgement and no completion.
void scenario_silent_focus(const Api& api, const char* port, const char*) {
  DeviceConnection* dev = api.focus_init(port);
  if (!check(dev != nullptr, "init(\"%s\") -> a connection", port)) return;
  const std::uint64_t start = now_ms();
  const std::int32_t status = api.focus_single_focus_timeout(dev, 800);
  const std::uint64_t took = now_ms() - start;
  check(status == FOCUS_ERR_TIMEOUT, "unanswered single_focus_timeout(800) -> -8 (got %d)",
        static_cast<int>(status));
  check(took >= 700 && took < 5000, "it gave up at the limit (%llu ms)",
        static_cast<unsigned long long>(took));
  check(error_is(api, dev, "单次对焦等待超时"), "message: 单次对焦等待超时 (got \"%s\")",
        api.focus_get_error(dev));
  api.focus_close(dev);
}

// --focus-ms 600000: a single focus acknowledged and completed only after
// ten minutes. Another thread's focus_cancel ends it, in both wait modes
// (CancelIoEx on the waiting ReadFile, the event in place of Sleep), and so
// does focus_close from another thread; the connection works on after a
// cancel.
struct WaitingCall {
  const Api* api;
  DeviceConnection* dev;
  HANDLE written;
  std::int32_t status;
};

void __cdecl signal_write(void* user, std::uint32_t event, const std::uint8_t*, std::uint32_t,
                          std::uint64_t) {
  if (event == FOCUS_TRACE_WRITE) SetEvent(static_cast<HANDLE>(user));
}

DWORD WINAPI run_unlimited_single_focus(void* param) {
  auto* call = static_cast<WaitingCall*>(param);
  call->status = call->api->focus_single_focus_timeout(call->dev, 0);
  return 0;
}

// Starts the call on a thread of its own; returns once its request is out.
HANDLE start_waiting_call(WaitingCall& call) {
  call.written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  call.api->focus_set_trace(call.dev, signal_write, call.written);
  HANDLE thread = CreateThread(nullptr, 0, run_unlimited_single_focus, &call, 0, nullptr);
  check(WaitForSingleObject(call.written, 10000) == WAIT_OBJECT_0, "the single focus request was written");
  Sleep(30);  // into the wait: the ReadFile (prompt) or the pause (paced)
  return thread;
}

void scenario_cancel(const Api& api, const char* port, const char*) {
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    const char* mode_name = mode == FOCUS_WAIT_PROMPT ? "prompt" : "paced";
    DeviceConnection* dev = api.focus_init(port);
    if (!check(dev != nullptr, "init(\"%s\") -> a connection", port)) return;
    api.focus_set_wait_mode(dev, mode);
    check(api.focus_cancel(dev) == FOCUS_OK, "%s: cancel with no call in progress -> 0", mode_name);
    WaitingCall call{&api, dev, nullptr, FOCUS_OK};
    HANDLE thread = start_waiting_call(call);
    const std::uint64_t start = now_ms();
    api.focus_cancel(dev);
    const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
    const std::uint64_t took = now_ms() - start;
    check(ended && call.status == FOCUS_ERR_CANCELLED,
          "%s: focus_cancel ends an unlimited single focus -> -10 (got %d)", mode_name,
          static_cast<int>(call.status));
    note("%s: the call returned %llu ms after focus_cancel", mode_name,
         static_cast<unsigned long long>(took));
    CloseHandle(thread);
    api.focus_set_trace(dev, nullptr, nullptr);
    CloseHandle(call.written);
    check(api.focus_laser_off(dev) == FOCUS_OK, "%s: the next call works -> 0", mode_name);

    WaitingCall closed{&api, dev, nullptr, FOCUS_OK};
    thread = start_waiting_call(closed);
    api.focus_close(dev);
    const bool left = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
    check(left && closed.status == FOCUS_ERR_CANCELLED,
          "%s: focus_close from another thread ends the call -> -10 (got %d)", mode_name,
          static_cast<int>(closed.status));
    CloseHandle(thread);
    CloseHandle(closed.written);
  }
}

// --silent 0xA7: the prompt wait mode over a Wine COM port. Each wait
// returns shortly after the reply that decides it, within the bounds and
// with the statuses of the paced mode.
void scenario_prompt(const Api& api, const char* port, const char*) {
  DeviceConnection* dev = api.focus_init(port);
  if (!check(dev != nullptr, "init(\"%s\") -> a connection", port)) return;
  check(api.focus_set_wait_mode(nullptr, FOCUS_WAIT_PROMPT) == FOCUS_ERR_ARG, "set_wait_mode(NULL) -> -1");
  check(api.focus_set_wait_mode(dev, 2) == FOCUS_ERR_ARG, "set_wait_mode(dev, 2) -> -1");
  check(api.focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT) == FOCUS_OK, "set_wait_mode(dev, PROMPT) -> 0");

  // The device acknowledges 2 ms after a request; a paced wait reads after 50.
  TraceLog trace;
  api.focus_set_trace(dev, &TraceLog::record, &trace);
  std::uint64_t fastest = ~0ull;
  std::uint64_t slowest = 0;
  bool all_ok = true;
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t start = now_ms();
    all_ok = api.focus_laser_on(dev, 20) == FOCUS_OK && all_ok;
    const std::uint64_t took = now_ms() - start;
    if (took < fastest) fastest = took;
    if (took > slowest) slowest = took;
  }
  api.focus_set_trace(dev, nullptr, nullptr);
  check(all_ok, "prompt: laser_on five times -> 0");
  // The read record as the driver got it: a real interval (neither none nor
  // MAXDWORD, which Wine misreads) and the whole bound as the total.
  const TraceLog::Record first = trace.timeouts.empty() ? TraceLog::Record{} : trace.timeouts.front();
  check(first[0] != 0 && first[0] != MAXDWORD && first[1] == 0 && first[2] == 1500,
        "prompt: the trace shows the read record {%lu, %lu, %lu, %lu, %lu}",
        static_cast<unsigned long>(first[0]), static_cast<unsigned long>(first[1]),
        static_cast<unsigned long>(first[2]), static_cast<unsigned long>(first[3]),
        static_cast<unsigned long>(first[4]));
  // A read that waited out its bound would take 1.5 s; the margin is for a
  // loaded machine, the goal is printed below.
  check(fastest < 500, "prompt: laser_on returned at the acknowledgement, not at its 1.5 s bound (%llu ms)",
        static_cast<unsigned long long>(fastest));
  note("prompt: a command answered in 2 ms returned in %llu to %llu ms (goal: 30 ms; paced: about 50)",
       static_cast<unsigned long long>(fastest), static_cast<unsigned long long>(slowest));

  std::uint64_t start = now_ms();
  std::int32_t status = api.focus_single_focus(dev);
  std::uint64_t took = now_ms() - start;
  check(status == FOCUS_OK, "prompt: single_focus -> 0 (got %d)", static_cast<int>(status));
  // The completion comes 300 ms after the acknowledgement; a read waiting
  // out its bound would return at 5 s. run_e2e.sh measures the return after
  // the completion on the simulator's clock.
  check(took >= 250 && took < 1500, "prompt: it returned at the completion, 300 ms after the ack (%llu ms)",
        static_cast<unsigned long long>(took));
  SysInfo info{};
  check(api.focus_read_sys_info(dev, &info) == FOCUS_OK && info.info1 == 1, "prompt: read_sys_info -> 0");
  QueryResult result{};
  check(api.focus_single_range(dev) == FOCUS_OK && query_kind(api, dev, 3, result),
        "prompt: single_range, query_result -> a range result");
  check(api.focus_continuous_focus(dev) == FOCUS_OK && query_kind(api, dev, 2, result) &&
            query_kind(api, dev, 2, result),
        "prompt: continuous_focus, query_result twice -> focus results");

  start = now_ms();
  status = api.focus_laser_off(dev);
  took = now_ms() - start;
  check(status == FOCUS_ERR_TIMEOUT, "prompt: unanswered laser_off -> -8 (got %d)", static_cast<int>(status));
  check(took >= 1400 && took < 4000, "prompt: it waited out the 1.5 s bound (%llu ms)",
        static_cast<unsigned long long>(took));
  start = now_ms();
  status = api.focus_single_focus_timeout(dev, 100);
  took = now_ms() - start;
  check(status == FOCUS_ERR_TIMEOUT && took >= 90 && took < 250,
        "prompt: single_focus_timeout(100) against a 300 ms focus -> -8 at the limit (%llu ms)",
        static_cast<unsigned long long>(took));
  check(error_is(api, dev, "单次对焦等待超时"), "prompt: message 单次对焦等待超时");

  check(api.focus_set_wait_mode(dev, FOCUS_WAIT_PACED) == FOCUS_OK, "set_wait_mode(dev, PACED) -> 0");
  start = now_ms();
  status = api.focus_laser_on(dev, 20);
  took = now_ms() - start;
  check(status == FOCUS_OK && took >= 45, "paced again: laser_on -> 0 after the 50 ms sleep (%llu ms)",
        static_cast<unsigned long long>(took));
  api.focus_close(dev);
}

// A focus stream left running while a single focus is asked for. With
// command matching only the run's own completion, 300 ms after its
// acknowledgement, ends it; results are still collected whatever their
// command byte.
void scenario_reply_match(const Api& api, const char* port, const char*) {
  DeviceConnection* dev = api.focus_init(port);
  if (!check(dev != nullptr, "init(\"%s\") -> a connection", port)) return;
  check(api.focus_set_reply_match(dev, 2) == FOCUS_ERR_ARG, "set_reply_match(dev, 2) -> -1");
  check(api.focus_set_reply_match(dev, FOCUS_MATCH_COMMAND) == FOCUS_OK,
        "set_reply_match(dev, COMMAND) -> 0");
  QueryResult result{};
  check(api.focus_continuous_focus(dev) == FOCUS_OK && query_kind(api, dev, 2, result),
        "command matching: continuous_focus, query_result -> a focus result");
  const std::uint64_t start = now_ms();
  const std::int32_t status = api.focus_single_focus_timeout(dev, 8000);
  const std::uint64_t took = now_ms() - start;
  check(status == FOCUS_OK, "command matching: single_focus during the stream -> 0 (got %d)",
        static_cast<int>(status));
  check(took >= 250,
        "command matching: it ended with its own completion after 300 ms, no stream result (%llu ms)",
        static_cast<unsigned long long>(took));
  check(api.focus_set_reply_match(dev, FOCUS_MATCH_ANY) == FOCUS_OK, "set_reply_match(dev, ANY) -> 0");
  check(api.focus_laser_on(dev, 20) == FOCUS_OK, "any again: laser_on -> 0");
  api.focus_close(dev);
}

// The two settings of a connection, one after the other on the same line.
void scenario_wait_mode_and_reply_match(const Api& api, const char* port, const char* alias) {
  scenario_prompt(api, port, alias);
  scenario_reply_match(api, port, alias);
}

// Whether Winsock is started in this process: without a WSAStartup that
// is still in force, socket() fails with WSANOTINITIALISED (10093). Asked
// through the ws2_32.dll that focus.dll imports.
bool winsock_started() {
  HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
  if (ws2 == nullptr) return false;
  using SocketFn = UINT_PTR(WINAPI*)(int, int, int);
  using CloseFn = int(WINAPI*)(UINT_PTR);
  using ErrorFn = int(WINAPI*)();
  const auto open_socket =
      reinterpret_cast<SocketFn>(reinterpret_cast<void (*)()>(GetProcAddress(ws2, "socket")));
  const auto close_socket =
      reinterpret_cast<CloseFn>(reinterpret_cast<void (*)()>(GetProcAddress(ws2, "closesocket")));
  const auto last_error =
      reinterpret_cast<ErrorFn>(reinterpret_cast<void (*)()>(GetProcAddress(ws2, "WSAGetLastError")));
  if (open_socket == nullptr || close_socket == nullptr || last_error == nullptr) return false;
  const UINT_PTR socket = open_socket(2 /* AF_INET */, 1 /* SOCK_STREAM */, 6 /* IPPROTO_TCP */);
  if (socket == ~UINT_PTR{0}) return last_error() != 10093;
  close_socket(socket);
  return true;
}

// A tcp:// line to the native focus-sim --listen: the DLL connects with
// Winsock, every exchange works as on a COM port, 0xFF crosses, and the
// open's failures carry Winsock's codes in GetLastError().
void scenario_network(const Api& api, const char* url, const char*) {
  check(!winsock_started(), "Winsock not started by loading focus.dll");
  SetLastError(0);
  check(api.focus_init("tcp://127.0.0.1") == nullptr && GetLastError() == ERROR_INVALID_PARAMETER,
        "init(\"tcp://127.0.0.1\"), no port -> NULL, ERROR_INVALID_PARAMETER (%lu)",
        static_cast<unsigned long>(GetLastError()));
  SetLastError(0);
  // Port 1 on loopback: nothing listens there.
  check(api.focus_init("tcp://127.0.0.1:1") == nullptr && GetLastError() == WSAECONNREFUSED,
        "init(\"tcp://127.0.0.1:1\") -> NULL, WSAECONNREFUSED (%lu)",
        static_cast<unsigned long>(GetLastError()));
  check(!winsock_started(), "a failed network init leaves Winsock as it found it");

  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    DeviceConnection* dev = api.focus_init(url);
    if (!check(dev != nullptr, "init(\"%s\") -> a connection (GetLastError %lu)", url,
               static_cast<unsigned long>(GetLastError()))) {
      return;
    }
    check(api.focus_set_wait_mode(dev, mode) == FOCUS_OK, "set_wait_mode(%u) -> 0", mode);
    for (const Command& command : simple_commands()) {
      const std::int32_t status = command.call(api, dev);
      check(status == FOCUS_OK, "network, mode %u: %s (0x%02X) -> 0 (got %d)", mode, command.name,
            command.code, static_cast<int>(status));
    }
    TraceLog trace;
    api.focus_set_trace(dev, &TraceLog::record, &trace);
    check(api.focus_laser_on(dev, 255) == FOCUS_OK, "network: laser_on(255) -> 0");
    check(trace.written.find("FF ") != std::string::npos, "network: 0xFF in the request as written (%s)",
          trace.written.c_str());
    api.focus_set_trace(dev, nullptr, nullptr);
    QueryResult completion{};
    check(api.focus_single_focus_result(dev, 5000, &completion) == FOCUS_OK, "network: single focus -> 0");
    SysInfo info{};
    check(api.focus_read_sys_info(dev, &info) == FOCUS_OK, "network: read_sys_info -> 0");
    check(api.focus_line_error(dev) == 0, "network: line_error -> 0 while the line is fine");
    check(winsock_started(), "Winsock started while a network connection is open");
    api.focus_close(dev);
    check(!winsock_started(), "focus_close balances the WSAStartup of its focus_init");
  }
}

// What a connection whose line went gives from then on: the code of the
// system that ended it, the stored message, and calls that fail at once
// (a result query too) without writing anything.
void check_gone_afterwards(const Api& api, DeviceConnection* dev, const char* label) {
  const std::int32_t code = api.focus_line_error(dev);
  check(code != 0, "%s: line_error -> the system's code (%d)", label, static_cast<int>(code));
  note("%s: Windows code %d", label, static_cast<int>(code));
  check(error_is(api, dev, "串口未打开"), "%s: message 串口未打开 (got \"%s\")", label,
        api.focus_get_error(dev));
  TraceLog trace;
  api.focus_set_trace(dev, &TraceLog::record, &trace);
  const std::int32_t later = api.focus_laser_off(dev);
  api.focus_set_trace(dev, nullptr, nullptr);
  check(later == FOCUS_ERR_NOT_OPEN && trace.written.empty(),
        "%s: a later laser_off -> -5 (got %d), nothing written", label, static_cast<int>(later));
  QueryResult result{};
  const std::int32_t query = api.focus_query_result(dev, &result);
  check(query == FOCUS_ERR_NOT_OPEN, "%s: a later query_result -> -5 (got %d)", label,
        static_cast<int>(query));
  check(api.focus_line_error(dev) == code, "%s: line_error keeps its code", label);
}

// The line's simulator, started by run_e2e.sh: the program reads "up" on
// stdin once the COM port leads to it.
bool await_line(const char* label) {
  char line[16];
  return check(std::fgets(line, sizeof line, stdin) != nullptr && std::strncmp(line, "up", 2) == 0,
               "%s: the line is up", label);
}

// A line that hangs up under an open connection: run_e2e.sh closes the far
// end of the pseudo-terminal once this prints "opened", then writes a line
// to stdin. Wine's ReadFile then returns at once (or spins through its
// time) with no bytes; only the port's status query fails. A single focus
// with no limit returns (-5) rather than wait for ever.
void scenario_hangup(const Api& api, const char* port, const char*) {
  DeviceConnection* dev = api.focus_init(port);
  if (!check(dev != nullptr, "init(\"%s\") -> a connection", port)) return;
  check(api.focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT) == FOCUS_OK, "set_wait_mode(dev, PROMPT) -> 0");
  std::printf("opened\n");
  std::fflush(stdout);
  char go[16];
  if (!check(std::fgets(go, sizeof go, stdin) != nullptr, "the far end was closed")) {
    api.focus_close(dev);
    return;
  }
  check(api.focus_line_error(dev) == 0, "hung-up line: no call has seen it yet, line_error -> 0");
  const std::int32_t status = api.focus_single_focus_timeout(dev, 0);
  check(status == FOCUS_ERR_NOT_OPEN, "hung-up line: single_focus_timeout(0), no limit -> -5 (got %d)",
        static_cast<int>(status));
  check_gone_afterwards(api, dev, "hung-up line");
  api.focus_close(dev);
}

// --focus-ms 600000: a single focus acknowledged and never completed, run
// by run_e2e.sh on a simulator of its own, which it ends (its
// pseudo-terminal closes) once the simulator has acknowledged the request.
// The waiting call, with no limit, ends with -5 in each wait mode; the
// same COM name, led to a new simulator, opens and works again.
void scenario_vanish(const Api& api, const char* port, const char*) {
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    const char* mode_name = mode == FOCUS_WAIT_PROMPT ? "prompt" : "paced";
    if (!await_line(mode_name)) return;
    DeviceConnection* dev = api.focus_init(port);
    if (!check(dev != nullptr, "%s: init(\"%s\") -> a connection", mode_name, port)) return;
    api.focus_set_wait_mode(dev, mode);
    check(api.focus_laser_off(dev) == FOCUS_OK && api.focus_line_error(dev) == 0,
          "%s: the line works, line_error -> 0", mode_name);
    std::printf("waiting %s\n", mode_name);
    std::fflush(stdout);
    const std::int32_t status = api.focus_single_focus_timeout(dev, 0);
    check(status == FOCUS_ERR_NOT_OPEN,
          "%s: the waiting single_focus_timeout(0) -> -5 as its line goes (got %d)", mode_name,
          static_cast<int>(status));
    check_gone_afterwards(api, dev, mode_name);
    api.focus_close(dev);
    std::printf("ended %s\n", mode_name);
    std::fflush(stdout);
  }
  if (!await_line("again")) return;
  DeviceConnection* dev = api.focus_init(port);
  check(dev != nullptr && api.focus_laser_off(dev) == FOCUS_OK && api.focus_line_error(dev) == 0,
        "the line back: init(\"%s\") again, laser_off -> 0", port);
  if (dev != nullptr) api.focus_close(dev);
}

struct Scenario {
  const char* name;
  const char* simulator_options;
  void (*run)(const Api&, const char* port, const char* alias);
};

const Scenario kScenarios[] = {
    {"basic", "", scenario_basic},
    {"faulty", "--noise 0.3 --split", scenario_faulty},
    {"faults", "--refuse 0xA6 --silent 0xA7 --fail-code 7", scenario_faults},
    {"refused-focus", "--refuse 0xA1", scenario_refused_focus},
    {"silent-focus", "--silent 0xA1", scenario_silent_focus},
    {"prompt", "--silent 0xA7", scenario_wait_mode_and_reply_match},
    {"cancel", "--focus-ms 600000", scenario_cancel},
    // Served by the native focus-sim --listen, not on a COM port.
    {"network", "--listen 0", scenario_network},
};

// Run by run_e2e.sh on lines of their own, which they see go.
const Scenario kHangup{"hangup", "", scenario_hangup};
const Scenario kVanish{"vanish", "--focus-ms 600000", scenario_vanish};

int usage() {
  std::fprintf(stderr, "usage: focus_e2e SCENARIO PORT [ALIAS] | --list\nscenarios (simulator options):\n");
  for (const Scenario& scenario : kScenarios) {
    std::fprintf(stderr, "  %-14s %s\n", scenario.name, scenario.simulator_options);
  }
  std::fprintf(stderr, "  %-14s (no simulator: a line that hangs up, see run_e2e.sh)\n", kHangup.name);
  std::fprintf(stderr, "  %-14s %s (lines that go under a call, see run_e2e.sh)\n", kVanish.name,
               kVanish.simulator_options);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    // For the driver script: one "name|simulator options" line each.
    for (const Scenario& scenario : kScenarios)
      std::printf("%s|%s\n", scenario.name, scenario.simulator_options);
    return 0;
  }
  if (argc < 3 || argc > 4) return usage();
  const Scenario* scenario = nullptr;
  for (const Scenario& candidate : kScenarios) {
    if (std::strcmp(candidate.name, argv[1]) == 0) scenario = &candidate;
  }
  if (std::strcmp(argv[1], kHangup.name) == 0) scenario = &kHangup;
  if (std::strcmp(argv[1], kVanish.name) == 0) scenario = &kVanish;
  if (scenario == nullptr) return usage();

  HMODULE dll = LoadLibraryA("focus.dll");
  if (!check(dll != nullptr, "LoadLibraryA(\"focus.dll\") (error %lu)",
             static_cast<unsigned long>(GetLastError()))) {
    std::printf("e2e: %d passed, %d failed\n", g_passed, g_failed);
    return 1;
  }
  Api api;
  int found = 0;
#define FOCUS_RESOLVE(name)                                                                                  \
  api.name = reinterpret_cast<decltype(api.name)>(reinterpret_cast<void (*)()>(GetProcAddress(dll, #name))); \
  if (api.name != nullptr)                                                                                   \
    ++found;                                                                                                 \
  else                                                                                                       \
    check(false, "GetProcAddress(\"%s\")", #name);
  FOCUS_EXPORT_LIST(FOCUS_RESOLVE)
#undef FOCUS_RESOLVE
  constexpr int kExports = 0
#define FOCUS_COUNT(name) +1
      FOCUS_EXPORT_LIST(FOCUS_COUNT)
#undef FOCUS_COUNT
      ;
  if (check(found == kExports, "GetProcAddress found %d of the %d exports", found, kExports)) {
    std::printf("scenario %s (simulator: %s)\n", scenario->name,
                scenario->simulator_options[0] != '\0' ? scenario->simulator_options : "defaults");
    scenario->run(api, argv[2], argc == 4 ? argv[3] : nullptr);
  }
  FreeLibrary(dll);
  std::printf("e2e: %d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
