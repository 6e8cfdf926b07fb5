/*
 * Tests the colour cluster builder: the scan that labels pixels into clusters, then the merge that
 * settles clusters as roots or layers. Most tests use a 5 x 5 white picture with one black dot,
 * whose area 1 and distance 765 make each layer-rule boundary easy to trace. Some tests drive a
 * ClusterBuilder by hand (run_scan, then step until it returns true) and inspect its slots between
 * phases. Others call build_clusters and read the finished container, whose output_order lists
 * layers first and the root last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "test_pictures.h"
#include "trace/color_clusters/runner.h"

namespace pictaro::trace {
namespace {

using testing::BLACK;
using testing::WHITE;

// The dot is pixel index 12, that is row 2 times width 5 plus column 2.
ColorRaster dot_picture() {
  return testing::raster_from({"wwwww", "wwwww", "wwbww", "wwwww", "wwwww"},
                              {{'w', WHITE}, {'b', BLACK}});
}

// Layering needs min_area < area < max_area and distance > contrast, all strict (see
// LayerRuleBoundaries), so this lets the dot (area 1, distance 765) become a layer.
ClusterRunSettings dot_settings() {
  auto s = testing::run_settings(dot_picture());
  s.layer_min_area = 0;
  s.layer_max_area = 25;
  s.layer_contrast = 16;
  return s;
}

// 1 + 1 + 23 = 25: the scan leaves pixel 0 and the dot as single-pixel clusters, and all other
// white pixels as one cluster.
TEST(MergeTest, DotPictureScansIntoCornerWhiteAndBlack) {
  ClusterBuilder b = testing::builder_for(dot_settings());
  testing::run_scan(b);
  std::vector<std::uint64_t> areas;
  // Slots emptied by a join report area 0 and are skipped.
  for (std::uint32_t k = 0; k < b.slot_count(); ++k) {
    if (b.area(k) > 0) areas.push_back(b.area(k));
  }
  std::sort(areas.begin(), areas.end());
  EXPECT_EQ(areas, (std::vector<std::uint64_t>{1, 1, 23}));
  EXPECT_EQ(b.cluster(b.pixel_labels()[0]).area(), 1u);
  EXPECT_EQ(b.cluster(b.pixel_labels()[12]).area(), 1u);
}

// The dot settles first as a layer; the white root grows to all 25 pixels and records the dot as
// enclosed.
TEST(MergeTest, EnclosedDotKeepsItsOwnLayer) {
  auto result = build_clusters(dot_settings());
  ASSERT_TRUE(result.has_value());
  const ClusterContainer& c = *result;
  ASSERT_EQ(c.output_order.size(), 2u);
  const ColorCluster dot = c.cluster(c.output_order[0]);
  const ColorCluster white = c.cluster(c.output_order[1]);
  EXPECT_EQ(dot.pixels, (std::vector<std::uint32_t>{12}));
  EXPECT_EQ(mean_color(dot.own_sums), BLACK);
  EXPECT_EQ(white.area(), 25u);
  EXPECT_EQ(mean_color(white.own_sums), WHITE);
  EXPECT_EQ(white.enclosed_pixels, (std::vector<std::uint32_t>{12}));
  EXPECT_EQ(white.bounds, (PixelRect{0, 0, 5, 5}));
  // Every pixel, the dot's included, is labelled with the white root now.
  for (const std::uint32_t label : c.pixel_labels) EXPECT_EQ(label, c.output_order[1]);
}

// With min_area 16 the dot cannot be a layer and joins the white, so the own mean is 24 * 255 / 25
// = 244.8, truncated to 244.
TEST(MergeTest, DotTooSmallForALayerDissolves) {
  auto s = dot_settings();
  s.layer_min_area = 16;
  auto result = build_clusters(std::move(s));
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->output_order.size(), 1u);
  const ColorCluster white = result->cluster(result->output_order[0]);
  EXPECT_EQ(white.area(), 25u);
  EXPECT_EQ(mean_color(white.own_sums), (PixelColor{244, 244, 244, 255}));
  EXPECT_TRUE(white.enclosed_pixels.empty());
}

struct LayerCase {
  const char* name;
  std::uint64_t min_area;
  std::uint64_t max_area;
  std::int32_t contrast;
  std::uint64_t enclosed_limit;
  bool layered;
  bool enclosed;
};

// The dot has area 1, distance 765 to the white around it, and one neighbour.
TEST(MergeTest, LayerRuleBoundaries) {
  // Each case moves one bound onto the dot's own value: min 1 or max 1 equals area 1, and contrast
  // 765 equals the distance, so none of these layers. With enclosed_limit 0, the dot's single
  // neighbour is one too many, so it layers without being enclosed.
  const LayerCase cases[] = {
      {"plain", 0, 25, 16, 1, true, true},
      {"area equals the minimum", 1, 25, 16, 1, false, false},
      {"area equals the maximum", 0, 1, 16, 1, false, false},
      {"distance equals the contrast", 0, 25, 765, 1, false, false},
      {"distance just above the contrast", 0, 25, 764, 1, true, true},
      {"no neighbour allowed for enclosure", 0, 25, 16, 0, true, false},
  };
  for (const LayerCase& lc : cases) {
    auto s = dot_settings();
    s.layer_min_area = lc.min_area;
    s.layer_max_area = lc.max_area;
    s.layer_contrast = lc.contrast;
    s.enclosed_neighbour_limit = lc.enclosed_limit;
    auto result = build_clusters(std::move(s));
    ASSERT_TRUE(result.has_value());
    // The root settles last, so it is always the back of the order.
    const std::uint32_t root = result->output_order.back();
    EXPECT_EQ(result->output_order.size(), lc.layered ? 2u : 1u) << lc.name;
    EXPECT_EQ(result->cluster(root).enclosed_pixels.size(), lc.enclosed ? 1u : 0u) << lc.name;
  }
}

// The expected orders match a sort key of distance * 65535 + label, with ties kept in input order:
// (4465, 1) and (70000, 0) both have key 70000.
TEST(MergeTest, NeighboursSortNearestFirstThenByLabel) {
  struct Case {
    std::vector<NeighbourDiff> in;
    std::vector<NeighbourDiff> out;
  };
  // Pairs of equal keys, the larger label first in each: (70000 + k, 0) and (4465 + k, 1).
  const auto equal_key_pairs = [](std::uint32_t pairs) {
    std::vector<NeighbourDiff> list;
    for (std::uint32_t k = 0; k < pairs; ++k) {
      list.push_back({70000 + k, 0});
      list.push_back({4465 + k, 1});
    }
    return list;
  };
  // One distance for every label, labels given from the highest down.
  const auto descending = [](std::uint32_t count) {
    std::vector<NeighbourDiff> list;
    for (std::uint32_t k = count; k > 0; --k) list.push_back({k, 7});
    return list;
  };
  const auto ascending = [](std::uint32_t count) {
    std::vector<NeighbourDiff> list;
    for (std::uint32_t k = 1; k <= count; ++k) list.push_back({k, 7});
    return list;
  };
  // Reversing puts each (4465 + k, 1) before its (70000 + k, 0), so stability must keep that order
  // within each pair.
  std::vector<NeighbourDiff> shuffled_pairs = equal_key_pairs(3);
  std::reverse(shuffled_pairs.begin(), shuffled_pairs.end());
  const Case cases[] = {
      // Short lists and lists of many neighbours are sorted in different ways; both stay
      // stable for equal keys and order by label for equal distances.
      {equal_key_pairs(3), equal_key_pairs(3)},
      {equal_key_pairs(40), equal_key_pairs(40)},
      {descending(5), ascending(5)},
      {descending(100), ascending(100)},
      // Reversed pairs: every (4465 + k, 1) comes before its (70000 + k, 0), pairs by key.
      {shuffled_pairs, {{4465, 1}, {70000, 0}, {4466, 1}, {70001, 0}, {4467, 1}, {70002, 0}}},
      // Equal distance: the lower label wins.
      {{{3, 40}, {9, 40}}, {{3, 40}, {9, 40}}},
      {{{2, 50}, {7, 10}}, {{7, 10}, {2, 50}}},
      // Keys 70000 and 65540: the large label outweighs one distance step.
      {{{5, 1}, {70000, 0}}, {{5, 1}, {70000, 0}}},
      // Keys 70000 and 70000: equal keys keep their ascending label order.
      {{{4465, 1}, {70000, 0}}, {{4465, 1}, {70000, 0}}},
      {{{70000, 0}, {70001, 0}, {10, 2}}, {{70000, 0}, {70001, 0}, {10, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<NeighbourDiff> sorted = c.in;
    sort_neighbours(sorted);
    EXPECT_EQ(sorted, c.out);
  }
}

// Key pixels split the 4 x 5 picture into four islands that no join can cross.
TEST(MergeTest, KeyIslandsEachSettleAsARoot) {
  const PixelColor key{0, 255, 0, 255};
  const PixelColor blue{0, 0, 255, 255};
  auto s = testing::run_settings(testing::raster_from({"wwkbb", "wwkbb", "kkkkk", "bbkww"},
                                                      {{'w', WHITE}, {'b', blue}, {'k', key}}));
  s.transparent_key = key;
  auto result = build_clusters(std::move(s));
  ASSERT_TRUE(result.has_value());
  // Four islands; each ends as a root holding all of its pixels and enters the order.
  std::vector<std::vector<std::uint32_t>> roots;
  for (const std::uint32_t label : result->output_order) {
    std::vector<std::uint32_t> pixels = result->cluster(label).pixels;
    std::sort(pixels.begin(), pixels.end());
    roots.push_back(pixels);
  }
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (std::vector<std::vector<std::uint32_t>>{
                       {0, 1, 5, 6}, {3, 4, 8, 9}, {15, 16}, {18, 19}}));
  // Key pixels hold label 0 after the merge; these are sample key pixels from rows 0, 1, 2 and 3.
  for (const std::uint32_t p : {2u, 7u, 10u, 17u}) EXPECT_EQ(result->pixel_labels[p], 0u);
}

// With every pixel keyed, no cluster has an area, so the histogram is empty and the merge must
// finish within two steps.
TEST(MergeTest, PictureOfOnlyKeyPixelsSettlesNothing) {
  const PixelColor key{255, 0, 255, 255};
  auto s = testing::run_settings(testing::raster_of(4, 3, key));
  s.transparent_key = key;
  ClusterBuilder b = testing::builder_for(std::move(s));
  testing::run_scan(b);
  EXPECT_TRUE(b.area_histogram().empty());
  int steps = 0;
  while (!b.step()) ASSERT_LT(++steps, 3);
  EXPECT_TRUE(b.output_order().empty());
}

TEST(MergeTest, WithoutKeyTheLastSettledClusterHoldsEveryPixel) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    auto result = build_clusters(testing::run_settings(testing::random_picture(rng, 17, 9, 5, 4)));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->output_order.empty());
    EXPECT_EQ(result->clusters.area(result->output_order.back()), 17u * 9u);
  }
}

// In phase 2, each step advances phase_cursor by max(before / 16, 1) area groups. At before = 32
// that is 2 groups; below 32 it is 1.
TEST(MergeTest, EachMergeStepTakesItsBudgetOfAreaGroups) {
  std::mt19937 rng(9);
  auto s = testing::run_settings(testing::random_picture(rng, 64, 48, 12, 30));
  s.layer_min_area = 4;
  ClusterBuilder b = testing::builder_for(std::move(s));
  testing::run_scan(b);
  int big_steps = 0;
  while (b.phase() == 2) {
    const std::uint32_t before = b.phase_cursor();
    const std::size_t groups = b.area_histogram().size();
    b.step();
    // The last step may take fewer groups than its budget, because only the remaining groups are
    // left.
    if (b.phase() != 2) {
      EXPECT_LE(groups - before, std::max<std::uint32_t>(before / 16, 1));
      break;
    }
    EXPECT_EQ(b.phase_cursor() - before, std::max<std::uint32_t>(before / 16, 1));
    // Counting steps from cursor 32 upwards proves that multi-group steps actually happened.
    if (before >= 32) ++big_steps;
  }
  EXPECT_GT(big_steps, 0) << "picture too plain to reach multi-group steps";
  // After phase 2 ends, step reports completion by returning true.
  EXPECT_TRUE(b.step());
}

// A shift of 8 or more is refused with an error result rather than a run.
TEST(MergeTest, RefusesAShiftOfEightOrMore) {
  auto s = testing::run_settings(testing::raster_of(2, 2, WHITE));
  s.is_same_color_a = 8;
  auto result = build_clusters(std::move(s));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "assertion failed: is_same_color_a < 8");
}

}  // namespace
}  // namespace pictaro::trace
