#include "commands/dispatch.h"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "commands/arguments.h"
#include "commands/records.h"
#include "convert/convert_file.h"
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
    if (!record)
      return Reply{ReplyKind::failure, std::move(record).error(), FailureKind::job_failed};
    return Reply{ReplyKind::success, to_json_text(*record)};
  } catch (...) {
    return Reply{ReplyKind::failure, abnormal_end_message(std::current_exception()),
                 FailureKind::job_ended_abnormally};
  }
}

}  // namespace

std::string unknown_command_message(std::string_view command) {
  return "unknown command `" + std::string(command) + "`";
}

bool is_known_command(std::string_view command) {
  return command == INSPECT_IMAGE || command == CONVERT_IMAGE || command == LIST_FOLDER;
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
    if (!decoded)
      return deliver(reply,
                     Reply{ReplyKind::failure, decoded.error(), FailureKind::invalid_arguments});
    blocking_.submit([decoded = std::move(*decoded), reply = std::move(reply)] {
      deliver(reply, run_job([&]() -> Result<nlohmann::ordered_json> {
                auto info = intake::inspect_file(decoded.path);
                if (!info) return fail(std::move(info).error());
                return image_info_record(*info);
              }));
    });
    return;
  }
  if (command == CONVERT_IMAGE) {
    auto decoded = decode_convert_args(args);
    if (!decoded)
      return deliver(reply,
                     Reply{ReplyKind::failure, decoded.error(), FailureKind::invalid_arguments});
    blocking_.submit([decoded = std::move(*decoded), reply = std::move(reply)] {
      deliver(reply, run_job([&]() -> Result<nlohmann::ordered_json> {
                auto result =
                    convert::convert_file(decoded.input_path, decoded.output_dir, decoded.options,
                                          convert::Preview::make, decoded.relative_dir);
                if (!result) return fail(std::move(result).error());
                return convert_result_record(*result);
              }));
    });
    return;
  }
  if (command == LIST_FOLDER) {
    auto decoded = decode_list_folder_args(args);
    if (!decoded)
      return deliver(reply,
                     Reply{ReplyKind::failure, decoded.error(), FailureKind::invalid_arguments});
    blocking_.submit([decoded = std::move(*decoded), reply = std::move(reply)] {
      deliver(reply, run_job([&]() -> Result<nlohmann::ordered_json> {
                auto listing = intake::list_folder(decoded.path, decoded.recursive);
                if (!listing) return fail(std::move(listing).error());
                return folder_listing_record(*listing);
              }));
    });
    return;
  }
  deliver(reply, Reply{ReplyKind::unknown_command, unknown_command_message(command),
                       FailureKind::unknown_command});
}

Reply call_command(CommandDispatcher& dispatcher, std::string command, nlohmann::json args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  dispatcher.dispatch(std::move(command), std::move(args),
                      [promise](Reply reply) { promise->set_value(std::move(reply)); });
  return answer.get();
}

}  // namespace pictaro::commands
