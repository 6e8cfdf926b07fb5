#pragma once

// Where the picture itself says an edge lies. After a picture is reduced to a few colours, every
// anti-aliased rim pixel went wholly to one side; its original colour still tells how much of it
// each side covered. Across one unit step of a boundary, the pixel inside the mask and the pixel
// outside it give the edge's distance from the step's middle.

#include <cstdint>
#include <span>

#include "trace/paths/edge_fit.h"
#include "trace/pixels/bit_image.h"
#include "trace/pixels/color.h"
#include "trace/pixels/point.h"

namespace pictaro::trace {

// The picture before and after the reduction, both of the picture's size. A pixel that is not
// wholly opaque in the original says nothing of an edge.
struct EdgeEvidence {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> original;  // RGBA before the reduction
  std::span<const std::uint8_t> reduced;   // each pixel's palette entry (ReducedColors::entries)
  std::span<const PixelColor> palette;
};

// What the picture says of the unit step that starts at grid point `from` (mask coordinates)
// and goes one pixel along `dir`: the edge's move from the step's middle, along the step's
// normal (towards the pixel outside the mask when positive), none where the picture says
// nothing (a step on the picture's border, transparent pixels, two regions of nearly the same
// colour, texture rather than an edge); and how far the curves may stray, which grows as the
// two sides' colours come closer, since misplacing an edge costs in proportion to how different
// they are. `tolerance` is that of a strong edge. `to_picture` moves mask coordinates to the
// picture's.
StepEdge read_step(const EdgeEvidence& evidence, const BitImage& mask, GridPoint to_picture,
                   GridPoint from, GridPoint dir, double tolerance);

}  // namespace pictaro::trace
