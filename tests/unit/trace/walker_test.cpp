#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mask_text.h"
#include "staircase_path.h"
#include "trace/paths/walker.h"

namespace pictaro::trace {
namespace {

using testing::mask_from;

struct WalkCase {
  const char* name;
  std::vector<std::string> rows;
  bool clockwise;
  GridPath expected;
};

class WalkOutline : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkOutline, YieldsTheCornersInTravelOrder) {
  const WalkCase& c = GetParam();
  const pictaro::Result<GridPath> path = walk_outline(mask_from(c.rows), c.clockwise);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, c.expected);
}

const std::vector<std::string> SINGLE_PIXEL{"....", "....", "....", "....", "....", "...#"};

INSTANTIATE_TEST_SUITE_P(
    Masks, WalkOutline,
    ::testing::Values(
        WalkCase{"PixelClockwise", SINGLE_PIXEL, true, {{3, 5}, {4, 5}, {4, 6}, {3, 6}, {3, 5}}},
        WalkCase{
            "PixelCounterClockwise", SINGLE_PIXEL, false, {{3, 5}, {3, 6}, {4, 6}, {4, 5}, {3, 5}}},
        WalkCase{"EmptyMask", {"...", "..."}, true, {}},
        WalkCase{
            "FilledBlock", {"###", "###", "###"}, true, {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}},
        WalkCase{
            "LShape", {"#.", "##"}, true, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {0, 2}, {0, 0}}},
        WalkCase{
            "StaircaseAsHole", {"#...", "##..", "###.", "####"}, false, testing::STAIRCASE_HOLE},
        // At a corner shared by two diagonal pixels the first allowed step wins, so the walk
        // goes round both pixels and crosses itself there.
        WalkCase{"DiagonalPair",
                 {"#.", ".#"},
                 true,
                 {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 0}, {0, 0}}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST(WalkStepLimit, NeverBelowTheFixedFloorAndAboveEveryEdgeOfLargeMasks) {
  EXPECT_EQ(walk_step_limit(BitImage(3, 3)), 1'000'000u);
  // A 2000 x 2000 mask has 2 * 2000 * 2001 pixel edges; no boundary can be longer.
  EXPECT_EQ(walk_step_limit(BitImage(2000, 2000)), 2u * 2000u * 2001u);
}

TEST(WalkOutline, LongBoundariesOfLargeMasksAreWalkedToTheEnd) {
  // A comb with 600 teeth of height 998: its outline is about 1.2 million unit steps, more
  // than the fixed floor, and must still close.
  BitImage comb(1200, 1000);
  for (std::uint64_t x = 0; x < 1200; ++x) comb.set_bit(x, 999, true);
  for (std::uint64_t x = 0; x < 1200; x += 2) {
    for (std::uint64_t y = 0; y < 999; ++y) comb.set_bit(x, y, true);
  }
  const pictaro::Result<GridPath> path = walk_outline(comb, true);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->front(), path->back());
  // Four corners per tooth, the two bottom corners, and the start again.
  EXPECT_EQ(path->size(), 4u * 600u + 3u);
}

}  // namespace
}  // namespace pictaro::trace
