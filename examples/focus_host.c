/* A complete host program for the focus device, in C.
 *
 *   focus_host PORT        e.g. focus_host /dev/ttyUSB0, focus_host COM3
 *
 * Opens the port, focuses once and prints the focus value, measures the
 * range once, reads the system information, and closes. Every failure is
 * reported with what the library knows: the status name, the device's error
 * code and the connection's message; when the port cannot be opened, the
 * operating system's reason. Exit status 0 when every call succeeded.
 *
 * The values are the device's raw units: the library passes them on and
 * gives them no meaning.
 *
 * Build against an installed library:
 *   cc focus_host.c $(pkg-config --cflags --libs focus) -o focus_host
 */
#include <stdio.h>

#include "focus.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <string.h>
#endif

/* Why focus_init() returned NULL, in the operating system's words. On
 * Windows the reason is in GetLastError(), not errno; read it first, before
 * any other call can change it. */
static void print_open_failure(const char* port) {
#ifdef _WIN32
  const DWORD code = GetLastError();
  char reason[256] = "";
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, 0, reason,
                     (DWORD)sizeof reason, NULL) == 0) {
    snprintf(reason, sizeof reason, "error %lu", (unsigned long)code);
  }
  fprintf(stderr, "cannot open %s: %s (GetLastError %lu)\n", port, reason, (unsigned long)code);
#else
  const int code = errno;
  fprintf(stderr, "cannot open %s: %s (errno %d)\n", port, strerror(code), code);
#endif
}

/* Reports a failed call: its status, the device's error code when it gave
 * one, and the connection's message (UTF-8; it may belong to an earlier
 * call, which is why the status and the record come first). Returns 1 for
 * a failure, 0 otherwise, to count them. */
static int failed(DeviceConnection* dev, const char* call, int32_t status) {
  FocusFailure failure;
  if (status == FOCUS_OK) return 0;
  fprintf(stderr, "%s: %s (%d)", call, focus_status_name(status), (int)status);
  if (focus_last_failure(dev, &failure) == FOCUS_OK && failure.device_code >= 0) {
    fprintf(stderr, ", device error code %d", (int)failure.device_code);
  }
  fprintf(stderr, "; message: \"%s\"\n", focus_get_error(dev));
  return 1;
}

int main(int argc, char** argv) {
  DeviceConnection* dev;
  QueryResult focus;
  QueryResult range;
  SysInfo info;
  int32_t status;
  int failures = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: %s PORT   (e.g. /dev/ttyUSB0 or COM3)\n", argv[0]);
    return 2;
  }
  printf("focus library %s\n", FOCUS_VERSION_STRING);

  dev = focus_init(argv[1]);
  if (dev == NULL) {
    print_open_failure(argv[1]);
    return 1;
  }

  /* Focus once, waiting up to 5 s for the completion, and take its value. */
  status = focus_single_focus_result(dev, 5000, &focus);
  if (failed(dev, "focus_single_focus_result", status)) {
    ++failures;
  } else {
    printf("focus value %u\n", (unsigned)focus.value);
  }

  /* Measure the range once: the command is acknowledged, and the result is
   * collected with focus_query_result(). */
  status = focus_single_range(dev);
  if (failed(dev, "focus_single_range", status)) {
    ++failures;
  } else if (failed(dev, "focus_query_result", status = focus_query_result(dev, &range))) {
    ++failures;
  } else {
    printf("range value %u (kind %u, status %u)\n", (unsigned)range.value, (unsigned)range.kind,
           (unsigned)range.status);
  }

  /* The system information: eleven fields that the library copies as the
   * device sends them. */
  status = focus_read_sys_info(dev, &info);
  if (failed(dev, "focus_read_sys_info", status)) {
    ++failures;
  } else {
    printf(
        "system information: info1=%u info2=%u info3=%u info4=%u info5=%u info6=%u info7=%u info8=%u "
        "info9=%u info10=%u info11=%u\n",
        (unsigned)info.info1, (unsigned)info.info2, (unsigned)info.info3, (unsigned)info.info4,
        (unsigned)info.info5, (unsigned)info.info6, (unsigned)info.info7, (unsigned)info.info8,
        (unsigned)info.info9, (unsigned)info.info10, (unsigned)info.info11);
  }

  focus_close(dev);
  return failures == 0 ? 0 : 1;
}
