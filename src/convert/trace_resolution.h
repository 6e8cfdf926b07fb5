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
#include "convert/document_bounds.h"
#include "convert/options.h"
#include "imaging/image.h"
#include "trace/settings.h"
#include "trace/svg_document.h"

namespace pictaro::convert {

// Pictures whose longer side is at most this are traced at their own size, unless that document
// is over the bounds.
constexpr std::uint32_t EXACT_TRACE_LIMIT = 1024;

// Longer sides auto traces at, smallest first, before it considers the picture's own size.
constexpr std::uint32_t WORKING_SIZES[] = {384, 512, 768, 1024};

// Below this share of soft steps between neighbouring pixels a picture counts as flat artwork
// with sharp edges and is traced at its own size (measured: such art 0.002 to 0.02, smooth
// enlargements of art 0.08 to 0.14, photographs 0.5 and above).
constexpr double FLAT_ARTWORK_SOFT_STEPS = 0.04;

// Renders are compared with the picture reduced to a longer side of at most this many pixels.
constexpr std::uint32_t LIKENESS_SIDE = 1536;

// Working sizes below the smallest of WORKING_SIZES, tried only while nothing larger keeps
// within the bounds (noise traced without speckle removal).
constexpr std::uint32_t FALLBACK_SIZES[] = {256, 192, 128, 96, 64, 48, 32, 16};

// One candidate auto tried: its working size, how alike its render was (dB; 0 when it was not
// judged), its path count, and whether it kept within the bounds. A candidate whose size was
// only estimated (the picture's own size, when a sample of its detail said it would not fit) has
// estimated set.
struct WorkingSizeTrial {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double psnr = 0.0;
  std::uint64_t paths = 0;
  bool fits = true;
  bool estimated = false;
};

struct ResolvedTrace {
  pictaro::trace::SvgDocument document;  // width and height are the picture's own
  std::vector<WorkingSizeTrial> trials;  // empty when the picture was traced at its own size
  // A larger working size (or the picture's own) was left out because its document would have
  // been over the bounds; the document is the best of the sizes that kept within them.
  bool bounded = false;
};

// Traces the picture at the chosen resolution. Black-and-white traces and "full" are the plain
// trace of the picture, whatever its size. Under auto, pictures no longer than EXACT_TRACE_LIMIT
// and flat artwork are traced at their own size when that document keeps within the bounds;
// larger soft pictures try the working sizes upwards. Sizes whose documents are over the bounds
// are never kept. The document keeps the picture's width and height and, when a smaller
// working size won, draws in a viewBox of that size.
Result<ResolvedTrace> trace_at_resolution(imaging::Image picture,
                                          const pictaro::trace::TraceSettings& settings,
                                          TraceResolution resolution,
                                          const DocumentBounds& bounds = {});

}  // namespace pictaro::convert
