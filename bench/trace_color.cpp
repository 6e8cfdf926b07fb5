// Times colour tracing of one picture beside the time our own decoder takes for the same file,
// both in this one process, so that the ratio is not blurred by process start-up or file caching.
//
//   trace_color FILE poster|photo RUNS [clusters]
//
// Every run decodes the file and traces it with the page's default settings for the preset
// (speckle 4, precision 6). Prints one line of JSON with the medians (wall and processor
// time) and the shape count. With "clusters" each run also times the clustering step alone on a
// copy of the picture, to tell clustering from outlining.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "colour_preset.h"
#include "imaging/codecs.h"
#include "imaging/pixel_convert.h"
#include "timing.h"
#include "trace/color_clusters/runner.h"
#include "trace/trace_image.h"

namespace {

using namespace pictaro::bench;

// The clustering step exactly as colour tracing sets it up for an opaque picture.
pictaro::trace::ClusterRunSettings cluster_run(pictaro::trace::ColorRaster raster,
                                               const pictaro::trace::TraceSettings& settings) {
  pictaro::trace::ClusterRunSettings run;
  const std::uint64_t pixels = raster.width * raster.height;
  run.image = std::move(raster);
  run.join_diagonals = settings.layer_contrast == 0;
  run.pixels_per_step = 25600;
  run.layer_min_area = settings.speckle_size * settings.speckle_size;
  run.layer_max_area = pixels;
  run.is_same_color_a = 8 - settings.color_bits;
  run.same_color_tolerance = 1;
  run.layer_contrast = settings.layer_contrast;
  run.enclosed_neighbour_limit = 1;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const auto preset = argc < 4 ? std::nullopt : pictaro::bench::colour_preset(argv[2]);
  if (!preset) {
    std::fprintf(stderr, "usage: %s FILE poster|photo RUNS [clusters]\n", argv[0]);
    return 2;
  }
  const pictaro::trace::TraceSettings& settings = *preset;
  const int runs = std::max(1, std::atoi(argv[3]));
  const bool time_clusters = argc > 4 && std::strcmp(argv[4], "clusters") == 0;

  std::vector<double> decode_wall, decode_cpu, trace_wall, trace_cpu, cluster_wall, cluster_cpu;
  std::uint64_t pixels = 0;
  std::size_t shapes = 0;
  for (int run = 0; run < runs; ++run) {
    const Stopwatch decode;
    pictaro::Result<pictaro::imaging::Image> decoded = pictaro::imaging::open_image(argv[1]);
    if (!decoded) {
      std::fprintf(stderr, "%s: %s\n", argv[1], decoded.error().c_str());
      return 1;
    }
    decode.stop(decode_wall, decode_cpu);

    pictaro::trace::ColorRaster raster;
    {
      const pictaro::imaging::Image rgba = pictaro::imaging::to_rgba8(*decoded);
      decoded = pictaro::imaging::Image();
      raster.width = rgba.width();
      raster.height = rgba.height();
      const auto samples = rgba.samples<std::uint8_t>();
      raster.bytes.assign(samples.begin(), samples.end());
    }
    pixels = raster.width * raster.height;

    if (time_clusters) {
      const Stopwatch clustering;
      const auto clusters = pictaro::trace::build_clusters(cluster_run(raster, settings));
      if (!clusters) {
        std::fprintf(stderr, "%s: %s\n", argv[1], clusters.error().c_str());
        return 1;
      }
      clustering.stop(cluster_wall, cluster_cpu);
    }

    const Stopwatch trace;
    pictaro::Result<pictaro::trace::SvgDocument> document =
        pictaro::trace::trace_image(std::move(raster), settings);
    if (!document) {
      std::fprintf(stderr, "%s: %s\n", argv[1], document.error().c_str());
      return 1;
    }
    trace.stop(trace_wall, trace_cpu);
    shapes = document->shapes.size();
  }

  std::printf(
      "{\"pixels\":%llu,\"decode_ms\":%.2f,\"decode_cpu_ms\":%.2f,\"trace_ms\":%.2f,"
      "\"trace_cpu_ms\":%.2f,\"shapes\":%zu",
      static_cast<unsigned long long>(pixels), median(decode_wall), median(decode_cpu),
      median(trace_wall), median(trace_cpu), shapes);
  if (time_clusters) {
    std::printf(",\"cluster_ms\":%.2f,\"cluster_cpu_ms\":%.2f", median(cluster_wall),
                median(cluster_cpu));
  }
  std::printf("}\n");
  return 0;
}
