#pragma once

// A fixed set of threads that run queued tasks in order of arrival. Whoever needs one owns it
// (the desktop shell, the command-line tool, a test); there is no process-wide pool.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/result.h"

namespace pictaro::commands {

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

// Keeps the memory that running jobs are expected to hold within a budget: a job waits to start
// until the jobs already running leave room for it. A job larger than the whole budget still
// runs, alone, rather than never.
class MemoryGate {
 public:
  explicit MemoryGate(std::uint64_t budget) : budget_(budget) {}
  MemoryGate(const MemoryGate&) = delete;
  MemoryGate& operator=(const MemoryGate&) = delete;

  // Holds a job's share of the budget until it goes out of scope.
  class Pass {
   public:
    Pass(MemoryGate& gate, std::uint64_t bytes) : gate_(&gate), bytes_(bytes) {}
    Pass(Pass&& other) noexcept
        : gate_(std::exchange(other.gate_, nullptr)), bytes_(other.bytes_) {}
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (gate_ != nullptr) gate_->release(bytes_);
    }

   private:
    MemoryGate* gate_;
    std::uint64_t bytes_;
  };

  // Blocks until the job fits beside the running ones (or nothing else runs).
  [[nodiscard]] Pass enter(std::uint64_t bytes);

 private:
  void release(std::uint64_t bytes);

  const std::uint64_t budget_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::uint64_t in_use_ = 0;
  unsigned running_ = 0;
};

// The machine's processors (at least 1) and its physical memory in bytes (0 when the system
// does not say).
unsigned processor_count();
std::uint64_t physical_memory_bytes();

// The message of a job that ended by an exception instead of returning.
std::string abnormal_end_message(const std::exception_ptr& error);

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

}  // namespace pictaro::commands
