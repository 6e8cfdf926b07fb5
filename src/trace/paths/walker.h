#pragma once

// Walks the boundary of the first shape of a mask along the pixel edges.

#include "common/result.h"
#include "trace/pixels/bit_image.h"
#include "trace/pixels/point.h"

namespace pictaro::trace {

// Corners in travel order in pixel-corner coordinates, starting and ending at the top-left
// corner of the first on pixel. clockwise: outer boundaries (first step east); otherwise holes
// (first step south). Empty when the mask has no on pixel.
pictaro::Result<GridPath> walk_outline(const BitImage& mask, bool clockwise);

// The fewest unit steps after which a walk on this mask counts as stuck. No closed boundary of
// the mask can be longer than the number of pixel edges in it, so a walk past this limit is
// cycling; the floor keeps small masks at a generous limit.
std::uint64_t walk_step_limit(const BitImage& mask);

}  // namespace pictaro::trace
