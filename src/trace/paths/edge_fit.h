#pragma once

// Curves through the middle of the pixel edges: where a shape comes from a picture reduced to a
// few colours, its anti-aliased rim pixels went to whichever side they were closer to, so the
// true edge runs through the middles of the boundary's unit steps, not along its staircase.
// Corners where two straight runs of at least two steps meet stay sharp; the rest is fitted
// with as few cubics as keep within the tolerance of those middles.

#include "trace/paths/paths.h"
#include "trace/pixels/point.h"

namespace pictaro::trace {

// Pixels: how far the curves may stray from the edge middles.
constexpr double EDGE_FIT_TOLERANCE = 0.8;

// A closed spline of 1 + 3n points for a closed boundary walk (corners in pixel-corner
// coordinates, last point equal to the first); empty for a walk of fewer than four steps.
BezierSpline fit_edges(const GridPath& walk, double tolerance);

}  // namespace pictaro::trace
