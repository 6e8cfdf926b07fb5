/*
 * Tests the colour-cluster building blocks. ColorMatch compares red, green and blue after a right
 * shift by the low three bits of its shift, within a tolerance, and ignores alpha. color_distance
 * sums channel differences. ChannelSums keep totals wide enough for very large pictures, and
 * mean_color rounds their mean down. ClusterStore keeps clusters in numbered slots, and the tests
 * drive them with open, add_pixel, link, add_layer, dissolve_layers and clear. sums covers linked
 * layers while own_sums leaves them out.
 */
#include <gtest/gtest.h>

#include "trace/color_clusters/cluster.h"
#include "trace/color_clusters/cluster_store.h"
#include "trace/color_clusters/container.h"

namespace pictaro::trace {
namespace {

struct MatchCase {
  std::int32_t shift;
  std::int32_t tolerance;
  PixelColor a;
  PixelColor b;
  bool expected;
};

TEST(ColorMatchTest, ComparesShiftedChannelsWithinTolerance) {
  const MatchCase cases[] = {
      {0, 1, {10, 10, 10, 255}, {11, 9, 10, 255}, true},
      {0, 1, {10, 10, 10, 255}, {12, 10, 10, 255}, false},
      {0, 1, {10, 10, 10, 255}, {10, 10, 12, 255}, false},
      {0, 1, {10, 10, 10, 0}, {10, 10, 10, 255}, true},  // alpha never matters
      {2, 1, {0, 0, 0, 255}, {7, 7, 7, 255}, true},      // top six bits 0 and 1
      {2, 1, {0, 0, 0, 255}, {8, 0, 0, 255}, false},     // top six bits 0 and 2
      {7, 1, {0, 0, 0, 255}, {255, 255, 255, 255}, true},
      {8, 0, {3, 0, 0, 255}, {3, 0, 0, 255}, true},  // only the low three bits of the shift
      {8, 0, {3, 0, 0, 255}, {2, 0, 0, 255}, false},
  };
  for (const MatchCase& c : cases) {
    const ColorMatch match{c.shift, c.tolerance};
    EXPECT_EQ(match(c.a, c.b), c.expected)
        << "shift " << c.shift << " red " << int(c.a.r) << " vs " << int(c.b.r);
    // Each case is also checked with its colours swapped, so the match must be symmetric.
    EXPECT_EQ(match(c.b, c.a), c.expected);
  }
}

TEST(ColorDistanceTest, SumsChannelDifferencesIgnoringAlpha) {
  // 3 * 255 = 765 at most, with alpha ignored. Below that, |10 - 13| + |20 - 18| + 0 = 5, and the
  // alpha gap of 200 adds nothing.
  EXPECT_EQ(color_distance({0, 0, 0, 0}, {255, 255, 255, 255}), 765);
  EXPECT_EQ(color_distance({10, 20, 30, 0}, {13, 18, 30, 200}), 5);
}

TEST(ChannelSumsTest, MeanStaysExactForTheLargestAdmittedPicture) {
  // 60 million white pixels: each channel sums past what 32 bits hold.
  ChannelSums million;
  for (int i = 0; i < 1'000'000; ++i) million.add(PixelColor{255, 255, 255, 255});
  ChannelSums white;
  const std::uint64_t pixels = 60'000'000;
  // 60 batches of a million pixels are added with += instead of 60 million single adds. The red
  // total 15,300,000,000 exceeds 2^32.
  for (int i = 0; i < 60; ++i) white += million;
  ASSERT_EQ(white.count, pixels);
  EXPECT_EQ(white.r, pixels * 255);
  EXPECT_EQ(mean_color(white), (PixelColor{255, 255, 255, 255}));
}

TEST(ChannelSumsTest, MeanRoundsDown) {
  ChannelSums sums;
  for (int i = 0; i < 24; ++i) sums.add(PixelColor{255, 255, 255, 255});
  sums.add(PixelColor{0, 0, 0, 255});
  // 24 * 255 = 6120, and 6120 / 25 = 244.8, which rounds down to 244.
  EXPECT_EQ(mean_color(sums), (PixelColor{244, 244, 244, 255}));
}

TEST(ClusterBitImageTest, CutsTheBoundsAndOptionallyRemovesEnclosedPixels) {
  // Pixels of a 10-wide picture: a 3 x 2 block at (4, 1) whose pixel (5, 2) is enclosed.
  ColorCluster cluster;
  for (std::int32_t y = 1; y <= 2; ++y) {
    for (std::int32_t x = 4; x <= 6; ++x) {
      // Pixel indices assume a 10-wide picture: index y * 10 + x.
      cluster.add_pixel(static_cast<std::uint32_t>(y * 10 + x), x, y, PixelColor{});
    }
  }
  // Index 25 is (5, 2), the middle of the block's lower row.
  cluster.enclosed_pixels = {25};
  // Bounds have exclusive ends: x 4 to 6 and y 1 to 2 give {4, 1, 7, 3}.
  ASSERT_EQ(cluster.bounds, (PixelRect{4, 1, 7, 3}));

  const BitImage all = cluster_bit_image(cluster, 10, false);
  ASSERT_EQ(all.width(), 3u);
  ASSERT_EQ(all.height(), 2u);
  for (std::uint64_t y = 0; y < 2; ++y) {
    for (std::uint64_t x = 0; x < 3; ++x) EXPECT_TRUE(all.bit_at(x, y));
  }
  const BitImage without = cluster_bit_image(cluster, 10, true);
  // (5, 2) is (1, 1) inside the cut, so only that bit is cleared and its neighbours stay set.
  EXPECT_FALSE(without.bit_at(1, 1));
  EXPECT_TRUE(without.bit_at(0, 1));
  EXPECT_TRUE(without.bit_at(1, 0));
}

// A 4 x 2 picture whose pixel i has red i + 1.
ClusterStore numbered_store() {
  pictaro::imaging::PixelVector<std::uint8_t> bytes;
  // Four bytes per pixel in RGBA order. With width 4, pixel i is (i % 4, i / 4).
  for (std::uint8_t i = 0; i < 8; ++i) bytes.insert(bytes.end(), {std::uint8_t(i + 1), 0, 0, 255});
  ClusterStore store(std::move(bytes), 4);
  // Opening a slot again starts it afresh: slot 2 is reopened at pixel 5 in the next test and
  // holds only {5, 6}.
  for (std::uint32_t label = 1; label <= 3; ++label) store.open(label, 0);  // slots 1 to 3
  return store;
}

TEST(ClusterStoreTest, LinkedLayerStillReadsItsOwnPixelsOnly) {
  ClusterStore store = numbered_store();
  store.open(1, 0);
  store.add_pixel(1, 1);
  store.open(2, 5);
  store.add_pixel(2, 6);
  // 2 stays a layer of its own after its pixels are linked after those of 1, and 1 then
  // grows past them.
  store.link(2, 1);
  store.add_pixel(1, 7);
  store.open(3, 3);
  store.link(3, 1);
  EXPECT_EQ(store.cluster(2).pixels, (std::vector<std::uint32_t>{5, 6}));
  EXPECT_EQ(store.cluster(2).bounds, (PixelRect{1, 1, 3, 2}));
  EXPECT_EQ(store.cluster(1).pixels, (std::vector<std::uint32_t>{0, 1, 5, 6, 7, 3}));
  EXPECT_EQ(store.cluster(1).bounds, (PixelRect{0, 0, 4, 2}));
  // Red is index + 1, so pixels 0, 1, 5, 6, 7 and 3 add 1 + 2 + 6 + 7 + 8 + 4.
  EXPECT_EQ(store.sums(1).r, 1u + 2 + 6 + 7 + 8 + 4);
  EXPECT_EQ(store.sums(1).count, 6u);
}

TEST(ClusterStoreTest, OwnSumsLeaveOutLayersAndTakeInDissolvedOnes) {
  ClusterStore store = numbered_store();
  store.open(1, 0);
  store.open(2, 1);
  store.open(3, 2);
  // Slot 1 holds pixel 0, slot 2 pixel 1 and slot 3 pixel 2, with reds 1, 2 and 3.
  store.add_layer(2, 3);  // 2 (red 2) stays a layer over 3
  store.link(2, 3);
  store.dissolve_layers(3, 1);  // 3 dissolves into 1 with its layer
  store.link(3, 1);
  store.clear(3);
  // sums includes the layer's red 2. own_sums leaves out that layer but takes in the dissolved
  // slot 3: 1 + 3 over 2 pixels.
  EXPECT_EQ(store.sums(1).r, 1u + 3 + 2);
  EXPECT_EQ(store.own_sums(1).r, 1u + 3);
  EXPECT_EQ(store.own_sums(1).count, 2u);
  EXPECT_EQ(store.area(3), 0u);
}

TEST(ClusterStoreTest, LinkIntoAnEmptySlotCopiesThePixels) {
  ClusterStore store = numbered_store();
  store.open(1, 4);
  store.add_pixel(1, 5);
  store.add_pixel(1, 6);
  store.clear(2);
  // Slot 2 was cleared first, so linking fills it with a copy of 1's pixels and equal sums, and 1
  // keeps its own list.
  store.link(1, 2);
  EXPECT_EQ(store.cluster(2).pixels, (std::vector<std::uint32_t>{4, 5, 6}));
  EXPECT_EQ(store.cluster(1).pixels, (std::vector<std::uint32_t>{4, 5, 6}));
  EXPECT_EQ(store.sums(2), store.sums(1));
}

}  // namespace
}  // namespace pictaro::trace
