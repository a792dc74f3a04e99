/* A host that loads libfocus.so with dlopen(), opens a network name whose
 * lookup never answers, and unloads the library once the open gave up. The
 * lookup is then released: its thread returns into the library's code,
 * which must still be there. Run with hanging_lookup preloaded.
 *
 *   unload_host LIBFOCUS */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef void* (*init_fn)(const char*);

static int threads(void) {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == NULL) return -1;
  for (struct dirent* entry = readdir(tasks); entry != NULL; entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

static int fail(const char* why) {
  fprintf(stderr, "unload_host: %s\n", why);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: unload_host LIBFOCUS");
  int release[2];
  if (pipe(release) != 0) return fail("pipe");
  char fd[16];
  snprintf(fd, sizeof fd, "%d", release[0]);
  setenv("FOCUS_TEST_RELEASE_FD", fd, 1);

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) return fail(dlerror());
  init_fn init = NULL;
  *(void**)(&init) = dlsym(library, "focus_init"); /* as POSIX spells it for a function */
  if (init == NULL) return fail("no focus_init");
  if (init("tcp://hang.invalid:4001") != NULL) return fail("a name that never resolves was opened");
  if (threads() != 2) return fail("the abandoned lookup's thread is not waiting");
  if (dlclose(library) != 0) return fail(dlerror());

  /* The lookup returns: its thread runs the library's code to its end. */
  if (write(release[1], "x", 1) != 1) return fail("write");
  const struct timespec tick = {0, 10 * 1000 * 1000};
  for (int i = 0; i < 1000 && threads() > 1; ++i) nanosleep(&tick, NULL);
  if (threads() != 1) return fail("the lookup's thread did not end");
  puts("unload_host: the library was unloaded during an abandoned lookup, and its thread ended cleanly");
  return 0;
}
