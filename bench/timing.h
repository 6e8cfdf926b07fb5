#pragma once

// The clocks every in-process benchmark reads: wall time, and the processor time of the whole
// process, which on a shared machine is steadier than wall time; figures are medians of runs.
// The whole process and not the calling thread: a decoder may run its library call on a thread
// of its own (so that a stop need not wait for it) while the caller only waits.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace pictaro::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Started when made; stop() adds the wall and processor milliseconds since then to two lists.
struct Stopwatch {
  Clock::time_point wall = Clock::now();
  double cpu = cpu_ms();
  void stop(std::vector<double>& walls, std::vector<double>& cpus) const {
    walls.push_back(ms_since(wall));
    cpus.push_back(cpu_ms() - cpu);
  }
};

}  // namespace pictaro::bench
