#pragma once

// Cuts a smoothed closed outline at its splice points and fits one cubic per section.

#include <array>
#include <span>
#include <vector>

#include "trace/paths/paths.h"
#include "trace/pixels/point.h"

namespace pictaro::trace {

constexpr double FIT_MAX_ERROR = 10.0;
constexpr double STRAIGHT_EPSILON = 1e-7;

// One flag per distinct point: inflections, and points where the outline has turned by at
// least splice_angle since the previous splice point.
std::vector<bool> splice_flags(const PlanePath& path, double splice_angle);

// Start, controls and end of one section; an S-shaped control polygon is straightened.
std::array<PlanePoint, 4> fit_section(std::span<const PlanePoint> points);

// A closed spline of 1 + 3n points. The path is also cut wherever it passes through one of the
// points to keep, in addition to its splice points.
BezierSpline fit_spline(const PlanePath& path, double splice_angle,
                        std::span<const PlanePoint> keep = {});

}  // namespace pictaro::trace
