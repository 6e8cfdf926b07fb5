// The cost of drawing a result preview from a written file, as render_preview does it: the
// whole document at a side, or a region of it.
//
//   preview_render FILE MAX_SIDE [X Y WIDTH HEIGHT]
//   preview_render FILE MAX_SIDE zoom STEPS
//
// Prints one line of JSON: wall milliseconds, the preview's size, and the process's peak
// resident memory in MB. With `zoom`, draws STEPS regions of a zoom from the whole picture
// towards its centre (each step half the side of the one before, then back), as the compare
// view asks for them, once reading the file at every step and once with the documents kept
// between steps, and prints the median processor and wall milliseconds of a step for each.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/result_preview.h"
#include "timing.h"

using namespace pictaro::bench;

namespace {

struct StepTimes {
  double cpu_ms = 0;
  double wall_ms = 0;
  bool ok = true;
};

StepTimes zoom_steps(const char* path, double width, double height, std::uint32_t max_side,
                     int steps, pictaro::convert::PreviewDocuments* documents) {
  StepTimes times;
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int k = 0; k < steps; ++k) {
    // In and out again: 1, 2, 4, 8, 16, 8, 4, 2, 1, 2 ... times the whole picture's scale.
    const int depth = k % 8 < 5 ? k % 8 : 8 - k % 8;
    const double scale = 1.0 / static_cast<double>(1 << depth);
    const pictaro::intake::PixelRegion region{width * (1 - scale) / 2, height * (1 - scale) / 2,
                                              width * scale, height * scale};
    const Stopwatch watch;
    const auto drawn = pictaro::convert::render_file_preview(path, max_side, &region, documents);
    watch.stop(walls, cpus);
    if (!drawn) {
      std::fprintf(stderr, "%s\n", drawn.error().c_str());
      times.ok = false;
      return times;
    }
  }
  times.cpu_ms = median(cpus);
  times.wall_ms = median(walls);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[3]) == "zoom") {
    const auto side = static_cast<std::uint32_t>(std::atoi(argv[2]));
    const int steps = std::max(1, std::atoi(argv[4]));
    pictaro::convert::PreviewDocuments probe;
    const auto document = probe.document(argv[1]);
    if (!document) {
      std::fprintf(stderr, "%s\n", document.error().c_str());
      return 1;
    }
    const auto width = static_cast<double>((*document)->width);
    const auto height = static_cast<double>((*document)->height);
    const StepTimes reread = zoom_steps(argv[1], width, height, side, steps, nullptr);
    pictaro::convert::PreviewDocuments documents;
    const StepTimes kept = zoom_steps(argv[1], width, height, side, steps, &documents);
    if (!reread.ok || !kept.ok) return 1;
    std::printf(
        "{\"steps\":%d,\"reread_cpu_ms\":%.1f,\"reread_wall_ms\":%.1f,\"kept_cpu_ms\":%.1f,"
        "\"kept_wall_ms\":%.1f}\n",
        steps, reread.cpu_ms, reread.wall_ms, kept.cpu_ms, kept.wall_ms);
    return 0;
  }
  if (argc != 3 && argc != 7) {
    std::fprintf(stderr, "usage: %s FILE MAX_SIDE [X Y WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  pictaro::intake::PixelRegion region;
  if (argc == 7)
    region = {std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6])};
  const auto start = Clock::now();
  const auto preview = pictaro::convert::render_file_preview(
      argv[1], static_cast<std::uint32_t>(std::atoi(argv[2])), argc == 7 ? &region : nullptr);
  const double wall = ms_since(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (!preview) {
    std::printf("{\"ms\":%.1f,\"error\":\"%s\",\"peak_mb\":%.1f}\n", wall, preview.error().c_str(),
                usage.ru_maxrss / 1024.0);
    return 1;
  }
  std::printf("{\"ms\":%.1f,\"width\":%u,\"height\":%u,\"url_bytes\":%zu,\"peak_mb\":%.1f}\n", wall,
              preview->width, preview->height, preview->data_url.size(), usage.ru_maxrss / 1024.0);
  return 0;
}
