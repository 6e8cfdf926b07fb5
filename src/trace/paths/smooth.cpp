/*
 * Turns a closed grid polygon into a denser plane polygon whose long edges bow outward.
 * corner_flags marks the distinct points whose turn reaches corner_angle. smooth_outline converts
 * the points to doubles and calls subdivide_pass repeatedly. Each pass inserts a pushed midpoint
 * into long edges and carries the flags along, with the new points unflagged. Passes stop once no
 * inserted half is longer than segment_length, or after max_iterations.
 */
#include "trace/paths/smooth.h"

#include <cmath>

namespace pictaro::trace {

namespace {

constexpr double MACHINE_EPSILON = 2.220446049250313e-16;

double distance(PlanePoint a, PlanePoint b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

PlanePoint to_plane(GridPoint p) {
  return PlanePoint{static_cast<double>(p.x), static_cast<double>(p.y)};
}

}  // namespace

// acos gives a value in [0, pi] and the sign bit of y picks the half-plane, so the result lies in
// [-pi, pi]. A zero vector divides 0 by 0 and gives NaN.
double direction(double vx, double vy) {
  const double length = std::sqrt(vx * vx + vy * vy);
  const double angle = std::acos(vx / length);
  return std::signbit(vy / length) ? -angle : angle;
}

// Lifting a2 by a full turn when it is below a1 puts the difference in [0, 2pi), and the last step
// folds it into (-pi, pi]. For example, a1 = 3 and a2 = -3 give t = 3.283 and a turn of 0.283.
double wrap_turn(double a1, double a2) {
  const double t = a2 < a1 ? a2 + TWO_PI : a2;
  double d = t - a1;
  if (d > PI) d -= TWO_PI;
  return d;
}

double turning_angle(PlanePoint prev, PlanePoint point, PlanePoint next) {
  const double a1 = direction(point.x - prev.x, point.y - prev.y);
  const double a2 = direction(next.x - point.x, next.y - point.y);
  return wrap_turn(a1, a2);
}

std::vector<bool> corner_flags(const GridPath& path, double corner_angle) {
  const std::size_t n = path.empty() ? 0 : path.size() - 1;
  std::vector<bool> flags(n, false);
  if (n == 0) return flags;
  // Each side's direction serves the turns at both its ends: worked out once, it halves the
  // arc cosines, which were a tenth of tracing a busy picture. The turn is the same number as
  // turning_angle gives, from the same differences.
  const auto side = [&](std::size_t k) {
    const PlanePoint from = to_plane(path[k]);
    const PlanePoint to = to_plane(path[k == n - 1 ? 0 : k + 1]);
    return direction(to.x - from.x, to.y - from.y);
  };
  // Point 0's incoming side is the closing side from point n-1, so every distinct point gets a
  // turn.
  double incoming = side(n - 1);
  for (std::size_t k = 0; k < n; ++k) {
    const double outgoing = side(k);
    flags[k] = std::fabs(wrap_turn(incoming, outgoing)) >= corner_angle;  // false for NaN
    incoming = outgoing;
  }
  return flags;
}

SubdividedPath subdivide_pass(const PlanePath& path, const std::vector<bool>& flags,
                              double segment_length) {
  SubdividedPath out;
  const std::size_t n = flags.size();
  if (n == 0) {
    out.path = path;
    return out;
  }
  out.path.reserve(2 * n + 1);
  out.flags.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out.path.push_back(path[i]);
    out.flags.push_back(flags[i]);
    const std::size_t j = (i + 1) % n;
    const double d = distance(path[i], path[j]);
    if (segment_length >= d) continue;
    std::size_t a = i == 0 ? n - 1 : i - 1;
    std::size_t b = j + 1 == n ? 0 : j + 1;
    // An edge much shorter than a neighbour is a detail worth keeping as it is.
    if (distance(path[a], path[i]) / d >= 2.0 || distance(path[b], path[j]) / d >= 2.0) continue;
    // At a corner the bulge is measured from the corner itself, not from the neighbour beyond it.
    // With both ends corners, the edge stays straight.
    if (flags[i]) a = i;
    if (flags[j]) b = j;
    if (a == i && b == j) continue;
    PlanePoint m{(path[i].x + path[j].x) * 0.5, (path[i].y + path[j].y) * 0.5};
    // v runs from the middle of a and b to the edge's middle, and the new point moves a further
    // length / OUTSET_DIVISOR along it. With a, i, j and b evenly spaced on one line, v is zero
    // and the point stays on the edge.
    const double vx = m.x - (path[a].x + path[b].x) * 0.5;
    const double vy = m.y - (path[a].y + path[b].y) * 0.5;
    const double length_sq = vx * vx + vy * vy;
    const double length = std::sqrt(length_sq);
    const double push = length / OUTSET_DIVISOR;
    if (!(push < MACHINE_EPSILON)) {
      const double ux = length_sq == 0.0 ? 0.0 : vx / length;
      const double uy = length_sq == 0.0 ? 0.0 : vy / length;
      m.x += ux * push;
      m.y += uy * push;
    }
    out.path.push_back(m);
    out.flags.push_back(false);
    // Only inserted halves can ask for another pass; edges skipped above stay long without
    // clearing done.
    if (distance(path[i], m) > segment_length || distance(path[j], m) > segment_length) {
      out.done = false;
    }
  }
  out.path.push_back(out.path[0]);
  return out;
}

PlanePath smooth_outline(const GridPath& path, double corner_angle, double segment_length,
                         std::uint64_t max_iterations) {
  std::vector<bool> flags = corner_flags(path, corner_angle);
  PlanePath plane;
  plane.reserve(path.size());
  for (const GridPoint& p : path) plane.push_back(to_plane(p));
  // With max_iterations 0, the converted points come back unsubdivided.
  for (std::uint64_t pass = 0; pass < max_iterations; ++pass) {
    SubdividedPath next = subdivide_pass(plane, flags, segment_length);
    plane = std::move(next.path);
    flags = std::move(next.flags);
    if (next.done) break;
  }
  return plane;
}

}  // namespace pictaro::trace
