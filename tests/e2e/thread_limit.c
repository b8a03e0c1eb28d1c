/* Loaded into the program by LD_PRELOAD: after ORVANDEL_THREAD_LIMIT threads the system gives
   no more (pthread_create fails with EAGAIN), as for an account whose thread limit is low. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static int started = 0;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  static create_fn real = NULL;
  if (real == NULL) {
    void* found = dlsym(RTLD_NEXT, "pthread_create");
    memcpy(&real, &found, sizeof real); /* a symbol's address as the function it is */
  }
  const char* limit = getenv("ORVANDEL_THREAD_LIMIT");
  if (limit != NULL && __atomic_fetch_add(&started, 1, __ATOMIC_SEQ_CST) >= atoi(limit)) {
    return EAGAIN;
  }
  return real(thread, attr, start, arg);
}
