/*
 * Tests the two resampling entry points: `fit_within`, which maps a picture size into a bounding
 * box, and `thumbnail`, which builds a smaller or larger copy of a picture. The `fit_within` cases
 * list expected sizes only. The `thumbnail` cases compare exact u8 samples for small pictures and
 * check that the output keeps the source's layout and sample type. Broader tests check that a
 * constant picture stays constant at many sizes, that whole runs keep the picture's mean, and that
 * an extreme tall, thin source still works.
 */
#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <numeric>

#include "test_images.h"

namespace pictaro::imaging {
namespace {

// Source size, box size and the size `fit_within` is expected to return, in that order.
struct FitCase {
  std::uint32_t width, height, box_width, box_height, expected_width, expected_height;
};

class FitWithinTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWithinTest, ScalesToTheBox) {
  const FitCase& c = GetParam();
  const FittedSize size = fit_within(c.width, c.height, c.box_width, c.box_height);
  EXPECT_EQ(size.width, c.expected_width);
  EXPECT_EQ(size.height, c.expected_height);
}

// The expected sizes agree with scaling both sides by the smaller of the two box ratios: 2000 x
// 1000 into 900 x 700 gives ratios 0.45 and 0.7, so 0.45 is used and the result is 900 x 450; 600
// x 400 into 512 x 512 gives 0.853, and 400 x 0.853 = 341.3 becomes 341.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FitWithinTest,
    ::testing::Values(FitCase{1800, 1400, 900, 700, 900, 700},
                      FitCase{2000, 1000, 900, 700, 900, 450},
                      FitCase{700, 1400, 900, 700, 350, 700},
                      FitCase{100, 100, 900, 700, 700, 700},   // enlarged
                      FitCase{1, 60000000, 900, 700, 1, 700},  // rounds to 0, raised to 1
                      FitCase{600, 400, 512, 512, 512, 341},
                      FitCase{1001, 3, 1000, 1000, 1000, 3},  // 2.997 rounds to 3
                      FitCase{4000, 3000, 1024, 1024, 1024, 768},
                      FitCase{3, 2, 3, 1, 2, 1},  // 1.5 rounds away from zero
                      FitCase{5, 5, 5, 5, 5, 5}));

// Widens every sample to double so expected values can be listed as plain numbers and compared as
// whole vectors, whatever the sample type.
template <class T>
std::vector<double> samples_of(const Image& image) {
  std::vector<double> values;
  for (auto s : image.samples<T>()) values.push_back(double(s));
  return values;
}

// A u8 grey picture as wide as `values`, in which every one of the `height` rows is a copy of
// `values`.
Image grey_row(std::vector<std::uint8_t> values, std::uint32_t height = 1) {
  Image image(std::uint32_t(values.size()), height, ChannelLayout::grey, SampleType::u8);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::copy(values.begin(), values.end(), image.row<std::uint8_t>(y).begin());
  }
  return image;
}

// `name` becomes the test's label through the lambda passed to the instantiation.
struct ThumbnailCase {
  const char* name;
  Image source;
  std::uint32_t width, height;
  std::vector<double> expected;
};

