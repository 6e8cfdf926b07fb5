#include "shell/commands/job_pool.h"

#include <stdexcept>

namespace pictaro::shell {

JobPool::JobPool(unsigned threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void JobPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void JobPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Tasks report their own failures; one that still throws must not end the thread, or the
    // pool would shrink with every fault until nothing runs.
    try {
      task();
    } catch (...) {
    }
  }
}

std::string abnormal_end_message(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("The background job failed: ") + e.what();
  } catch (...) {
  }
  return "The background job failed unexpectedly.";
}

}  // namespace pictaro::shell
