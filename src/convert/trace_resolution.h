#pragma once

// The size a colour trace works at. Colour clustering joins neighbours that differ by less than
// the precision's tolerance, so on a large smooth picture the chains of near-equal pixels run
// across whole regions and swallow them; the same picture traced smaller keeps its shapes.
// "full" traces the picture's own pixels; "auto" looks for the working size whose trace
// resembles the picture most.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "convert/options.h"
#include "imaging/image.h"
#include "trace/settings.h"
#include "trace/svg_document.h"

namespace pictaro::convert {

// Pictures whose longer side is at most this are always traced at their own size.
constexpr std::uint32_t EXACT_TRACE_LIMIT = 1024;

// Longer sides auto traces at, smallest first, before it considers the picture's own size.
constexpr std::uint32_t WORKING_SIZES[] = {384, 512, 768, 1024};

// Below this share of soft steps between neighbouring pixels a picture counts as flat artwork
// with sharp edges and is traced at its own size (measured: such art 0.002 to 0.02, smooth
// enlargements of art 0.08 to 0.14, photographs 0.5 and above).
constexpr double FLAT_ARTWORK_SOFT_STEPS = 0.04;

// Renders are compared with the picture reduced to a longer side of at most this many pixels.
constexpr std::uint32_t LIKENESS_SIDE = 1536;

// One candidate auto tried: its working size and how alike its render was (dB).
struct WorkingSizeTrial {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double psnr = 0.0;
};

struct ResolvedTrace {
  pictaro::trace::SvgDocument document;  // width and height are the picture's own
  std::vector<WorkingSizeTrial> trials;  // empty when the picture was traced at its own size
};

// Traces the picture at the chosen resolution. Black-and-white traces, "full", pictures no
// longer than EXACT_TRACE_LIMIT and flat artwork are the plain trace of the picture. Otherwise
// the document keeps the picture's width and height and, when a smaller working size won, draws
// in a viewBox of that size.
Result<ResolvedTrace> trace_at_resolution(imaging::Image picture,
                                          const pictaro::trace::TraceSettings& settings,
                                          TraceResolution resolution);

}  // namespace pictaro::convert
