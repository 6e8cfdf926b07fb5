#pragma once

// A fixed set of threads that run queued tasks in order of arrival. Whoever needs one owns it
// (the desktop shell, the command-line tool, a test); there is no process-wide pool.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace pictaro::shell {

class JobPool {
 public:
  explicit JobPool(unsigned threads);
  // Runs every task already queued, then joins the threads.
  ~JobPool();

  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // Queues a task and returns at once. A task that throws does not take its thread down.
  void submit(std::function<void()> task);

  unsigned thread_count() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The message of a job that ended by an exception instead of returning.
std::string abnormal_end_message(std::exception_ptr error);

// Runs a job and turns any escape from it into a message, so that every job yields either its
// value or a message.
template <class Job>
auto run_guarded(Job&& job) -> decltype(job()) {
  try {
    return job();
  } catch (...) {
    return fail(abnormal_end_message(std::current_exception()));
  }
}

}  // namespace pictaro::shell
