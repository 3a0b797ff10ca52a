// Pins the calling thread to one core: unpinned, two-thread ring figures vary tenfold here.
#pragma once
#include <pthread.h>
#include <sched.h>

inline void pin_to_core(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}
