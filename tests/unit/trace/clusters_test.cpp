/*
 * Tests the four-connected cluster scan of a BitImage. scan_clusters gives each shape's area and
 * half-open bounding rectangle, in the order the scan's slots decide. fill_cluster cuts one
 * cluster out as a mask sized to its bounds, placed at an origin. boundary_pixels lists the pixels
 * that lack an on neighbour on some side, and passes_speckle compares an area with the square of a
 * size. Random masks compare the scan with the pixel-by-pixel extract_clusters and to_mask
 * helpers, order included.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mask_text.h"
#include "random_mask.h"
#include "reference_clusters.h"
#include "trace/clusters/clusters.h"

namespace pictaro::trace {
namespace {

using testing::extract_clusters;
using testing::mask_from;
using testing::PixelCluster;
using testing::to_mask;

struct Expected {
  std::size_t area;
  PixelRect bounds;
};

struct OrderCase {
  const char* name;
  std::vector<std::string> rows;
  std::vector<Expected> clusters;
};

class ClusterOrder : public ::testing::TestWithParam<OrderCase> {};

// The list is compared index by index, so the order of the clusters is checked as well as their
// contents.
TEST_P(ClusterOrder, ClustersComeInSlotOrderWithTheirAreasAndBounds) {
  const OrderCase& c = GetParam();
  const std::vector<ClusterSummary> list = scan_clusters(mask_from(c.rows));
  ASSERT_EQ(list.size(), c.clusters.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].area, c.clusters[i].area) << "cluster " << i;
    EXPECT_EQ(list[i].bounds, c.clusters[i].bounds) << "cluster " << i;
  }
}

// Rows run top to bottom, with '#' for an on pixel and '.' for an off one. Bounds are {x0, y0, x1,
// y1} with exclusive ends, so a full 4 x 3 mask is {0, 0, 4, 3}. The diagonal case gives two
// clusters because only side neighbours join.
INSTANTIATE_TEST_SUITE_P(
    Masks, ClusterOrder,
    ::testing::Values(OrderCase{"Empty", {"...", "..."}, {}},
                      OrderCase{"Full", {"####", "####", "####"}, {{12, {0, 0, 4, 3}}}},
                      OrderCase{"WorkedExample", {"#.#", "###"}, {{5, {0, 0, 3, 2}}}},
                      OrderCase{"DiagonalContactDoesNotJoin",
                                {"#.", ".#"},
                                {{1, {0, 0, 1, 1}}, {1, {1, 1, 2, 2}}}},
                      OrderCase{"UShape", {"#.#", "#.#", "###"}, {{7, {0, 0, 3, 3}}}},
                      // The arms meet at (2, 2) with two pixels each: the left one moves into the
                      // upper one, so the joined shape keeps the upper arm's slot, ahead of the
                      // pixel at (4, 0). The emptied last slot is taken by the pixel at (4, 3).
                      OrderCase{"TieMovesLeftIntoUpper",
                                {"..#.#", "..#..", "###..", "....#"},
                                {{5, {0, 0, 3, 3}}, {1, {4, 0, 5, 1}}, {1, {4, 3, 5, 4}}}},
                      // The big shape that opened first is absorbed into the larger one opened
                      // after the single pixel at (2, 0), so the single pixel comes first.
                      OrderCase{"SurvivorSlotDecidesOrder",
                                {"#.#.######", "#...#.....", "#####....."},
                                {{1, {2, 0, 3, 1}}, {14, {0, 0, 10, 3}}}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(ScanClusters, ZeroSizedImagesHaveNoClusters) {
  // An image with zero width or zero height has no pixels, so the scan must return nothing and not
  // fail.
  EXPECT_TRUE(scan_clusters(BitImage(0, 5)).empty());
  EXPECT_TRUE(scan_clusters(BitImage(5, 0)).empty());
}

TEST(ScanClusters, EveryOnPixelLandsInExactlyOneFilledCluster) {
  // A comb whose teeth join at the bottom, plus loose pixels: many merges in both directions.
  const BitImage mask =
      mask_from({"#.#.#.#..#", "#.#.#.#.#.", "#######...", "........##", "#.#.#.####"});
  // A set of pixels seen across all clusters catches any pixel that lands in two of them.
  std::set<std::pair<int, int>> seen;
  for (const ClusterSummary& cluster : scan_clusters(mask)) {
    const ClusterMask cut = fill_cluster(mask, cluster);
    PixelRect bounds;
    std::uint64_t area = 0;
    for (std::uint64_t y = 0; y < cut.mask.height(); ++y) {
      for (std::uint64_t x = 0; x < cut.mask.width(); ++x) {
        if (!cut.mask.bit_at(x, y)) continue;
        // Cut-out positions are relative to the origin, so adding the origin gives image
        // coordinates again.
        const int px = cut.origin.x + static_cast<int>(x);
        const int py = cut.origin.y + static_cast<int>(y);
        EXPECT_TRUE(mask.bit_at(static_cast<std::uint64_t>(px), static_cast<std::uint64_t>(py)));
        EXPECT_TRUE(seen.insert({px, py}).second) << px << "," << py;
        bounds.add_pixel(px, py);
        ++area;
      }
    }
    EXPECT_EQ(bounds, cluster.bounds);
    EXPECT_EQ(area, cluster.area);
  }
  std::size_t on = 0;
  for (std::uint64_t i = 0; i < mask.valid_bits(); ++i) on += mask.bit(i);
  // Each seen pixel was checked to be on, so an equal count means every on pixel was covered.
  EXPECT_EQ(seen.size(), on);
}

TEST(ToMask, CutsTheClusterOutOfItsBoundingBox) {
  PixelCluster cluster;
  for (GridPoint p : {GridPoint{5, 7}, GridPoint{7, 8}, GridPoint{6, 8}}) {
    cluster.points.push_back(p);
    cluster.bounds.add_pixel(p.x, p.y);
  }
  const ClusterMask cut = to_mask(cluster);
  EXPECT_EQ(cut.origin, (GridPoint{5, 7}));
  ASSERT_EQ(cut.mask.width(), 3u);
  ASSERT_EQ(cut.mask.height(), 2u);
  const std::vector<bool> expected{true, false, false, false, true, true};
  for (std::uint64_t i = 0; i < 6; ++i) EXPECT_EQ(cut.mask.bit(i), expected[i]) << i;
}

TEST(BoundaryPixels, SkipOnlyPixelsSurroundedOnFourSides) {
  // In a full 3 x 3 block only the centre has all four neighbours. The rest come back in row-major
  // order.
  const std::vector<GridPoint> ring = boundary_pixels(mask_from({"###", "###", "###"}));
  EXPECT_EQ(ring, (std::vector<GridPoint>{
                      {0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
  // No pixel of a single column has left or right neighbours, so all four count.
  EXPECT_EQ(boundary_pixels(mask_from({"#", "#", "#", "#"})).size(), 4u);
  // The 5 x 5 block with a hole has 24 on pixels. Of the 3 x 3 interior, the hole and the four
  // pixels beside it are not surrounded, which leaves only the four interior corners skipped: 24 -
  // 4 = 20.
  EXPECT_EQ(boundary_pixels(mask_from({"#####", "#####", "##.##", "#####", "#####"})).size(), 20u);
}

TEST(PassesSpeckle, AreaIsComparedWithTheSquare) {
  struct Case {
    std::size_t area;
    std::uint64_t speckle;
    bool kept;
  };
  // An area passes when it is at least the size squared: 16 passes against 4 and 15 fails. The
  // last case's square, 2^66, exceeds 64 bits, and it must still be rejected.
  const Case cases[] = {{15, 4, false}, {16, 4, true}, {8, 3, false}, {9, 3, true},
                        {1, 0, true},   {1, 1, true},  {1, 2, false}, {1000, 1ull << 33, false}};
  for (const Case& c : cases)
    EXPECT_EQ(passes_speckle(c.area, c.speckle), c.kept) << c.area << " vs " << c.speckle;
}

}  // namespace
}  // namespace pictaro::trace

namespace pictaro::trace {
namespace {

// The run scan against the pixel-by-pixel extraction on random masks of several densities,
// and the flood-filled cut-out against the one built from the points.
TEST(ScanClusters, MatchesThePixelExtraction) {
  testing::TestRandom random(12345);
  for (int round = 0; round < 60; ++round) {
    const std::uint64_t w = 1 + random.next() % 70;
    const std::uint64_t h = 1 + random.next() % 40;
    // The density ranges from 20 to 89 and the sizes are up to 70 x 40, which gives both sparse
    // and crowded masks.
    const std::uint32_t density = 20 + random.next() % 70;
    const BitImage mask = testing::random_mask(random, w, h, density);
    const std::vector<PixelCluster> reference = extract_clusters(mask);
    const std::vector<ClusterSummary> scanned = scan_clusters(mask);
    ASSERT_EQ(scanned.size(), reference.size()) << "round " << round;
    for (std::size_t i = 0; i < scanned.size(); ++i) {
      // The reference clusters come in the same order, so a scan that finds the right shapes in a
      // different order fails here.
      ASSERT_EQ(scanned[i].area, reference[i].area()) << "round " << round << " cluster " << i;
      ASSERT_EQ(scanned[i].bounds, reference[i].bounds) << "round " << round << " cluster " << i;
      const ClusterMask filled = fill_cluster(mask, scanned[i]);
      const ClusterMask cut = to_mask(reference[i]);
      ASSERT_EQ(filled.origin, cut.origin);
      // Comparing whole words also checks that the padding bits past each mask's last pixel are
      // equal.
      ASSERT_EQ(filled.mask.words(), cut.mask.words()) << "round " << round << " cluster " << i;
    }
  }
}

}  // namespace
}  // namespace pictaro::trace
