/*
 * Checks the smoothing stage step by step: the signed turning angle, the corner flags built from
 * it against a threshold, a single subdivide pass that splits long edges and pushes each new
 * midpoint outwards, and smooth_outline, which repeats passes up to a limit. The grid paths are
 * turned into plane paths by plane so that expected results can be written as exact doubles, and
 * SQUARE8, an 8 x 8 closed square, serves most cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "trace/paths/smooth.h"

namespace pictaro::trace {
namespace {

PlanePath plane(const GridPath& path) {
  PlanePath out;
  for (const GridPoint& p : path)
    out.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  return out;
}

const GridPath SQUARE8{{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}};

// y grows downwards, so a positive angle is a clockwise turn as seen on screen, and a reversal
// gives +pi rather than -pi.
TEST(TurningAngle, SignFollowsScreenClockwise) {
  struct Case {
    PlanePoint prev, point, next;
    double expected;
  };
  const Case cases[] = {
      {{0, 0}, {1, 0}, {2, 0}, 0.0},       // straight on
      {{0, 0}, {1, 0}, {1, 1}, PI / 2},    // east then south: clockwise on screen
      {{0, 0}, {1, 0}, {1, -1}, -PI / 2},  // east then north
      {{0, 0}, {1, 0}, {0, 0}, PI},        // U-turn lands on +pi
      {{1, 0}, {0, 0}, {-1, 0}, 0.0},      // westwards, straight
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(turning_angle(c.prev, c.point, c.next), c.expected)
        << c.point.x << "," << c.point.y << " -> " << c.next.x << "," << c.next.y;
  }
  // A zero-length incoming edge has no direction, so the angle is NaN.
  EXPECT_TRUE(std::isnan(turning_angle({0, 0}, {0, 0}, {1, 0})));
}

TEST(CornerFlags, RightAnglesAgainstTheThreshold) {
  // A right angle turns by about 1.57, which is above 1.0 but below 2.0. One flag is returned for
  // each vertex, that is, the point count less the repeated closing point.
  EXPECT_EQ(corner_flags(SQUARE8, 1.0), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(corner_flags(SQUARE8, 2.0), (std::vector<bool>{false, false, false, false}));
  // A degenerate two-point path has NaN angles, which are never corners.
  EXPECT_EQ(corner_flags(GridPath{{3, 5}, {3, 5}}, 0.5), (std::vector<bool>{false}));
  // A lone point has no vertex to flag.
  EXPECT_TRUE(corner_flags(GridPath{{3, 5}}, 0.5).empty());
}

struct PassCase {
  const char* name;
  GridPath input;
  std::vector<bool> flags;
  double segment_length;
  PlanePath expected;
  bool done;
};

class SubdividePass : public ::testing::TestWithParam<PassCase> {};

TEST_P(SubdividePass, SplitsLongEdgesAndPushesTheNewPointOutwards) {
  const PassCase& c = GetParam();
  const SubdividedPath out = subdivide_pass(plane(c.input), c.flags, c.segment_length);
  EXPECT_EQ(out.path, c.expected);
  EXPECT_EQ(out.done, c.done);
  // The flags must stay one shorter than the closed path after new points are inserted.
  EXPECT_EQ(out.flags.size() + 1, out.path.size());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SubdividePass,
    ::testing::Values(
        PassCase{
            "ShortEdgesStay", SQUARE8, {false, false, false, false}, 8.0, plane(SQUARE8), true},
        PassCase{"EdgesBetweenCornersStay",
                 SQUARE8,
                 {true, true, true, true},
                 2.0,
                 plane(SQUARE8),
                 true},
        PassCase{"NoCorners",
                 SQUARE8,
                 {false, false, false, false},
                 2.0,
                 {{0, 0}, {4, -1}, {8, 0}, {9, 4}, {8, 8}, {4, 9}, {0, 8}, {-1, 4}, {0, 0}},
                 false},
        // The corner at (0, 0) is its own reference: the push is half as large next to it.
        PassCase{"OneCorner",
                 SQUARE8,
                 {true, false, false, false},
                 2.0,
                 {{0, 0}, {4, -0.5}, {8, 0}, {9, 4}, {8, 8}, {4, 9}, {0, 8}, {-0.5, 4}, {0, 0}},
                 false},
        // The short sides have a neighbour more than twice as long and are left alone.
        PassCase{"LongNeighbourKeepsShortEdge",
                 GridPath{{0, 0}, {10, 0}, {10, 3}, {0, 3}, {0, 0}},
                 {false, false, false, false},
                 2.0,
                 {{0, 0}, {5, -0.375}, {10, 0}, {10, 3}, {5, 3.375}, {0, 3}, {0, 0}},
                 false}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST(SmoothOutline, CornersStopSplittingAndTheResultIsClosed) {
  // With a threshold of 1.0, every vertex is a corner. Edges between corners are never split, so
  // the square comes back unchanged.
  EXPECT_EQ(smooth_outline(SQUARE8, 1.0, 2.0, 10), plane(SQUARE8));
}

TEST(SmoothOutline, IterationLimitCountsPasses) {
  const PlanePath one = smooth_outline(SQUARE8, 2.0, 2.0, 1);
  // The first pass splits all four 8-long edges: 5 points plus 4 midpoints make 9. The second pass
  // splits the eight 4-long edges again, which makes 17.
  EXPECT_EQ(one.size(), 9u);
  const PlanePath two = smooth_outline(SQUARE8, 2.0, 2.0, 2);
  EXPECT_EQ(two.size(), 17u);
  const PlanePath many = smooth_outline(SQUARE8, 2.0, 2.0, 50);
  EXPECT_EQ(many.front(), many.back());
  // Passes stop once every new half is at most the segment length.
  for (std::size_t i = 0; i + 1 < many.size(); ++i) {
    // The 1e-9 allows for rounding in the pushed midpoints.
    EXPECT_LE(std::hypot(many[i + 1].x - many[i].x, many[i + 1].y - many[i].y), 2.0 + 1e-9) << i;
  }
}

}  // namespace
}  // namespace pictaro::trace
