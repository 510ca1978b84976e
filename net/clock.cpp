/*
 * Joins seconds and nanoseconds: 2 s and 5999999 ns give 2005.
 */
#include "net/clock.h"

#include <ctime>

long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

