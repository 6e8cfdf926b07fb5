/*
 * Holds the two outline simplifiers to hand-worked answers: remove_staircase and reduce_polygon
 * each run over a parameter table, with the case name used as the test name, and point_penalty is
 * checked against exact values. The staircase cases cover a clockwise outer walk and the shared
 * hole outline walked the other way, so the orientation flag is exercised in both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "staircase_path.h"
#include "trace/paths/simplify.h"

namespace pictaro::trace {
namespace {

struct StaircaseCase {
  const char* name;
  GridPath input;
  // Tells remove_staircase which way the walk turns, so it can tell inner corners from outer ones.
  bool clockwise;
  GridPath expected;
};

class RemoveStaircase : public ::testing::TestWithParam<StaircaseCase> {};

TEST_P(RemoveStaircase, DropsTheInnerCornersOfUnitSteps) {
  EXPECT_EQ(remove_staircase(GetParam().input, GetParam().clockwise), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RemoveStaircase,
    ::testing::Values(
        StaircaseCase{"DiagonalClockwise",
                      {{0, 0},
                       {1, 0},
                       {1, 1},
                       {2, 1},
                       {2, 2},
                       {3, 2},
                       {3, 3},
                       {4, 3},
                       {4, 4},
                       {0, 4},
                       {0, 0}},
                      true,
                      {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {4, 4}, {0, 4}, {0, 0}}},
        StaircaseCase{"DiagonalAsHole",
                      testing::STAIRCASE_HOLE,
                      false,
                      {{0, 0}, {0, 4}, {4, 4}, {4, 3}, {3, 2}, {2, 1}, {1, 0}, {0, 0}}},
        // (5, 2) turns the wrong way for a clockwise walk but both of its sides are long.
        StaircaseCase{"LongSidesAlwaysKept",
                      {{0, 0}, {5, 0}, {5, 2}, {8, 2}, {8, 6}, {0, 6}, {0, 0}},
                      true,
                      {{0, 0}, {5, 0}, {5, 2}, {8, 2}, {8, 6}, {0, 6}, {0, 0}}},
        StaircaseCase{"SinglePixel",
                      {{3, 5}, {4, 5}, {4, 6}, {3, 6}, {3, 5}},
                      true,
                      {{3, 5}, {4, 5}, {4, 6}, {3, 6}, {3, 5}}},
        StaircaseCase{"Empty", {}, true, {}}),
    [](const ::testing::TestParamInfo<StaircaseCase>& info) {
      // gtest takes this as the test name suffix, so every case name must be unique and made only
      // of letters, digits and underscores.
      return std::string(info.param.name);
    });

struct ReduceCase {
  const char* name;
  GridPath input;
  GridPath expected;
};

class ReducePolygon : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(ReducePolygon, KeepsOnlyVerticesTheChordCannotStandFor) {
  EXPECT_EQ(reduce_polygon(GetParam().input), GetParam().expected);
}

// Inputs and expected outputs are closed paths that repeat the first point at the end, and the
// empty path must come back empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, ReducePolygon,
    ::testing::Values(
        ReduceCase{"SinglePixel", {{3, 5}, {4, 5}, {4, 6}, {3, 6}, {3, 5}}, {{3, 5}, {3, 5}}},
        ReduceCase{"TwoByTwoSquare",
                   {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}},
                   {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}},
        // The outer corners of a 45-degree staircase all sit within the chord's tolerance.
        ReduceCase{"Staircase",
                   {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {4, 4}, {0, 4}, {0, 0}},
                   {{0, 0}, {4, 4}, {0, 4}, {0, 0}}},
        ReduceCase{"Empty", {}, {}}),
    [](const ::testing::TestParamInfo<ReduceCase>& info) { return std::string(info.param.name); });

TEST(PointPenalty, HeronAreaSquaredOverTheBase) {
  // The triangle (3,5), (4,5), (4,6) has area 0.5 and a base of sqrt 2 from first to last point:
  // 0.25 / 1.414 gives 0.1768.
  EXPECT_NEAR(point_penalty({3, 5}, {4, 5}, {4, 6}), 0.1767766952966369, 1e-15);
  EXPECT_NEAR(point_penalty({3, 5}, {4, 5}, {3, 6}), 0.25, 1e-15);
  // Area 2 squared is 4, over a base of 2 sqrt 2, which gives sqrt 2.
  EXPECT_NEAR(point_penalty({0, 0}, {2, 0}, {2, 2}), std::sqrt(2.0), 1e-12);
  // Coincident first and last points give a zero base and a zero area, so 0 / 0 yields NaN.
  EXPECT_TRUE(std::isnan(point_penalty({3, 5}, {4, 6}, {3, 5})));
}

TEST(ReducePolygon, FirstAndLastPointsSurviveLongRuns) {
  // A long gentle line with one bump far from both ends.
  GridPath path;
  // 101 points four apart along y = 0, with only x = 200 lifted to y = 3.
  for (int x = 0; x <= 400; x += 4) path.push_back({x, x == 200 ? 3 : 0});
  path.push_back({400, 10});
  path.push_back({0, 10});
  path.push_back({0, 0});
  const GridPath reduced = reduce_polygon(path);
  ASSERT_GE(reduced.size(), 2u);
  EXPECT_EQ(reduced.front(), (GridPoint{0, 0}));
  EXPECT_EQ(reduced.back(), (GridPoint{0, 0}));
  // The lone bump must be kept even though it sits 50 points from either end.
  EXPECT_NE(std::find(reduced.begin(), reduced.end(), GridPoint{200, 3}), reduced.end());
}

}  // namespace
}  // namespace pictaro::trace
