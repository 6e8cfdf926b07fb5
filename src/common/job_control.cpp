/*
 * Holds a job's stage and percent in a single atomic word, which pack and unpack convert to and
 * from JobProgress. enter and report write that word and call the observer only when it actually
 * changes, so each stage switch and each whole-percent step is heard once.
 */
#include "common/job_control.h"

#include <algorithm>
#include <cstdint>

namespace pictaro {
namespace {

// Fitting, the fourth enumerator (3), at 42 percent packs as 3 << 8 | 43 = 811. With no percent
// the low byte is 0, and 100 percent is stored as 101.
constexpr unsigned pack(JobStage stage, std::optional<int> percent) {
  return (static_cast<unsigned>(stage) << 8) |
         static_cast<unsigned>(percent ? *percent + 1 : 0);
}

JobProgress unpack(unsigned state) {
  JobProgress progress;
  progress.stage = static_cast<JobStage>(state >> 8);
  const unsigned percent = state & 0xFFu;
  if (percent != 0) progress.percent = static_cast<int>(percent) - 1;
  return progress;
}

}  // namespace

std::string_view stage_name(JobStage stage) {
  switch (stage) {
    case JobStage::queued:
      return "queued";
    case JobStage::decoding:
      return "decoding";
    case JobStage::clustering:
      return "clustering";
    case JobStage::fitting:
      return "fitting";
    case JobStage::encoding:
      return "encoding";
    case JobStage::writing:
      return "writing";
    case JobStage::verifying:
      return "verifying";
    case JobStage::previewing:
      return "previewing";
    case JobStage::done:
      return "done";
  }
  // Reached only for a value that is none of the enumerators.
  return "unknown";
}

void JobControl::enter(JobStage stage) {
  const unsigned next = pack(stage, std::nullopt);
  // Entering the stage already current with no percent does not notify. Entering it again after
  // reports does notify, because the percent goes back to none.
  if (state_.exchange(next, std::memory_order_relaxed) != next) notify();
}

void JobControl::report(std::uint64_t done, std::uint64_t total) {
  const unsigned current = state_.load(std::memory_order_relaxed);
  // A total of 0 gives 0, and done is clamped to total. For example, 3 of 8 gives 37 through
  // integer division.
  const int percent =
      total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
  const unsigned next = pack(unpack(current).stage, percent);
  if (next == current) return;
  state_.store(next, std::memory_order_relaxed);
  notify();
}

JobProgress JobControl::progress() const { return unpack(state_.load(std::memory_order_relaxed)); }

void JobControl::notify() {
  // The observer is passed the state as read back from the word, not the values the caller passed
  // in.
  if (observer_) observer_(progress());
}

}  // namespace pictaro
