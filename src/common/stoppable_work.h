#pragma once

// Work that a stop must not wait for: a library call that runs for seconds without a way to
// interrupt it (libdeflate inflates a whole picture in one call; libwebp's lossless encoder
// looks at its progress hook only between passes, which are seconds apart on 60 MP). The work
// runs on a thread of its own while the job's thread waits for it and watches the job's stop
// request; once the job is cancelled the job ends at once, and the work is left to wind down by
// itself and drop what it holds.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/job_control.h"
#include "common/result.h"

namespace pictaro {

// How often a job waiting for such work looks at its stop request.
inline constexpr std::chrono::milliseconds STOP_POLL_INTERVAL{20};

// Waits up to `limit` for every work begun by run_stoppable to end, abandoned ones included;
// true once none is left. A program must not end normally while one still runs: the static
// destructors would tear down library state the work may still be using.
bool wait_for_stoppable_work(std::chrono::milliseconds limit);

namespace detail {
// The count wait_for_stoppable_work watches: one more before a work's thread is made, one less
// when the work has let go of everything it held.
void stoppable_work_begun();
void stoppable_work_ended();

class EndsStoppableWork {
 public:
  EndsStoppableWork() = default;
  ~EndsStoppableWork() { stoppable_work_ended(); }
  EndsStoppableWork(const EndsStoppableWork&) = delete;
  EndsStoppableWork& operator=(const EndsStoppableWork&) = delete;
};
}  // namespace detail

// Runs work(stop) and returns its result, or "Stopped." within STOP_POLL_INTERVAL of the control
// being cancelled. `stop` is a control of the work's own, cancelled when the job lets go of the
// work, so that a step that checks it gives up early; the percentages the work reports to it are
// passed on to the job's control while the job waits. After the job has let go the work must
// touch nothing of the caller's, so it owns what it uses (captured by value) and borrows nothing
// but what it is handed back under a lock of its own. Without a control the work runs here.
template <typename T, typename Work>
Result<T> run_stoppable(Work work, JobControl* control) {
  if (control == nullptr) {
    JobControl never_stopped;
    return work(never_stopped);
  }
  struct Shared {
    explicit Shared(Work given) : work(std::move(given)) {}
    std::optional<Work> work;  // dropped as soon as it has run, with everything it owns
    JobControl stop;
    std::mutex lock;
    std::condition_variable finished;
    std::optional<Result<T>> result;
  };
  auto shared = std::make_shared<Shared>(std::move(work));
  auto run = [shared]() mutable {
    // Counted as ended only after its last hold on the shared state has gone (destroyed in the
    // reverse order of these two).
    const detail::EndsStoppableWork ends;
    const std::shared_ptr<Shared> held = std::move(shared);
    Result<T> result = (*held->work)(held->stop);
    held->work.reset();
    const std::lock_guard hold(held->lock);
    held->result.emplace(std::move(result));
    held->finished.notify_all();
  };
  detail::stoppable_work_begun();
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to be had: the work runs here, stopping only where it checks itself
  }
  std::unique_lock hold(shared->lock);
  while (!shared->finished.wait_for(hold, STOP_POLL_INTERVAL,
                                    [&] { return shared->result.has_value(); })) {
    if (control->cancelled()) {
      shared->stop.cancel();
      return fail(std::string(STOPPED_MESSAGE));
    }
    if (const std::optional<int> percent = shared->stop.progress().percent)
      control->report(static_cast<std::uint64_t>(*percent), 100);
  }
  return std::move(*shared->result);
}

}  // namespace pictaro
