#include "common/stoppable_work.h"

#include <cstddef>

namespace pictaro {
namespace {

struct RunningWork {
  std::mutex lock;
  std::condition_variable none_left;
  std::size_t count = 0;
};

// Never destroyed: an abandoned work may end after the program has begun to exit, and must
// still find the count alive.
RunningWork& running_work() {
  static auto* const running = new RunningWork;
  return *running;
}

}  // namespace

bool wait_for_stoppable_work(std::chrono::milliseconds limit) {
  RunningWork& running = running_work();
  std::unique_lock hold(running.lock);
  return running.none_left.wait_for(hold, limit, [&] { return running.count == 0; });
}

namespace detail {

void stoppable_work_begun() {
  RunningWork& running = running_work();
  const std::lock_guard hold(running.lock);
  ++running.count;
}

void stoppable_work_ended() {
  RunningWork& running = running_work();
  const std::lock_guard hold(running.lock);
  if (--running.count == 0) running.none_left.notify_all();
}

}  // namespace detail
}  // namespace pictaro
