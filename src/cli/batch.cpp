#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/progress.h"
#include "commands/job_pool.h"
#include "commands/records.h"
#include "common/job_control.h"
#include "convert/convert_file.h"
#include "convert/document_bounds.h"
#include "intake/admission.h"
#include "intake/folder_listing.h"

namespace pictaro::cli {
namespace {

std::string text_line(const std::string& input, const Result<convert::ConvertResult>& outcome) {
  if (!outcome) return input + ": " + outcome.error();
  // What the conversion chose or kept on its own goes in brackets after the output.
  std::vector<std::string> notes;
  if (outcome->bounded_trace) {
    notes.push_back(
        convert::bounded_trace_note(outcome->bounded_trace->width, outcome->bounded_trace->height));
  }
  if (outcome->metadata) notes.push_back(*outcome->metadata);
  std::string line = input + " -> " + outcome->output_path;
  for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? " (" : "; ") + notes[i];
  if (!notes.empty()) line += ")";
  return line;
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
// An empty line is a file never started because the batch was interrupted: it prints nothing.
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

// A signal handler can reach nothing but a lock-free flag of static duration; the batch's own
// loop turns it into cancelled jobs within one of its waits.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void note_interrupt(int /*signal*/) { interrupted.store(true); }

// Ctrl-C and SIGTERM stop the batch cleanly instead of killing the process mid-write, for as
// long as the batch runs; the previous handlers come back afterwards.
class InterruptGuard {
 public:
  InterruptGuard() {
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_int_);
    ::sigaction(SIGTERM, &action, &previous_term_);
  }
  ~InterruptGuard() {
    ::sigaction(SIGINT, &previous_int_, nullptr);
    ::sigaction(SIGTERM, &previous_term_, nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

// How often the waiting loop looks at the interrupt flag and redraws the stage.
constexpr std::chrono::milliseconds POLL_INTERVAL{100};
// A file's stage shows beside the bar once it has run this long: short files would only flicker.
constexpr std::chrono::seconds STAGE_SHOWN_AFTER{1};

std::string stage_detail(const JobProgress& progress) {
  std::string detail(stage_name(progress.stage));
  if (progress.percent) {
    detail.push_back(' ');
    detail.append(std::to_string(*progress.percent));
    detail.push_back('%');
  }
  return detail;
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
  const InterruptGuard guard;
  Outcomes outcomes;
  outcomes.lines.resize(request.inputs.size());
  outcomes.failed.resize(request.inputs.size());

  Progress progress(request.inputs.size(), stderr_is_terminal());
  commands::MemoryGate memory(memory_budget());
  const unsigned threads = thread_count(request);
  std::vector<std::unique_ptr<JobControl>> controls;
  for (std::size_t i = 0; i < request.inputs.size(); ++i)
    controls.push_back(std::make_unique<JobControl>());
  {
    commands::JobPool pool(threads);
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
      pool.submit([&request, &outcomes, &memory, &controls, threads, i] {
        const std::string& input = request.inputs[i].path;
        if (interrupted.load()) {
          {
            std::lock_guard lock(outcomes.mutex);
            outcomes.lines[i] = std::string();
            ++outcomes.finished;
          }
          outcomes.changed.notify_one();
          return;
        }
        const auto outcome = commands::run_guarded([&] {
          // A folder of large pictures must not decode them all at once: each conversion waits
          // until the ones running leave room for its picture, weighed from its header. The
          // source is opened once for the weighing and the conversion; one that cannot be
          // opened is left to the conversion to explain. One at a time needs no gate.
          std::optional<intake::SourcePicture> source;
          if (threads > 1) {
            if (auto opened = intake::SourcePicture::open(input))
              source.emplace(std::move(*opened));
          }
          const commands::MemoryGate::Pass pass =
              memory.enter(source ? convert::expected_peak_bytes(*source, request.options) : 0);
          if (!source) {
            return convert::convert_file(input, request.output_dir, request.options,
                                         convert::Preview::skip, controls[i].get(),
                                         request.inputs[i].relative_dir);
          }
          return convert::convert_file(input, std::move(*source), request.output_dir,
                                       request.options, convert::Preview::skip, controls[i].get(),
                                       request.inputs[i].relative_dir);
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
    std::string shown_detail;
    bool stopping = false;
    // The file whose stage the bar shows, and since when it has been under way.
    std::size_t watched = request.inputs.size();
    std::chrono::steady_clock::time_point watched_since;
    std::unique_lock lock(outcomes.mutex);
    progress.show(0);
    while (printed < request.inputs.size()) {
      outcomes.changed.wait_for(lock, POLL_INTERVAL, [&] {
        return outcomes.lines[printed].has_value() || outcomes.finished != shown ||
               (interrupted.load() && !stopping);
      });
      if (interrupted.load() && !stopping) {
        stopping = true;
        for (const auto& control : controls) control->cancel();
      }
      bool changed = outcomes.finished != shown;
      while (printed < request.inputs.size() && outcomes.lines[printed]) {
        progress.clear();
        if (!outcomes.lines[printed]->empty()) std::cout << *outcomes.lines[printed] << std::endl;
        outcomes.lines[printed].reset();
        ++printed;
        changed = true;
      }
      if (printed >= request.inputs.size()) break;
      // The earliest unfinished file is the one the user waits for.
      const JobProgress now = controls[printed]->progress();
      if (watched != printed) {
        watched = printed;
        watched_since = std::chrono::steady_clock::now();
      }
      const bool long_running =
          now.stage != JobStage::queued &&
          std::chrono::steady_clock::now() - watched_since >= STAGE_SHOWN_AFTER;
      const std::string detail = long_running ? stage_detail(now) : std::string();
      shown = outcomes.finished;
      if (changed || detail != shown_detail) {
        progress.show(shown, detail);
        shown_detail = detail;
      }
    }
    progress.clear();
  }

  if (interrupted.load()) return EXIT_INTERRUPTED;
  for (bool failed : outcomes.failed) {
    if (failed) return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace pictaro::cli
