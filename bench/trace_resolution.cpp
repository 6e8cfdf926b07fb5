// How alike a colour trace is to its picture at each working size, and what auto chooses.
//
//   trace_resolution FILE poster|photo [SIDE...]
//
// Traces the picture (page defaults: speckle 4, precision 6) reduced to each longer SIDE
// (default 384 512 768 1024 1536, plus the picture's own size), then with auto; every document is
// drawn at the picture's own size and compared with the picture on white. Prints one line of
// JSON: per size the PSNR, the processor time and the shape count; for auto the same
// and the working size it chose.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colour_preset.h"
#include "convert/limit_size.h"
#include "convert/options.h"
#include "convert/trace_likeness.h"
#include "convert/trace_resolution.h"
#include "convert/vector_export.h"
#include "imaging/codecs.h"
#include "timing.h"
#include "trace/trace_picture.h"

namespace {

using pictaro::convert::RgbPixels;

using pictaro::bench::cpu_ms;

double likeness(const pictaro::trace::SvgDocument& document, const RgbPixels& reference) {
  const pictaro::Result<RgbPixels> drawn =
      pictaro::convert::render_document(document, reference.width, reference.height);
  return drawn ? pictaro::convert::psnr(*drawn, reference) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto preset = argc < 3 ? std::nullopt : pictaro::bench::colour_preset(argv[2]);
  if (!preset) {
    std::fprintf(stderr, "usage: %s FILE poster|photo [SIDE...]\n", argv[0]);
    return 2;
  }
  const pictaro::trace::TraceSettings& settings = *preset;

  auto decoded = pictaro::imaging::open_image(argv[1]);
  if (!decoded) {
    std::fprintf(stderr, "%s: %s\n", argv[1], decoded.error().c_str());
    return 1;
  }
  const pictaro::imaging::Image& picture = *decoded;
  const std::uint32_t longest = std::max(picture.width(), picture.height());
  std::vector<std::uint32_t> sides;
  for (int i = 3; i < argc; ++i) sides.push_back(static_cast<std::uint32_t>(std::atoi(argv[i])));
  if (sides.empty()) sides = {384, 512, 768, 1024, 1536};

  const RgbPixels reference = pictaro::convert::likeness_reference(picture, longest);
  std::printf("{\"file\":\"%s\",\"width\":%u,\"height\":%u,\"sizes\":[", argv[1], picture.width(),
              picture.height());
  bool first = true;
  // The working sizes below the picture's own, then the picture at its own size.
  std::erase_if(sides, [longest](std::uint32_t side) { return side >= longest; });
  sides.push_back(longest);
  for (const std::uint32_t side : sides) {
    const double start = cpu_ms();
    auto document = pictaro::trace::trace_picture(
        pictaro::convert::limit_size(pictaro::imaging::Image(picture), side), settings);
    const double spent = cpu_ms() - start;
    if (!document) {
      std::fprintf(stderr, "%u: %s\n", side, document.error().c_str());
      return 1;
    }
    std::printf("%s{\"side\":%u,\"psnr\":%.2f,\"cpu_ms\":%.0f,\"shapes\":%zu}", first ? "" : ",",
                side, likeness(*document, reference), spent, document->shapes.size());
    std::fflush(stdout);
    first = false;
  }
  const double start = cpu_ms();
  auto resolved = pictaro::convert::trace_at_resolution(
      pictaro::imaging::Image(picture), settings, pictaro::convert::TraceResolution::automatic);
  const double spent = cpu_ms() - start;
  if (!resolved) {
    std::fprintf(stderr, "auto: %s\n", resolved.error().c_str());
    return 1;
  }
  const auto& doc = resolved->document;
  std::printf(
      "],\"auto\":{\"side\":%llu,\"psnr\":%.2f,\"cpu_ms\":%.0f,\"shapes\":%zu,\"trials\":[",
      static_cast<unsigned long long>(std::max(doc.view_width ? doc.view_width : doc.width,
                                               doc.view_height ? doc.view_height : doc.height)),
      likeness(doc, reference), spent, doc.shapes.size());
  for (std::size_t i = 0; i < resolved->trials.size(); ++i) {
    const auto& t = resolved->trials[i];
    std::printf("%s[%u,%.2f]", i ? "," : "", std::max(t.width, t.height), t.psnr);
  }
  std::printf("]}}\n");
  return 0;
}
