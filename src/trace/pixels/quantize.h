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

// In ReducedColors::entries: a fully transparent pixel, which has no colour of the palette.
constexpr std::uint8_t NO_PALETTE_ENTRY = 255;

// A picture reduced to a few colours: the palette, in the order the median cut made it (its
// colours all differ), and each pixel's entry in it, row-major.
struct ReducedColors {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<PixelColor> palette;
  std::vector<std::uint8_t> entries;
};

// Gives every pixel that is not fully transparent the nearest of at most `count` colours (at
// most 255 are made); the picture itself is left as it is. The result depends on the pixels
// alone.
ReducedColors quantize_colors(const ColorRaster& raster, std::uint32_t count);

// A pixel none of whose four side neighbours has its entry takes the entry most of its eight
// neighbours share (the first of them in row order on a tie). Quantised noise and gradients
// leave such lone pixels by the thousand; each would become a cluster of its own for clustering
// to merge away again. Fully transparent pixels neither change nor count.
void absorb_lone_pixels(ReducedColors& reduced);

// Where two palette colours meet in shading or noise, which side a pixel fell on is close to a
// coin toss, and the border between them frays into teeth and spikes that cost many curves for
// nothing the eye keeps. Each pass gives every pixel on a border the entry, among its own and its
// eight neighbours', that costs least: the squared red, green and blue distance from the pixel's
// own colour in `picture` to the entry's colour, plus BORDER_PENALTY for each neighbour with
// another entry. A pixel that is plainly one colour keeps it (a real edge costs far more to move
// than the penalty saves); an undecided one joins its neighbours. Decisions in a pass read the
// entries as the pass found them; passes stop early when nothing changes. Fully transparent
// pixels neither change nor sway the choice, and the picture's outermost rows and columns, which
// lack neighbours on one side, keep their entries.
constexpr std::uint32_t BORDER_PENALTY = 600;
constexpr int BORDER_PASSES = 3;
void settle_borders(ReducedColors& reduced, const ColorRaster& picture);

// The picture in its palette colours: each pixel's red, green and blue from its entry; alpha as
// in the picture, and fully transparent pixels as they were, so keying works on the result as
// on the picture.
ColorRaster paint_reduced(const ReducedColors& reduced, const ColorRaster& picture);

}  // namespace pictaro::trace
