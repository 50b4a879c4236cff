// LD_PRELOAD shim for tools/answers_diff.sh: the wall clock reads FROZEN_UNIX_SECONDS, always,
// so two builds of the server (and the fixture element service, whose element sets take the
// moment of the request as their epoch) compute for the same instant and their answers can be
// compared byte for byte. Monotonic clocks, which timers and timeouts use, are left alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static time_t frozen_seconds(void) {
  static time_t seconds = -1;
  if (seconds < 0) {
    const char* text = getenv("FROZEN_UNIX_SECONDS");
    seconds = text != NULL ? (time_t)strtoll(text, NULL, 10) : 0;
  }
  return seconds;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  static int (*real)(clockid_t, struct timespec*) = NULL;
  if (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE) {
    ts->tv_sec = frozen_seconds();
    ts->tv_nsec = 0;
    return 0;
  }
  if (real == NULL) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  return real(id, ts);
}

int gettimeofday(struct timeval* tv, void* tz) {
  (void)tz;
  if (tv != NULL) {
    tv->tv_sec = frozen_seconds();
    tv->tv_usec = 0;
  }
  return 0;
}

time_t time(time_t* out) {
  const time_t now = frozen_seconds();
  if (out != NULL) *out = now;
  return now;
}
