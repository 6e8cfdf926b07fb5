// The builder against the plain reference scan and merge: identical labels and clusters after
// the scan, then identical settling order, fills, pixel lists (in order), enclosed pixels,
// bounds and labels after the merge.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "reference_merge.h"
#include "reference_scan.h"
#include "test_pictures.h"
#include "trace/color_clusters/container.h"

namespace pictaro::trace {
namespace {

struct RunVariant {
  const char* name;
  std::int32_t shift;
  std::uint64_t min_area;
  std::int32_t contrast;
  bool diagonals;
  bool keyed;
};

const RunVariant VARIANTS[] = {
    {"poster", 2, 16, 16, false, false}, {"no minimum", 2, 0, 16, false, false},
    {"coarse", 4, 4, 8, false, false},   {"exact colours", 0, 1, 1, false, false},
    {"diagonal", 2, 9, 0, true, false},  {"keyed", 2, 4, 16, false, true},
};

// What a run exercised, so the comparison cannot pass on pictures that never layer anything.
struct Exercised {
  std::size_t layers = 0;
  std::size_t enclosed_pixels = 0;
};

// Slots emptied by a join hold nothing the tracer reads, so only their emptiness is compared;
// every other cluster must match field by field, pixel lists in order.
void expect_same_clusters(std::uint32_t slots,
                          const std::function<ColorCluster(std::uint32_t)>& got,
                          const std::vector<ColorCluster>& want, const std::string& where) {
  ASSERT_EQ(slots, want.size()) << where;
  for (std::uint32_t k = 0; k < slots; ++k) {
    const ColorCluster g = got(k);
    const ColorCluster& w = want[k];
    ASSERT_EQ(g.pixels, w.pixels) << where << " cluster " << k;
    if (w.pixels.empty()) continue;
    ASSERT_EQ(g.enclosed_pixels, w.enclosed_pixels) << where << " cluster " << k;
    ASSERT_EQ(g.bounds, w.bounds) << where << " cluster " << k;
    ASSERT_EQ(g.sums, w.sums) << where << " cluster " << k;
    ASSERT_EQ(g.own_sums, w.own_sums) << where << " cluster " << k;
  }
}

void expect_same_as_reference(const ColorRaster& picture, const RunVariant& v,
                              const std::string& what, Exercised& exercised) {
  auto settings = testing::run_settings(picture);
  settings.is_same_color_a = v.shift;
  settings.layer_min_area = v.min_area;
  settings.layer_contrast = v.contrast;
  settings.join_diagonals = v.diagonals;
  if (v.keyed) settings.transparent_key = picture.pixel(picture.width / 2, picture.height / 2);
  const std::string where = what + " (" + v.name + ")";

  const testing::ReferenceScan plain = testing::reference_scan(
      picture, ColorMatch{settings.is_same_color_a, settings.same_color_tolerance},
      settings.join_diagonals, settings.transparent_key);
  ClusterBuilder scanned = testing::builder_for(settings);
  testing::run_scan(scanned);
  ASSERT_EQ(scanned.pixel_labels(), plain.labels) << where;
  ASSERT_EQ(scanned.next_label(), plain.next_label) << where;
  ASSERT_EQ(scanned.area_histogram(), plain.histogram) << where;
  expect_same_clusters(
      scanned.slot_count(), [&](std::uint32_t k) { return scanned.cluster(k); }, plain.clusters,
      where + " after the scan");

  const testing::ReferenceResult expected = testing::reference_merge(
      plain, testing::ReferenceRule{settings.layer_min_area, settings.layer_max_area,
                                    settings.layer_contrast, settings.enclosed_neighbour_limit});
  auto result = build_clusters(std::move(settings));
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->output_order, expected.output_order) << where;
  ASSERT_EQ(std::vector<std::uint32_t>(result->pixel_labels.begin(), result->pixel_labels.end()),
            expected.pixel_labels)
      << where;
  expect_same_clusters(
      result->clusters.slot_count(), [&](std::uint32_t k) { return result->cluster(k); },
      expected.clusters, where);
  // The tracer outlines the masks it reads from the pixel chains; they must be the masks of
  // the plain pixel lists.
  for (const std::uint32_t k : result->output_order) {
    for (const bool remove_enclosed : {false, true}) {
      const BitImage got = cluster_bit_image(result->clusters, k, remove_enclosed);
      const BitImage want = cluster_bit_image(expected.clusters[k], result->width, remove_enclosed);
      ASSERT_EQ(got.width(), want.width()) << where << " cluster " << k;
      ASSERT_EQ(got.height(), want.height()) << where << " cluster " << k;
      ASSERT_EQ(got.words(), want.words()) << where << " cluster " << k;
    }
    exercised.enclosed_pixels += result->cluster(k).enclosed_pixels.size();
  }
  if (!result->output_order.empty()) exercised.layers += result->output_order.size() - 1;
}

TEST(ReferenceIdentityTest, RandomPictures) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::uint64_t> side(1, 40);
  std::uniform_int_distribution<int> colours(2, 10);
  std::uniform_int_distribution<int> blobs(0, 25);
  Exercised exercised;
  for (int round = 0; round < 150; ++round) {
    const ColorRaster picture =
        testing::random_picture(rng, side(rng), side(rng), colours(rng), blobs(rng));
    for (const RunVariant& v : VARIANTS) {
      expect_same_as_reference(picture, v, "round " + std::to_string(round), exercised);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(exercised.layers, 1000u);
  EXPECT_GT(exercised.enclosed_pixels, 1000u);
}

// The scan gives the colours of the rows it has passed back to the system, in pieces of a few
// megabytes; over a picture this large it does so many times, and a colour read after its row
// was given back would come out as zero and change the clusters.
TEST(ReferenceIdentityTest, PictureWhoseColoursAreGivenBackDuringTheScan) {
  // Rectangles of a few colours over one colour: large enough to span many rows, with few
  // enough clusters that the plain reference stays quick.
  std::mt19937 rng(20261216);
  const PixelColor palette[] = {
      {20, 40, 200, 255}, {240, 200, 40, 255}, {30, 30, 30, 255}, {200, 30, 30, 255}};
  ColorRaster picture = testing::raster_of(2000, 1500, palette[0]);
  std::uniform_int_distribution<std::uint64_t> x(0, 1999), y(0, 1499), side(1, 400);
  std::uniform_int_distribution<int> pick(1, 3);
  for (int i = 0; i < 300; ++i) {
    const PixelColor c = palette[pick(rng)];
    const std::uint64_t left = x(rng), top = y(rng), w = side(rng), h = side(rng);
    for (std::uint64_t row = top; row < std::min<std::uint64_t>(1500, top + h); ++row) {
      for (std::uint64_t col = left; col < std::min<std::uint64_t>(2000, left + w); ++col) {
        picture.set_pixel(col, row, c);
      }
    }
  }
  ASSERT_GT(picture.bytes.size(), std::size_t{8} << 20);
  Exercised exercised;
  for (const RunVariant& v : VARIANTS) {
    if (std::string(v.name) != "poster" && std::string(v.name) != "keyed") continue;
    expect_same_as_reference(picture, v, "large picture", exercised);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(exercised.layers, 0u);
}

// Binary PPM (P6, 8-bit) as ImageMagick writes it: magic, width, height, maximum, one
// whitespace byte, then RGB triples.
ColorRaster read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  int maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  ColorRaster raster{width, height,
                     pictaro::imaging::PixelVector<std::uint8_t>(width * height * 4)};
  if (magic != "P6" || maximum != 255) return ColorRaster{};
  for (std::uint64_t i = 0; i < width * height; ++i) {
    char rgb[3];
    in.read(rgb, 3);
    raster.bytes[i * 4] = static_cast<std::uint8_t>(rgb[0]);
    raster.bytes[i * 4 + 1] = static_cast<std::uint8_t>(rgb[1]);
    raster.bytes[i * 4 + 2] = static_cast<std::uint8_t>(rgb[2]);
    raster.bytes[i * 4 + 3] = 255;
  }
  return in ? raster : ColorRaster{};
}

TEST(ReferenceIdentityTest, RealPhotographs) {
  for (const char* name : {"astronaut_96.ppm", "wood_96.ppm"}) {
    const ColorRaster picture =
        read_ppm(std::string(PICTARO_FIXTURES_DIR) + "/color_clusters/" + name);
    ASSERT_EQ(picture.width, 96u) << name;
    Exercised exercised;
    for (const RunVariant& v : VARIANTS) {
      expect_same_as_reference(picture, v, name, exercised);
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(exercised.layers, 100u) << name;
    EXPECT_GT(exercised.enclosed_pixels, 100u) << name;
  }
}

}  // namespace
}  // namespace pictaro::trace
