#pragma once

// Reduces a picture to a few colours chosen where the eye tells colours apart: k-means in OKLab,
// started from a median cut. Anti-aliased edge pixels then snap to one side's colour and smooth
// gradients become bands, so colour clustering finds the regions a person sees.

#include <cstdint>
#include <vector>

#include "trace/pixels/color.h"

namespace pictaro::trace {

// k-means works on at most about this many pixels, taken at an even stride; every pixel is
// then given its nearest colour.
constexpr std::uint64_t QUANTIZE_SAMPLE_PIXELS = 262144;

// Rewrites the red, green and blue of every pixel that is not fully transparent to the nearest
// of at most `count` colours (count at least 1); alpha is left as it is, and so are fully
// transparent pixels, so keying works on the result as on the picture. Returns the palette in
// use, in the order the median cut made it. The result depends on the pixels alone.
std::vector<PixelColor> quantize_colors(ColorRaster& raster, std::uint32_t count);

// A pixel none of whose four side neighbours has its colour takes the colour most of its eight
// neighbours share (the first of them in row order on a tie). Quantised noise and gradients
// leave such lone pixels by the thousand; each would become a cluster of its own for clustering
// to merge away again. Fully transparent pixels neither change nor count.
void absorb_lone_pixels(ColorRaster& raster);

}  // namespace pictaro::trace
