/*
 * Checks the builder's scan phase against fixed expectations: slot reuse in a 2×2 picture, one
 * cluster per pixel in a single row, key pixels left unlabelled, and a stepped scan matching a
 * one-step scan. It also checks that labels and clusters agree under diagonal joining on many
 * random pictures. Each test builds through builder_for, scans with run_scan, and then reads
 * slots, labels and the area histogram.
 */
#include <gtest/gtest.h>

#include <random>

#include "test_pictures.h"
#include "trace/color_clusters/builder.h"

namespace pictaro::trace {
namespace {

using testing::BLACK;
using testing::WHITE;

// Every labelled pixel sits in its cluster's list once, every listed pixel carries its
// cluster's label, and bounds and sums agree with the pixels of the picture.
void expect_consistent(const ClusterBuilder& b, const ColorRaster& picture) {
  const auto& labels = b.pixel_labels();
  // Counts how many cluster lists hold each pixel; a label-0 pixel can be listed only by slot 0,
  // because the assert requires the label to equal the slot.
  std::vector<int> seen(labels.size(), 0);
  for (std::uint32_t k = 0; k < b.slot_count(); ++k) {
    const ColorCluster c = b.cluster(k);
    PixelRect bounds;
    ChannelSums sums;
    for (const std::uint32_t p : c.pixels) {
      // A failing ASSERT here leaves only this helper, not the calling test.
      ASSERT_EQ(labels[p], k) << "pixel " << p;
      seen[p] += 1;
      bounds.add_pixel(static_cast<std::int32_t>(p % b.width()),
                       static_cast<std::int32_t>(p / b.width()));
      sums.add(picture.pixel(p % b.width(), p / b.width()));
    }
    EXPECT_EQ(c.bounds, bounds) << "cluster " << k;
    EXPECT_EQ(c.sums, sums) << "cluster " << k;
  }
  for (std::size_t p = 0; p < labels.size(); ++p) {
    if (labels[p] != 0) {
      EXPECT_EQ(seen[p], 1) << "pixel " << p;
    } else {
      EXPECT_LE(seen[p], 1) << "pixel " << p;
    }
  }
}

TEST(ScanTest, TwoByTwoOfOneColourReusesTheEmptiedSlot) {
  auto settings = testing::run_settings(testing::raster_of(2, 2, WHITE));
  ClusterBuilder b = testing::builder_for(std::move(settings));
  testing::run_scan(b);
  // Pixels 0, 1 and 2 each open a new slot (1, 2, 3). Pixel 3 sees up 2 and left 3 of equal size,
  // folds 3 into 2 and rolls next_label back to 3. It then takes label 2 because it matches both
  // up and up-left.
  ASSERT_EQ(b.slot_count(), 4u);
  EXPECT_EQ(b.cluster(1).pixels, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(b.cluster(2).pixels, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_TRUE(b.cluster(3).pixels.empty());
  EXPECT_EQ(b.next_label(), 3u);
  EXPECT_EQ(b.pixel_labels(), (std::vector<std::uint32_t>{1, 2, 2, 2}));
  EXPECT_EQ(b.area_histogram(), (std::vector<AreaCount>{{1, 1}, {3, 1}}));
  EXPECT_EQ(b.phase(), 2u);
  EXPECT_EQ(b.phase_cursor(), 0u);
  EXPECT_EQ(b.cluster(2).own_sums, b.cluster(2).sums);
}

TEST(ScanTest, SingleRowLeavesOneClusterPerPixel) {
  ClusterBuilder b = testing::builder_for(testing::run_settings(testing::raster_of(6, 1, WHITE)));
  testing::run_scan(b);
  // With no row above there is no up-left match, so each pixel of the first row opens its own
  // cluster.
  EXPECT_EQ(b.pixel_labels(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(b.area_histogram(), (std::vector<AreaCount>{{1, 6}}));
}

TEST(ScanTest, TopLeftPixelStaysAloneWithoutDiagonalJoining) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    ClusterBuilder b =
        testing::builder_for(testing::run_settings(testing::random_picture(rng, 9, 7, 2, 3)));
    testing::run_scan(b);
    EXPECT_EQ(b.cluster(b.pixel_labels()[0]).pixels, (std::vector<std::uint32_t>{0}));
  }
}

TEST(ScanTest, KeyPixelsBelongToNoCluster) {
  const PixelColor key{255, 0, 0, 255};
  auto settings = testing::run_settings(
      testing::raster_from({"wwww", "wkkw", "wwww"}, {{'w', WHITE}, {'k', key}}));
  settings.transparent_key = key;
  const ColorRaster picture = settings.image;
  ClusterBuilder b = testing::builder_for(std::move(settings));
  testing::run_scan(b);
  // Row 1 starts at index 4, so 5 and 6 are its two key pixels; the other 10 of the 12 pixels must
  // all be clustered.
  EXPECT_EQ(b.pixel_labels()[5], 0u);
  EXPECT_EQ(b.pixel_labels()[6], 0u);
  EXPECT_TRUE(b.cluster(0).pixels.empty());
  std::uint64_t clustered = 0;
  for (std::uint32_t k = 0; k < b.slot_count(); ++k) clustered += b.area(k);
  EXPECT_EQ(clustered, 10u);
  expect_consistent(b, picture);
}

TEST(ScanTest, StepsCoverAtMostPixelsPerStepAndGiveTheSameClusters) {
  std::mt19937 rng(11);
  const ColorRaster picture = testing::random_picture(rng, 13, 11, 3, 6);
  auto whole = testing::run_settings(picture);
  ClusterBuilder reference = testing::builder_for(std::move(whole));
  // A pixels_per_step of 25600 covers all 143 pixels, yet this first step still reports the build
  // as unfinished.
  ASSERT_FALSE(reference.step());
  ASSERT_EQ(reference.phase(), 2u);

  auto stepped = testing::run_settings(picture);
  stepped.pixels_per_step = 40;
  ClusterBuilder b = testing::builder_for(std::move(stepped));
  // With 143 pixels in steps of 40, the cursor reads 40, 80 and 120 while scanning, and the fourth
  // step covers the last 23 pixels and leaves the scan phase.
  for (const std::uint32_t cursor : {40u, 80u, 120u}) {
    ASSERT_FALSE(b.step());
    ASSERT_EQ(b.phase(), 1u);
    EXPECT_EQ(b.phase_cursor(), cursor);
  }
  ASSERT_FALSE(b.step());  // 143 pixels: the fourth step ends the scan
  EXPECT_EQ(b.phase(), 2u);
  EXPECT_EQ(b.pixel_labels(), reference.pixel_labels());
  EXPECT_EQ(b.area_histogram(), reference.area_histogram());
}

// With diagonal joining a pixel can join its upper-left neighbour's cluster right after the
// bridging step emptied that cluster's slot and handed it to the next new cluster. The pixel
// must not be lost when the next cluster takes the slot.
TEST(ScanTest, DiagonalJoinAfterSlotReuseKeepsThePixel) {
  // Grey levels 0, 64, 128 and 192, compared on their top two bits with tolerance 1.
  auto grey = [](std::uint8_t v) { return PixelColor{v, v, v, 255}; };
  auto settings = testing::run_settings(
      testing::raster_from({"13102", "30020", "01021", "32213", "23003", "02221"},
                           {{'0', grey(0)}, {'1', grey(64)}, {'2', grey(128)}, {'3', grey(192)}}));
  settings.join_diagonals = true;
  settings.is_same_color_a = 6;
  const ColorRaster picture = settings.image;
  ClusterBuilder b = testing::builder_for(std::move(settings));
  testing::run_scan(b);
  expect_consistent(b, picture);
}

TEST(ScanTest, DiagonalJoiningKeepsLabelsAndClustersConsistent) {
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    std::uniform_int_distribution<int> side(1, 12);
    auto settings = testing::run_settings(testing::random_picture(
        rng, static_cast<std::uint64_t>(side(rng)), static_cast<std::uint64_t>(side(rng)), 4, 3));
    settings.join_diagonals = true;
    settings.is_same_color_a = 6;  // top two bits: plenty of chained, non-transitive matches
    const ColorRaster picture = settings.image;
    ClusterBuilder b = testing::builder_for(std::move(settings));
    testing::run_scan(b);
    expect_consistent(b, picture);
    // Stops at the first failing round so that one failure is not reported again for every later
    // round.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ScanTest, EmptyPictureFinishes) {
  ClusterBuilder b = testing::builder_for(testing::run_settings(testing::raster_of(0, 0, WHITE)));
  int steps = 0;
  while (!b.step()) ASSERT_LT(++steps, 5);
  EXPECT_TRUE(b.output_order().empty());
  EXPECT_TRUE(b.area_histogram().empty());
}

}  // namespace
}  // namespace pictaro::trace
