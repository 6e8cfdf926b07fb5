#pragma once

// The jobs a front end has named, so that a later call can stop one or ask how far it is. Only
// conversions with a job id are listed; a finished job is remembered for a short while so that a
// poll arriving just after its end reads "done" rather than "unknown".

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/job_control.h"

namespace pictaro::commands {

class JobRegistry {
 public:
  // How many finished jobs are remembered.
  static constexpr std::size_t FINISHED_KEPT = 64;

  // Lists a job as queued and returns its control. A job id already in use by a job still
  // running gets a new control: the newer call owns the id.
  std::shared_ptr<JobControl> add(const std::string& job_id);
  // The job has replied; its control leaves the list of running jobs.
  void finish(const std::string& job_id, const std::shared_ptr<JobControl>& control);

  // True when a job of that id was queued or running (it will end with "Stopped.").
  bool cancel(const std::string& job_id);
  // None when no job of that id is running or was recently finished.
  std::optional<JobProgress> progress(const std::string& job_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<JobControl>> running_;
  std::deque<std::string> finished_;  // oldest first
};

}  // namespace pictaro::commands
