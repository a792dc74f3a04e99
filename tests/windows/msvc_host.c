/* A host as MSVC builds one, compiled by clang-cl and linked by lld-link
 * with their default options against the installed focus.lib. There is no
 * MSVC C runtime here, so the host has none: its own entry point, kernel32
 * for its output, no C library call. It drives the device on the port named
 * last on its command line, against a simulator that refuses laser_on.
 * Prints one line per check and "msvc host: N failed"; exits with N. */
#include "focus.h"

typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) const char* __stdcall GetCommandLineA(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static unsigned failed;

static void say(const char* text) {
  unsigned long size = 0;
  unsigned long written = 0;
  while (text[size] != '\0') ++size;
  WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, 0);
}

static void say_number(long value) {
  char digits[24];
  int at = (int)sizeof digits - 1;
  unsigned long magnitude = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
  digits[at] = '\0';
  do {
    digits[--at] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  say(digits + at);
}

static int same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

static void check(int ok, const char* what, long got) {
  say(ok ? "ok   " : "FAIL ");
  say(what);
  say(" (");
  say_number(got);
  say(")\r\n");
  if (!ok) ++failed;
}

/* The last word of the command line: the port. */
static const char* port_argument(void) {
  const char* line = GetCommandLineA();
  const char* last = line;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p == ' ' && p[1] != ' ' && p[1] != '\0') last = p + 1;
  }
  return last;
}

void __cdecl host_main(void) {
  const char* port = port_argument();
  DeviceConnection* dev = focus_init(port);
  check(dev != 0, "focus_init(port) -> a connection", dev != 0);
  if (dev != 0) {
    QueryResult result;
    SysInfo info;
    int32_t status = focus_laser_off(dev);
    check(status == FOCUS_OK, "laser_off -> FOCUS_OK", status);
    status = focus_single_focus(dev);
    check(status == FOCUS_OK, "single_focus -> FOCUS_OK", status);
    status = focus_single_range(dev);
    check(status == FOCUS_OK, "single_range -> FOCUS_OK", status);
    result.kind = 0;
    status = focus_query_result(dev, &result);
    check(status == FOCUS_OK && result.kind == 3, "query_result -> FOCUS_OK, a range result", status);
    info.info1 = 0xFF;
    status = focus_read_sys_info(dev, &info);
    check(status == FOCUS_OK && info.info1 == 0, "read_sys_info -> FOCUS_OK, the laser off", status);
    status = focus_laser_on(dev, 5);
    check(status == FOCUS_ERR_DEVICE && same_text(focus_status_name(status), "FOCUS_ERR_DEVICE"),
          "refused laser_on -> FOCUS_ERR_DEVICE", status);
    focus_close(dev);
  }
  check(same_text(focus_get_error(0), "null handle"), "get_error(NULL) -> \"null handle\"", 0);
  say("msvc host: ");
  say_number((long)failed);
  say(" failed\r\n");
  ExitProcess(failed);
}
