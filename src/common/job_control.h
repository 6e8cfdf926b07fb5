#pragma once

// What a long job shares with whoever started it: a stop request that the job checks at bounded
// intervals, and the stage it has reached with how far along that stage is. The job never gets
// killed from outside; it notices the request at its next check and unwinds, releasing what it
// holds (an output that was never named disappears with its descriptor).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace pictaro {

// The message of a job that ended because it was asked to stop.
inline constexpr std::string_view STOPPED_MESSAGE = "Stopped.";

enum class JobStage {
  queued,
  decoding,
  clustering,
  fitting,
  encoding,
  writing,
  verifying,
  previewing,
  done,
};

// "queued", "decoding", …, "done": the names the page and the command-line tool show.
std::string_view stage_name(JobStage stage);

struct JobProgress {
  JobStage stage = JobStage::queued;
  std::optional<int> percent;  // 0 to 100; none when the stage has no measurable progress
};

class JobControl {
 public:
  JobControl() = default;
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  // Safe from any thread, signal handlers included (it only stores to a lock-free atomic).
  void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
  bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

  // Moves to a stage, its progress unknown until the first report.
  void enter(JobStage stage);
  // How far the current stage is, from done units out of total (clamped to 0..100). Cheap
  // enough to call per row or per shape: the observer hears only of whole-percent changes.
  void report(std::uint64_t done, std::uint64_t total);

  JobProgress progress() const;

  // Called on the job's thread whenever the stage or its whole percentage changes. Set before
  // the job starts.
  void observe(std::function<void(const JobProgress&)> observer) { observer_ = std::move(observer); }

 private:
  void notify();

  std::atomic<bool> cancelled_{false};
  // Stage and percent packed into one word so a reader never sees one without the other:
  // stage in the high byte, percent + 1 in the low one (0 for none).
  std::atomic<unsigned> state_{0};
  std::function<void(const JobProgress&)> observer_;
};

// Null-tolerant helpers for code that may run without a control.
inline bool is_cancelled(const JobControl* control) {
  return control != nullptr && control->cancelled();
}
inline void enter_stage(JobControl* control, JobStage stage) {
  if (control != nullptr) control->enter(stage);
}
inline void report_progress(JobControl* control, std::uint64_t done, std::uint64_t total) {
  if (control != nullptr) control->report(done, total);
}

}  // namespace pictaro
