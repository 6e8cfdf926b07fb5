#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/progress.h"
#include "commands/job_pool.h"
#include "commands/records.h"
#include "convert/convert_file.h"
#include "intake/folder_listing.h"

namespace pictaro::cli {
namespace {

std::string text_line(const std::string& input, const Result<convert::ConvertResult>& outcome) {
  if (outcome && outcome->metadata)
    return input + " -> " + outcome->output_path + " (" + *outcome->metadata + ")";
  if (outcome) return input + " -> " + outcome->output_path;
  return input + ": " + outcome.error();
}

std::string json_line(const std::string& input, const Result<convert::ConvertResult>& outcome) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["input"] = input;
  if (outcome) {
    line["result"] = commands::convert_result_record(*outcome, commands::PreviewField::omit);
  } else {
    line["error"] = outcome.error();
  }
  return commands::to_json_text(line);
}

// Finished lines wait here until every line before them has been printed, so the output keeps
// the order of the command line however the jobs finish.
struct Outcomes {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<std::string>> lines;
  std::vector<bool> failed;
  std::size_t finished = 0;
};

// Conversions in flight may hold this share of the machine's memory between them; when the
// system does not say how much it has, a modest machine is assumed.
constexpr std::uint64_t MEMORY_SHARE_DIVISOR = 2;
constexpr std::uint64_t ASSUMED_MEMORY = std::uint64_t{4} << 30;

unsigned thread_count(const BatchRequest& request) {
  const unsigned wanted = request.jobs != 0 ? request.jobs : commands::processor_count();
  return static_cast<unsigned>(
      std::min<std::size_t>(wanted, std::max<std::size_t>(request.inputs.size(), 1)));
}

std::uint64_t memory_budget() {
  const std::uint64_t memory = commands::physical_memory_bytes();
  return (memory != 0 ? memory : ASSUMED_MEMORY) / MEMORY_SHARE_DIVISOR;
}

}  // namespace

std::vector<BatchInput> expand_inputs(const std::vector<std::string>& named, bool recursive,
                                      std::ostream& notes) {
  std::vector<BatchInput> inputs;
  for (const std::string& path : named) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
      // Anything else is converted as named, so a file that is not a picture gets its own line.
      inputs.push_back({path, {}});
      continue;
    }
    auto listing = intake::list_folder(path, recursive);
    if (!listing) {
      notes << listing.error() << "\n";
      continue;
    }
    for (intake::FolderPicture& picture : listing->pictures)
      inputs.push_back({std::move(picture.path), std::move(picture.relative_dir)});
    notes << path << ": " << intake::added_summary(listing->pictures.size(), listing->skipped);
    if (listing->folders_left_out > 0) {
      notes << "; " << listing->folders_left_out
            << (listing->folders_left_out == 1 ? " sub-folder" : " sub-folders")
            << " left out (add --recursive)";
    }
    notes << "\n";
  }
  return inputs;
}

int convert_batch(const BatchRequest& request) {
  Outcomes outcomes;
  outcomes.lines.resize(request.inputs.size());
  outcomes.failed.resize(request.inputs.size());

  Progress progress(request.inputs.size(), stderr_is_terminal());
  commands::MemoryGate memory(memory_budget());
  const unsigned threads = thread_count(request);
  {
    commands::JobPool pool(threads);
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
      pool.submit([&request, &outcomes, &memory, threads, i] {
        const std::string& input = request.inputs[i].path;
        const auto outcome = commands::run_guarded([&] {
          // A folder of large pictures must not decode them all at once: each conversion waits
          // until the ones running leave room for its picture. One at a time needs no gate, and
          // then the header is not read an extra time.
          const commands::MemoryGate::Pass pass =
              memory.enter(threads > 1 ? convert::expected_peak_bytes(input, request.options) : 0);
          return convert::convert_file(input, request.output_dir, request.options,
                                       convert::Preview::skip, request.inputs[i].relative_dir);
        });
        std::string line =
            request.json_lines ? json_line(input, outcome) : text_line(input, outcome);
        {
          std::lock_guard lock(outcomes.mutex);
          outcomes.lines[i] = std::move(line);
          outcomes.failed[i] = !outcome;
          ++outcomes.finished;
        }
        outcomes.changed.notify_one();
      });
    }

    std::size_t printed = 0;
    std::size_t shown = 0;
    std::unique_lock lock(outcomes.mutex);
    progress.show(0);
    while (printed < request.inputs.size()) {
      outcomes.changed.wait(
          lock, [&] { return outcomes.lines[printed].has_value() || outcomes.finished != shown; });
      while (printed < request.inputs.size() && outcomes.lines[printed]) {
        progress.clear();
        std::cout << *outcomes.lines[printed] << std::endl;
        outcomes.lines[printed].reset();
        ++printed;
      }
      shown = outcomes.finished;
      if (printed < request.inputs.size()) progress.show(shown);
    }
    progress.clear();
  }

  for (bool failed : outcomes.failed) {
    if (failed) return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace pictaro::cli
