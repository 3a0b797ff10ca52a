// Pins a thread (the calling one unless told) to one core: unpinned, two-thread ring figures
// vary tenfold here. Benchmarks only.
#pragma once
#include <pthread.h>
#include <sched.h>

inline void pin_to_core(int core, pthread_t thread = pthread_self()) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(thread, sizeof set, &set);
}
