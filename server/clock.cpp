/*
 * Reads a POSIX clock as whole milliseconds, dropping the remainder: 2 s and 1999999 ns give 2001.
 */
#include "clock.h"

#include <ctime> // Required for: clock_gettime()

static long long Ms(clockid_t which) {
    timespec t;
    clock_gettime(which, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

long long MonoMs() { return Ms(CLOCK_MONOTONIC); }

long long WallMs() { return Ms(CLOCK_REALTIME); }
