// Splits `pictaro inspect` into its two costs, in one process: admitting and decoding the file,
// then the preview (fit into 900 x 700, PNG encode, base64).
//
//   decode_preview FILE RUNS
//
// Prints one line of JSON with the medians, wall and processor time, in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "intake/admission.h"
#include "intake/preview.h"
#include "timing.h"

using namespace pictaro::bench;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE RUNS\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[2]));
  std::vector<double> decode_wall, decode_cpu, preview_wall, preview_cpu;
  std::size_t url_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    const Stopwatch decoding;
    const auto image = pictaro::intake::load_input_image(argv[1]);
    if (!image) {
      std::fprintf(stderr, "%s: %s\n", argv[1], image.error().message.c_str());
      return 1;
    }
    decoding.stop(decode_wall, decode_cpu);

    const Stopwatch previewing;
    const auto url = pictaro::intake::preview_data_url(*image);
    if (!url) {
      std::fprintf(stderr, "%s: %s\n", argv[1], url.error().c_str());
      return 1;
    }
    previewing.stop(preview_wall, preview_cpu);
    url_bytes = url->size();
  }
  std::printf(
      "{\"decode_ms\":%.2f,\"decode_cpu_ms\":%.2f,\"preview_ms\":%.2f,\"preview_cpu_ms\":%.2f,"
      "\"preview_url_bytes\":%zu}\n",
      median(decode_wall), median(decode_cpu), median(preview_wall), median(preview_cpu),
      url_bytes);
  return 0;
}