class ThumbnailTest : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(ThumbnailTest, AveragesRunsAndInterpolatesEmptyOnes) {
  const ThumbnailCase& c = GetParam();
  const Image scaled = thumbnail(c.source, c.width, c.height);
  EXPECT_EQ(scaled.width(), c.width);
  EXPECT_EQ(scaled.height(), c.height);
  EXPECT_EQ(scaled.layout(), c.source.layout());
  EXPECT_EQ(scaled.sample_type(), c.source.sample_type());
  // The comparison is exact, so a rounding change in `thumbnail` shows up here as a failing case.
  EXPECT_EQ(samples_of<std::uint8_t>(scaled), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailTest,
    ::testing::Values(
        // Runs of 1 and 2 pixels: [10] and mean(20, 31) = 25.5, rounded up.
        ThumbnailCase{"uneven_runs", grey_row({10, 20, 31}), 2, 1, {10, 26}},
        ThumbnailCase{"two_by_two_blocks",
                      [] {
                        // The rows are {0, 4, 8, 8} and {4, 0, 100, 100}; at 2 x 1 each output
                        // pixel averages one 2 x 2 block: (0 + 4 + 4 + 0) / 4 = 2 and (8 + 8 + 100
                        // + 100) / 4 = 54.
                        Image image(4, 2, ChannelLayout::grey, SampleType::u8);
                        const std::uint8_t v[] = {0, 4, 8, 8, 4, 0, 100, 100};
                        std::copy(std::begin(v), std::end(v),
                                  image.samples<std::uint8_t>().begin());
                        return image;
                      }(),
                      2,
                      1,
                      {2, 54}},
        // Enlarging 2 -> 4: runs 0 and 2 hold no whole pixel and are interpolated at the output
        // pixel's centre (clamped at the edge; a quarter of the way from the first to the second).
        ThumbnailCase{"enlarged", grey_row({0, 200}), 4, 1, {0, 0, 150, 200}},
        ThumbnailCase{"enlarged_vertically", grey_row({40}, 2), 1, 3, {40, 40, 40}},
        ThumbnailCase{"identity", grey_row({1, 2, 3}), 3, 1, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Arithmetic mean in double, so the sums of large u16 pictures are neither truncated nor
// overflowed.
double mean_of(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// A picture of the given shape in which every sample equals `value`; `T` must match `type`.
template <class T>
Image constant_image(std::uint32_t w, std::uint32_t h, ChannelLayout layout, SampleType type,
                     T value) {
  Image image(w, h, layout, type);
  std::fill(image.samples<T>().begin(), image.samples<T>().end(), value);
  return image;
}

// The sizes shrink both axes (5 x 3, 1 x 1), enlarge both (40 x 29), and enlarge one axis while
// shrinking the other (91 x 7, 13 x 60), so both averaging and interpolation are checked. Any
// weighted mix of equal samples must give the same sample back.
TEST(Thumbnail, ConstantStaysConstantAtAnySize) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {5, 3}, {1, 1}, {40, 29}, {91, 7}, {13, 60}};
  for (auto [w, h] : sizes) {
    const Image u16 = thumbnail(
        constant_image<std::uint16_t>(17, 23, ChannelLayout::rgba, SampleType::u16, 54321), w, h);
    for (auto s : u16.samples<std::uint16_t>()) ASSERT_EQ(s, 54321) << w << "x" << h;
    const Image f32 =
        thumbnail(constant_image<float>(17, 23, ChannelLayout::rgb, SampleType::f32, 0.25f), w, h);
    for (auto s : f32.samples<float>()) ASSERT_FLOAT_EQ(s, 0.25f) << w << "x" << h;
  }
}

TEST(Thumbnail, WholeRunsKeepTheMean) {
  const Image source = testing::pattern_image(60, 40, ChannelLayout::rgb, SampleType::u16);
  // 60 / 20 = 3 and 40 / 10 = 4, so each output sample is the mean of 12 source samples and no
  // pixel is shared between runs; the overall mean then differs only by the rounding of each
  // output sample, hence the 0.5 tolerance.
  const Image scaled = thumbnail(source, 20, 10);  // runs of exactly 3 x 4 pixels
  EXPECT_NEAR(mean_of(samples_of<std::uint16_t>(scaled)),
              mean_of(samples_of<std::uint16_t>(source)), 0.5);
}

TEST(Thumbnail, TallThinPictureGivesOneColumn) {
  // Each of the 7 output rows covers 10000 source rows of one column.
  const Image scaled = thumbnail(grey_row({200}, 70000), 1, 7);
  EXPECT_EQ(samples_of<std::uint8_t>(scaled), std::vector<double>(7, 200.0));
}

}  // namespace
}  // namespace pictaro::imaging
