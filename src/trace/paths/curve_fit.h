#pragma once

// Least-squares cubic Bezier fitting of digitised points, after Schneider: chord-length
// parameters, end tangents, Newton-Raphson reparameterisation, and a split at the point of
// largest error while that error exceeds the maximum.

#include <array>
#include <span>
#include <vector>

#include "trace/pixels/point.h"

namespace pictaro::trace {

// Start, first control, second control, end.
using CubicSegment = std::array<PlanePoint, 4>;

// Segments in order along the points, the first starting at points.front(). Empty for fewer
// than two points. max_error is the largest allowed distance of a point from its segment.
std::vector<CubicSegment> fit_cubics(std::span<const PlanePoint> points, double max_error);

// The first segment of fit_cubics alone, without fitting the rest. False for fewer than two
// points.
bool fit_first_cubic(std::span<const PlanePoint> points, double max_error, CubicSegment& out);

}  // namespace pictaro::trace
