// The cost of drawing a result preview from a written file, as render_preview does it: the
// whole document at a side, or a region of it.
//
//   preview_render FILE MAX_SIDE [X Y WIDTH HEIGHT]
//
// Prints one line of JSON: wall milliseconds, the preview's size, and the process's peak
// resident memory in MB.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/result_preview.h"
#include "timing.h"

using namespace pictaro::bench;

int main(int argc, char** argv) {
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
