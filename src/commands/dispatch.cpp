#include "commands/dispatch.h"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "commands/arguments.h"
#include "commands/records.h"
#include "convert/convert_file.h"
#include "convert/result_preview.h"
#include "intake/inspect.h"

namespace pictaro::commands {
namespace {

// Two threads are enough to decode arguments; they never block on a job.
constexpr unsigned RUNTIME_THREADS = 2;

unsigned default_blocking_threads() {
  // Every job may hold a large decoded picture, so the count follows the cores, not the calls.
  return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

// Calls the front end's handler; a handler that throws must not stop other replies.
void deliver(const ReplyHandler& reply, Reply message) {
  try {
    reply(std::move(message));
  } catch (...) {
  }
}

// Runs a job and writes its record; an exception escaping the job (or the writing) still
// becomes a failure reply.
template <class Job>
Reply run_job(Job&& job) {
  try {
    auto record = job();
    if (!record) {
      const FailureKind kind =
          record.error() == STOPPED_MESSAGE ? FailureKind::cancelled : FailureKind::job_failed;
      return Reply{ReplyKind::failure, std::move(record).error(), kind};
    }
    return Reply{ReplyKind::success, to_json_text(*record)};
  } catch (...) {
    return Reply{ReplyKind::failure, abnormal_end_message(std::current_exception()),
                 FailureKind::job_ended_abnormally};
  }
}

// The reply to arguments that did not decode.
Reply invalid_arguments(std::string message) {
  return Reply{ReplyKind::failure, std::move(message), FailureKind::invalid_arguments};
}

// Runs `job` on `pool` and replies with its record, or with why it failed.
template <class Job>
void reply_when_done(JobPool& pool, ReplyHandler reply, Job job) {
  pool.submit([reply = std::move(reply), job = std::move(job)] { deliver(reply, run_job(job)); });
}

}  // namespace

std::string unknown_command_message(std::string_view command) {
  return "unknown command `" + std::string(command) + "`";
}

CommandDispatcher::CommandDispatcher(unsigned blocking_threads)
    : blocking_(blocking_threads == 0 ? default_blocking_threads() : blocking_threads),
      runtime_(RUNTIME_THREADS) {}

void CommandDispatcher::dispatch(std::string command, nlohmann::json args, ReplyHandler reply) {
  runtime_.submit([this, command = std::move(command), args = std::move(args),
                   reply = std::move(reply)]() mutable {
    try {
      decode_and_start(command, args, reply);
    } catch (...) {
      deliver(reply, Reply{ReplyKind::failure, abnormal_end_message(std::current_exception()),
                           FailureKind::job_ended_abnormally});
    }
  });
}

void CommandDispatcher::decode_and_start(const std::string& command, const nlohmann::json& args,
                                         ReplyHandler reply) {
  if (command == INSPECT_IMAGE) {
    auto decoded = decode_inspect_args(args);
    if (!decoded) return deliver(reply, invalid_arguments(decoded.error()));
    return reply_when_done(blocking_, std::move(reply),
                           [decoded = std::move(*decoded)]() -> Result<nlohmann::ordered_json> {
                             auto info = intake::inspect_file(decoded.path);
                             if (!info) return fail(std::move(info.error().message));
                             return image_info_record(*info);
                           });
  }
  if (command == CONVERT_IMAGE) {
    auto decoded = decode_convert_args(args);
    if (!decoded) return deliver(reply, invalid_arguments(decoded.error()));
    return start_conversion(std::move(*decoded), std::move(reply));
  }
  // Answered at once on this thread: a stop or a poll must never wait behind the jobs it is
  // about.
  if (command == CANCEL_JOB || command == JOB_PROGRESS) {
    auto decoded = decode_job_args(args, command);
    if (!decoded) return deliver(reply, invalid_arguments(decoded.error()));
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    if (command == CANCEL_JOB) {
      record["cancelled"] = jobs_.cancel(decoded->job_id);
    } else {
      record = progress_record(jobs_.progress(decoded->job_id));
    }
    return deliver(reply, Reply{ReplyKind::success, to_json_text(record)});
  }
  if (command == RENDER_PREVIEW) {
    auto decoded = decode_render_preview_args(args);
    if (!decoded) return deliver(reply, invalid_arguments(decoded.error()));
    return reply_when_done(
        blocking_, std::move(reply),
        [this, decoded = std::move(*decoded)]() -> Result<nlohmann::ordered_json> {
          const intake::PixelRegion region =
              decoded.region ? intake::PixelRegion{decoded.region->x, decoded.region->y,
                                                   decoded.region->width, decoded.region->height}
                             : intake::PixelRegion{};
          auto preview = convert::render_file_preview(
              decoded.path, decoded.max_side, decoded.region ? &region : nullptr, &previews_);
          if (!preview) return fail(std::move(preview).error());
          return preview_record(*preview);
        });
  }
  if (command == LIST_FOLDER) {
    auto decoded = decode_list_folder_args(args);
    if (!decoded) return deliver(reply, invalid_arguments(decoded.error()));
    return reply_when_done(blocking_, std::move(reply),
                           [decoded = std::move(*decoded)]() -> Result<nlohmann::ordered_json> {
                             auto listing = intake::list_folder(decoded.path, decoded.recursive);
                             if (!listing) return fail(std::move(listing).error());
                             return folder_listing_record(*listing);
                           });
  }
  deliver(reply, Reply{ReplyKind::unknown_command, unknown_command_message(command),
                       FailureKind::unknown_command});
}

void CommandDispatcher::start_conversion(ConvertArgs args, ReplyHandler reply) {
  // Listed before it is queued, so a stop sent while it waits for a thread already finds it.
  std::shared_ptr<JobControl> control;
  if (!args.job_id.empty()) control = jobs_.add(args.job_id);
  blocking_.submit([this, args = std::move(args), control, reply = std::move(reply)] {
    Reply answer = run_job([&]() -> Result<nlohmann::ordered_json> {
      auto result = convert::convert_file(args.input_path, args.output_dir, args.options,
                                          convert::Preview::make, control.get(), args.relative_dir);
      if (!result) return fail(std::move(result).error());
      return convert_result_record(*result);
    });
    // Off the list before the reply goes: a poll after the reply reads "done".
    if (control) jobs_.finish(args.job_id, control);
    deliver(reply, std::move(answer));
  });
}

Reply call_command(CommandDispatcher& dispatcher, std::string command, nlohmann::json args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  dispatcher.dispatch(std::move(command), std::move(args),
                      [promise](Reply reply) { promise->set_value(std::move(reply)); });
  return answer.get();
}

}  // namespace pictaro::commands
