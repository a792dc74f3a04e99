/* getaddrinfo() for the unload test, preloaded into its host: the name
 * "hang.invalid" is held until a byte arrives on the descriptor that
 * FOCUS_TEST_RELEASE_FD names, and is then unknown; every other name goes
 * to the system. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*getaddrinfo_fn)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

/* Visible: the project builds with hidden symbols by default. */
__attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                       const struct addrinfo* hints, struct addrinfo** res) {
  if (node != NULL && strcmp(node, "hang.invalid") == 0) {
    const char* fd = getenv("FOCUS_TEST_RELEASE_FD");
    char byte = 0;
    if (fd != NULL && read(atoi(fd), &byte, 1) < 0) return EAI_SYSTEM;
    return EAI_NONAME;
  }
  getaddrinfo_fn next = NULL;
  *(void**)(&next) = dlsym(RTLD_NEXT, "getaddrinfo"); /* as POSIX spells it for a function */
  return next != NULL ? next(node, service, hints, res) : EAI_FAIL;
}
