#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "trace/paths/curve_fit.h"
#include "trace/paths/smooth.h"
#include "trace/paths/spline.h"

namespace pictaro::trace {
namespace {

PlanePoint along(PlanePoint a, PlanePoint b, double f) {
  return PlanePoint{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

PlanePoint bezier_at(const CubicSegment& c, double t) {
  const double s = 1 - t;
  return PlanePoint{
      s * s * s * c[0].x + 3 * s * s * t * c[1].x + 3 * s * t * t * c[2].x + t * t * t * c[3].x,
      s * s * s * c[0].y + 3 * s * s * t * c[1].y + 3 * s * t * t * c[2].y + t * t * t * c[3].y};
}

// Distance from p to the nearest of many samples of the segment.
double distance_to(const CubicSegment& c, PlanePoint p) {
  double best = INFINITY;
  for (int i = 0; i <= 2000; ++i) {
    const PlanePoint q = bezier_at(c, i / 2000.0);
    best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
  }
  return best;
}

PlanePath regular_polygon(int sides, double radius) {
  PlanePath out;
  for (int i = 0; i < sides; ++i) {
    const double a = TWO_PI * i / sides;
    out.push_back({50 + radius * std::cos(a), 50 + radius * std::sin(a)});
  }
  out.push_back(out.front());
  return out;
}

TEST(FitCubics, TwoPointsGiveTheStraightCubic) {
  const std::vector<PlanePoint> pts{{1, 2}, {7, -4}};
  const std::vector<CubicSegment> fit = fit_cubics(pts, 10.0);
  ASSERT_EQ(fit.size(), 1u);
  EXPECT_EQ(fit[0][0], pts[0]);
  EXPECT_EQ(fit[0][1], along(pts[0], pts[1], 0.33));
  EXPECT_EQ(fit[0][2], along(pts[0], pts[1], 0.66));
  EXPECT_EQ(fit[0][3], pts[1]);
  EXPECT_TRUE(fit_cubics(std::vector<PlanePoint>{{1, 2}}, 10.0).empty());
}

TEST(FitCubics, EveryPointStaysWithinTheMaximumError) {
  // Half a circle of radius 60: too bent for one segment at the tighter tolerances.
  std::vector<PlanePoint> arc;
  for (int i = 0; i <= 60; ++i) {
    const double a = PI * i / 60;
    arc.push_back({60 * std::cos(a), 60 * std::sin(a)});
  }
  for (double max_error : {10.0, 1.0, 0.1}) {
    const std::vector<CubicSegment> fit = fit_cubics(arc, max_error);
    ASSERT_FALSE(fit.empty());
    EXPECT_EQ(fit.front()[0], arc.front());
    EXPECT_EQ(fit.back()[3], arc.back());
    for (std::size_t k = 0; k + 1 < fit.size(); ++k) EXPECT_EQ(fit[k][3], fit[k + 1][0]);
    for (const PlanePoint& p : arc) {
      double best = INFINITY;
      for (const CubicSegment& c : fit) best = std::min(best, distance_to(c, p));
      EXPECT_LE(best, max_error) << "max error " << max_error << " at " << p.x << "," << p.y;
    }
    if (max_error < 1.0) {
      EXPECT_GT(fit.size(), 1u);
    }
    // The first segment alone is the same as the first of the full fit.
    CubicSegment first;
    ASSERT_TRUE(fit_first_cubic(arc, max_error, first));
    EXPECT_EQ(first, fit.front());
  }
}

TEST(FitSpline, SquareOfRightAnglesGivesThirteenPoints) {
  const PlanePath square{{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}};
  const BezierSpline spline = fit_spline(square, PI / 4);
  ASSERT_EQ(spline.size(), 13u);
  EXPECT_EQ(spline[0], square[0]);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(spline[3 * k + 1], along(square[k], square[k + 1], 0.33)) << k;
    EXPECT_EQ(spline[3 * k + 2], along(square[k], square[k + 1], 0.66)) << k;
    EXPECT_EQ(spline[3 * k + 3], square[k + 1]) << k;
  }
}

TEST(FitSpline, TinyPaths) {
  EXPECT_EQ(fit_spline(PlanePath{{3, 5}, {3, 5}}, 1.0), (BezierSpline{{0, 0}}));
  EXPECT_EQ(fit_spline(PlanePath{{1, 2}, {5, 6}, {1, 2}}, 1.0),
            (BezierSpline{{1, 2}, {5, 6}, {5, 6}, {5, 6}}));
}

TEST(SpliceFlags, TurnsAddUpUntilTheyReachTheSpliceAngle) {
  // Every corner of a regular octagon turns by pi/4.
  const PlanePath octagon = regular_polygon(8, 40);
  EXPECT_EQ(splice_flags(octagon, PI / 2 - 1e-9),
            (std::vector<bool>{false, true, false, true, false, true, false, true}));
  // A change of direction is a splice point by itself.
  const PlanePath zigzag{{0, 0}, {10, 0}, {20, 5}, {30, 0}, {40, 5}, {40, 20}, {0, 20}, {0, 0}};
  const std::vector<bool> flags = splice_flags(zigzag, 100.0);
  EXPECT_EQ(flags, (std::vector<bool>{false, false, true, true, false, false, false}));
}

TEST(FitSpline, CutsWithoutSplicePointsAndWithOne) {
  const PlanePath octagon = regular_polygon(8, 40);
  // No splice point: cut at 0 and f / 2.
  const BezierSpline none = fit_spline(octagon, 100.0);
  ASSERT_EQ(none.size(), 7u);
  EXPECT_EQ(none[0], octagon[0]);
  EXPECT_EQ(none[3], octagon[4]);
  EXPECT_EQ(none[6], octagon[0]);
  // The turns first reach 5.5 radians at point 7 alone: cut at 7 and at (4 + 7) mod 8 = 3.
  const BezierSpline one = fit_spline(octagon, 5.5);
  ASSERT_EQ(one.size(), 7u);
  EXPECT_EQ(one[0], octagon[7]);
  EXPECT_EQ(one[3], octagon[3]);
  EXPECT_EQ(one[6], octagon[7]);
}

TEST(FitSection, ControlsThatTurnBackMoveToTheTangentCrossing) {
  // Points of a cubic whose control polygon turns right at the start and left at the first
  // control: the fit reproduces that polygon, and the section straightens it.
  const CubicSegment source{PlanePoint{0, 0}, PlanePoint{0, 20}, PlanePoint{-10, 25},
                            PlanePoint{10, 0}};
  std::vector<PlanePoint> points;
  for (int i = 0; i <= 40; ++i) points.push_back(bezier_at(source, i / 40.0));
  CubicSegment raw;
  ASSERT_TRUE(fit_first_cubic(points, FIT_MAX_ERROR, raw));
  ASSERT_NE(raw[1], raw[2]);
  const std::array<PlanePoint, 4> fitted = fit_section(points);
  EXPECT_EQ(fitted[0], points.front());
  EXPECT_EQ(fitted[3], points.back());
  EXPECT_EQ(fitted[1], fitted[2]);
  // The crossing lies on the start tangent (through the first control) and on the end
  // tangent (through the second).
  const PlanePoint c = fitted[1];
  const auto cross = [](PlanePoint o, PlanePoint a, PlanePoint b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  EXPECT_NEAR(cross(points.front(), raw[1], c), 0.0, 1e-6);
  EXPECT_NEAR(cross(points.back(), raw[2], c), 0.0, 1e-6);
}

TEST(FitSection, ArcIsLeftAlone) {
  std::vector<PlanePoint> arc;
  for (int i = 0; i <= 10; ++i) {
    const double a = PI / 2 * i / 10;
    arc.push_back({20 * std::cos(a), 20 * std::sin(a)});
  }
  CubicSegment raw;
  ASSERT_TRUE(fit_first_cubic(arc, FIT_MAX_ERROR, raw));
  const std::array<PlanePoint, 4> fitted = fit_section(arc);
  EXPECT_EQ(fitted[1], raw[1]);
  EXPECT_EQ(fitted[2], raw[2]);
}

}  // namespace
}  // namespace pictaro::trace
