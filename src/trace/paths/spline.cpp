/*
 * Turns a smoothed closed plane path into a closed cubic spline. splice_flags walks the turns
 * once, flagging sign changes and points where the turn gathered since the last flag reaches
 * splice_angle. fit_spline turns those flags, plus any points to keep, into cut indices. It fits
 * one cubic per section between neighbouring cuts through fit_section, and each section's end is
 * the next section's start.
 */
#include "trace/paths/spline.h"

#include <algorithm>
#include <cmath>

#include "trace/paths/curve_fit.h"
#include "trace/paths/smooth.h"

namespace pictaro::trace {

std::vector<bool> splice_flags(const PlanePath& path, double splice_angle) {
  const std::size_t n = path.empty() ? 0 : path.size() - 1;
  std::vector<bool> flags(n, false);
  if (n == 0) return flags;
  // The turn at k as turning_angle gives it, with each side's direction worked out once for
  // the turns at both its ends.
  const auto side = [&](std::size_t k) {
    const PlanePoint from = path[k];
    const PlanePoint to = path[k == n - 1 ? 0 : k + 1];
    return direction(to.x - from.x, to.y - from.y);
  };
  double incoming = side(n - 1);
  const auto angle_at = [&](std::size_t k) {
    const double outgoing = side(k);
    const double turn = wrap_turn(incoming, outgoing);
    incoming = outgoing;
    return turn;
  };
  // Point 0 sets the starting sign, so it is flagged only when its own turn reaches splice_angle.
  double d = angle_at(0);
  bool negative = std::signbit(d);
  double accumulated = d;
  if (std::fabs(accumulated) >= splice_angle) {
    flags[0] = true;
    accumulated = 0.0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    d = angle_at(k);
    if (std::signbit(d) != negative) {
      flags[k] = true;
      negative = std::signbit(d);
    }
    // Any flag restarts the count. With splice_angle pi/2, turns of 0.5, 0.5 and 0.6 flag only the
    // third, where 1.6 is reached.
    accumulated += d;
    if (std::fabs(accumulated) >= splice_angle) {
      flags[k] = true;
      accumulated = 0.0;
    } else if (flags[k]) {
      accumulated = 0.0;
    }
  }
  return flags;
}

std::array<PlanePoint, 4> fit_section(std::span<const PlanePoint> points) {
  CubicSegment fitted;
  if (!fit_first_cubic(points, FIT_MAX_ERROR, fitted)) return {};
  const PlanePoint start = points.front();
  const PlanePoint end = points.back();
  PlanePoint c1 = fitted[1];
  PlanePoint c2 = fitted[2];
  // d1 is the turn from the reversed chord to the first arm, and d2 the turn from the first arm to
  // the middle leg.
  const double theta1 = direction(start.x - end.x, start.y - end.y);
  const double theta2 = direction(c1.x - start.x, c1.y - start.y);
  const double theta3 = direction(c2.x - c1.x, c2.y - c1.y);
  const double d1 = wrap_turn(theta1, theta2);
  const double d2 = wrap_turn(theta2, theta3);
  if (std::signbit(d1) == std::signbit(d2)) return {start, c1, c2, end};

  // The control polygon zig-zags: pull both controls onto the crossing of the end tangents.
  const double tx = c1.x - start.x, ty = c1.y - start.y;
  const double ex = end.x - c2.x, ey = end.y - c2.y;
  const double wx = start.x - c2.x, wy = start.y - c2.y;
  // This solves start + f*t = c2 + s*e for f by cross products: den is t x e and num is e x w.
  const double den = tx * ey - ty * ex;
  const double num = ex * wy - ey * wx;
  if (std::fabs(den) >= STRAIGHT_EPSILON) {
    const double f = num / den;
    c1 = c2 = PlanePoint{start.x + tx * f, start.y + ty * f};
  } else if (std::fabs(tx * wy - ty * wx) < STRAIGHT_EPSILON && std::fabs(num) < STRAIGHT_EPSILON) {
    c1 = c2 = PlanePoint{(c1.x + start.x) * 0.5, (c1.y + start.y) * 0.5};
  }
  return {start, c1, c2, end};
}

BezierSpline fit_spline(const PlanePath& path, double splice_angle,
                        std::span<const PlanePoint> keep) {
  const std::size_t count = path.size();
  if (count < 3) return BezierSpline{PlanePoint{0.0, 0.0}};
  if (count == 3) return BezierSpline{path[0], path[1], path[1], path[1]};
  const std::size_t f = count - 1;
  const std::vector<bool> flags = splice_flags(path, splice_angle);
  std::vector<std::size_t> cuts;
  for (std::size_t k = 0; k < f; ++k) {
    if (flags[k]) cuts.push_back(k);
  }
  // A lone cut gets its opposite index: for f = 10 and a cut at 7, that is (5 + 7) % 10 = 2. The
  // cuts therefore need not ascend, since only their cyclic order matters.
  if (cuts.empty()) cuts.push_back(0);
  // A closed outline is always cut in at least two places.
  if (cuts.size() == 1) cuts.push_back((f / 2 + cuts[0]) % f);
  // Added after the splice points have been settled, so that the outline's other sections stay
  // exactly as they were.
  if (!keep.empty()) {
    for (std::size_t k = 0; k < f; ++k) {
      if (std::find(keep.begin(), keep.end(), path[k]) != keep.end() &&
          std::find(cuts.begin(), cuts.end(), k) == cuts.end()) {
        cuts.push_back(k);
      }
    }
    std::sort(cuts.begin(), cuts.end());
  }

  BezierSpline spline;
  spline.reserve(1 + 3 * cuts.size());
  std::vector<PlanePoint> wrapped;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::size_t o = cuts[i];
    const std::size_t e = cuts[(i + 1) % cuts.size()];
    std::span<const PlanePoint> section;
    if (o < e) {
      section = std::span<const PlanePoint>(path.data() + o, e - o + 1);
    } else {
      // The wrapping section runs from o to the last distinct point f - 1, then on from 0 through
      // e, skipping index f. With f = 10 and cuts 2 and 7, it runs 7, 8, 9, 0, 1, 2.
      wrapped.assign(path.begin() + static_cast<std::ptrdiff_t>(o),
                     path.begin() + static_cast<std::ptrdiff_t>(f));
      wrapped.insert(wrapped.end(), path.begin(),
                     path.begin() + static_cast<std::ptrdiff_t>(e) + 1);
      section = wrapped;
    }
    const std::array<PlanePoint, 4> fitted = fit_section(section);
    // Each section starts at the previous one's end, so only the first start is written.
    if (i == 0) spline.push_back(fitted[0]);
    spline.push_back(fitted[1]);
    spline.push_back(fitted[2]);
    spline.push_back(fitted[3]);
  }
  return spline;
}

}  // namespace pictaro::trace
