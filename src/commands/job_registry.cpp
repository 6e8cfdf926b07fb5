/*
 * Keeps the controls of running jobs in a map and the ids of recently finished jobs in a bounded
 * queue, all behind one mutex. add registers a control, finish moves its id to the finished queue,
 * cancel forwards to the live control, and progress reads either the live control or reports a
 * finished id as done.
 */
#include "commands/job_registry.h"

#include <algorithm>

namespace pictaro::commands {

std::shared_ptr<JobControl> JobRegistry::add(const std::string& job_id) {
  auto control = std::make_shared<JobControl>();
  std::lock_guard lock(mutex_);
  running_[job_id] = control;
  // A reused id must not also be reported as finished while its new job runs.
  std::erase(finished_, job_id);
  return control;
}

void JobRegistry::finish(const std::string& job_id, const std::shared_ptr<JobControl>& control) {
  std::lock_guard lock(mutex_);
  const auto found = running_.find(job_id);
  // A late finish from an older job whose id a newer add has taken over carries a different
  // control and changes nothing.
  if (found == running_.end() || found->second != control) return;
  running_.erase(found);
  finished_.push_back(job_id);
  // Only the newest FINISHED_KEPT ids are kept, and the oldest one is dropped first.
  if (finished_.size() > FINISHED_KEPT) finished_.pop_front();
}

bool JobRegistry::cancel(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  const auto found = running_.find(job_id);
  if (found == running_.end()) return false;
  found->second->cancel();
  return true;
}

std::optional<JobProgress> JobRegistry::progress(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  if (const auto found = running_.find(job_id); found != running_.end())
    return found->second->progress();
  if (std::ranges::find(finished_, job_id) != finished_.end())
    return JobProgress{JobStage::done, 100};
  return std::nullopt;
}

}  // namespace pictaro::commands
