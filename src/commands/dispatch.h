#pragma once

// The one entry point through which every front end (the window's page bridge, the command-line
// tool, the test bridge server) runs the commands: inspect_image, convert_image, cancel_job,
// job_progress, render_preview and list_folder.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "commands/job_pool.h"
#include "commands/job_registry.h"
#include "convert/result_preview.h"

namespace pictaro::commands {

enum class ReplyKind {
  success,          // body: the result record as compact JSON text
  failure,          // body: the message for the user
  unknown_command,  // body: why the call was refused; the bridge refuses such names
};

// Why a call failed, beside the text the user reads: tests and front ends compare the kind where
// the wording is not what matters to them.
enum class FailureKind {
  none,                  // the call succeeded
  invalid_arguments,     // "invalid args `KEY` for command `COMMAND`: REASON"; no job ran
  unknown_command,       // "unknown command `NAME`"; no job ran
  job_failed,            // the job's own message: a rule it checks, or a step's error
  job_ended_abnormally,  // the job threw instead of returning (see abnormal_end_message)
  cancelled,             // "Stopped.": the job was stopped by cancel_job and left nothing behind
};

struct Reply {
  ReplyKind kind = ReplyKind::failure;
  std::string body;
  FailureKind failure = FailureKind::none;
};

// "unknown command `NAME`"
std::string unknown_command_message(std::string_view command);

using ReplyHandler = std::function<void(Reply)>;

class CommandDispatcher {
 public:
  // blocking_threads: how many jobs may run at once; 0 picks a default for this machine.
  explicit CommandDispatcher(unsigned blocking_threads = 0);
  // Waits until every call under way has replied.
  ~CommandDispatcher() = default;

  CommandDispatcher(const CommandDispatcher&) = delete;
  CommandDispatcher& operator=(const CommandDispatcher&) = delete;

  // Returns at once. The arguments are decoded on a runtime thread and the job runs on a
  // blocking-work thread; `reply` is called exactly once, on one of those threads, so a
  // front end with a user-interface thread must hand the reply over to it itself.
  void dispatch(std::string command, nlohmann::json args, ReplyHandler reply);

 private:
  void decode_and_start(const std::string& command, const nlohmann::json& args, ReplyHandler reply);
  void start_conversion(ConvertArgs args, ReplyHandler reply);

  // The conversions named by a job id: cancel_job and job_progress look them up here.
  JobRegistry jobs_;
  // The documents render_preview read last, kept parsed for the next zoom step. With the job
  // registry, the only state the dispatcher keeps between calls.
  convert::PreviewDocuments previews_;
  // Declared first so that it is destroyed last: runtime tasks still hand jobs to it while the
  // runtime pool drains.
  JobPool blocking_;
  JobPool runtime_;
};

// Sends one call and waits for its reply; for front ends without an event loop.
Reply call_command(CommandDispatcher& dispatcher, std::string command, nlohmann::json args);

}  // namespace pictaro::commands
