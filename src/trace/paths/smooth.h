#pragma once

// Keeps the corners of a polygon sharp and bulges its long edges into curves.

#include <cstdint>
#include <vector>

#include "trace/pixels/point.h"

namespace pictaro::trace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double OUTSET_DIVISOR = 8.0;

// acos of the normalised x component, negated when the y component's sign bit is set.
double direction(double vx, double vy);

// Wraps a2 - a1 into (-pi, pi]; positive turns clockwise on screen (y down).
double wrap_turn(double a1, double a2);

// Turning angle at point between the sides prev->point and point->next; NaN for a zero side.
double turning_angle(PlanePoint prev, PlanePoint point, PlanePoint next);

// One flag per distinct point of a closed path: true where |turning angle| >= corner_angle.
std::vector<bool> corner_flags(const GridPath& path, double corner_angle);

struct SubdividedPath {
  PlanePath path;
  std::vector<bool> flags;
  bool done = true;
};

// Splits every edge longer than segment_length whose ends are not both corners.
SubdividedPath subdivide_pass(const PlanePath& path, const std::vector<bool>& flags,
                              double segment_length);

// max_iterations is at least 1.
PlanePath smooth_outline(const GridPath& path, double corner_angle, double segment_length,
                         std::uint64_t max_iterations);

}  // namespace pictaro::trace
