/*
 * Runs queued tasks in arrival order on a fixed set of worker threads that share one mutex-guarded
 * queue and condition variable. It also limits how much memory running jobs may claim through a
 * budget gate, whose passes return their bytes on destruction. Small helpers report processor
 * count, physical memory and the message of a job that threw.
 */
#include "commands/job_pool.h"

#include <unistd.h>

#include <stdexcept>

namespace pictaro::commands {

JobPool::JobPool(unsigned threads) {
  // A request for zero threads still gets one, so submitted tasks always run.
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
  {
    std::lock_guard lock(mutex_);
    // Workers return only once the queue is empty, so tasks queued before destruction still run
    // before the joins finish.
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

MemoryGate::Pass MemoryGate::enter(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  // A job enters if nothing runs or it fits the remaining budget. With a budget of 100, 60 in use
  // and 50 requested, 50 > 40, so it waits. An oversized job admitted alone can push in_use_ above
  // budget_. The in_use_ <= budget_ test then keeps every later job waiting and stops the
  // subtraction from wrapping around.
  room_.wait(lock,
             [&] { return running_ == 0 || (in_use_ <= budget_ && bytes <= budget_ - in_use_); });
  in_use_ += bytes;
  ++running_;
  return Pass(*this, bytes);
}

void MemoryGate::release(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_use_ -= bytes;
    --running_;
  }
  room_.notify_all();
}

unsigned processor_count() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

std::uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it cannot tell, which gives 0 here.
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::string abnormal_end_message(const std::exception_ptr& error) {
  try {
    // A null pointer, or an exception not derived from std::exception, yields the generic message.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("The background job failed: ") + e.what();
  } catch (...) {
  }
  return "The background job failed unexpectedly.";
}

}  // namespace pictaro::commands
