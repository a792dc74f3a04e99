/* Runs a program and, on request, closes its console the way Windows
 * does: the console starts a thread in the program's process at kernel32's
 * CtrlRoutine with CTRL_CLOSE_EVENT. Under Wine there is no console window
 * to close, and GenerateConsoleCtrlEvent takes Ctrl-C and Ctrl-Break only,
 * so this is how a test delivers the event.
 *
 *   console_close.exe PROGRAM [ARGS...]
 *
 * Starts the program (same console, same standard handles), then reads its
 * own standard input: at the first line (or its end) it delivers
 * CTRL_CLOSE_EVENT to the program and says so on stderr. Its exit status is
 * the program's; 100 + n when it could not do its part. */
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: console_close PROGRAM [ARGS...]\n");
    return 101;
  }
  /* The arguments as given, each quoted (none of the tests' holds a quote). */
  static wchar_t line[32768];
  size_t used = 0;
  for (int i = 1; i < argc; ++i) {
    const size_t length = wcslen(argv[i]);
    if (used + length + 4 >= sizeof line / sizeof line[0]) return 102;
    used += (size_t)swprintf(line + used, sizeof line / sizeof line[0] - used, L"%ls\"%ls\"",
                             i > 1 ? L" " : L"", argv[i]);
  }
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child;
  if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) {
    fwprintf(stderr, L"console_close: cannot start %ls (error %lu)\n", argv[1], GetLastError());
    return 103;
  }
  char request[64];
  DWORD got = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), request, sizeof request, &got, NULL);

  FARPROC routine = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
  HANDLE thread = routine == NULL
                      ? NULL
                      : CreateRemoteThread(child.hProcess, NULL, 0, (LPTHREAD_START_ROUTINE)(void*)routine,
                                           (LPVOID)(ULONG_PTR)CTRL_CLOSE_EVENT, 0, NULL);
  if (thread == NULL) {
    fwprintf(stderr, L"console_close: cannot deliver CTRL_CLOSE_EVENT (error %lu)\n", GetLastError());
    TerminateProcess(child.hProcess, 1);
    return 104;
  }
  fwprintf(stderr, L"console_close: CTRL_CLOSE_EVENT delivered\n");
  CloseHandle(thread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  return (int)status;
}
