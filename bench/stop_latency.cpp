// How long a conversion takes to end once it is stopped, at the stage chosen: the conversion
// runs on its own thread, this one polls its progress as the page does, and stops it a given
// time after the stage begins.
//
//   stop_latency FILE OUTPUT_DIR FORMAT STAGE DELAY_MS [binary] [full]
//
// Prints one line of JSON: the stage the job was in when stopped (it may have moved on from the
// one chosen), the milliseconds from the stop to the job's end, its message, and whether the
// output folder was left empty.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/job_control.h"
#include "convert/convert_file.h"
#include "front_end_options.h"
#include "timing.h"

using namespace pictaro::bench;

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s FILE OUTPUT_DIR FORMAT STAGE DELAY_MS [binary] [full]\n",
                 argv[0]);
    return 2;
  }
  const std::string output_dir = argv[2];
  pictaro::convert::ConvertOptions options = pictaro::test_support::front_end_options(argv[3]);
  options.preset = "photo";
  for (int i = 6; i < argc; ++i) {
    const std::string extra = argv[i];
    if (extra == "binary") options.color_mode = "binary";
    if (extra == "full") options.trace_resolution = "full";
  }
  const std::string stage = argv[4];
  const auto delay = std::chrono::milliseconds(std::atoi(argv[5]));

  pictaro::JobControl control;
  pictaro::Result<pictaro::convert::ConvertResult> result;
  Clock::time_point ended;
  std::thread job([&] {
    result = pictaro::convert::convert_file(argv[1], output_dir, options,
                                            pictaro::convert::Preview::make, &control);
    ended = Clock::now();
  });
  Clock::time_point reached{};
  Clock::time_point stopped{};
  pictaro::JobStage stopped_in = pictaro::JobStage::done;
  for (;;) {
    const pictaro::JobProgress now = control.progress();
    if (now.stage == pictaro::JobStage::done) break;
    if (reached == Clock::time_point{} && pictaro::stage_name(now.stage) == stage)
      reached = Clock::now();
    if (reached != Clock::time_point{} && Clock::now() - reached >= delay) {
      stopped = Clock::now();
      stopped_in = control.progress().stage;
      control.cancel();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  job.join();
  const bool empty = std::filesystem::is_empty(output_dir);
  const double latency = stopped == Clock::time_point{}
                             ? -1.0
                             : std::chrono::duration<double, std::milli>(ended - stopped).count();
  std::printf(
      "{\"stage\":\"%s\",\"stopped_in\":\"%s\",\"stop_to_end_ms\":%.1f,\"message\":\"%s\","
      "\"folder_empty\":%s}\n",
      stage.c_str(), std::string(pictaro::stage_name(stopped_in)).c_str(), latency,
      result ? "converted" : result.error().c_str(), empty ? "true" : "false");
  return 0;
}
