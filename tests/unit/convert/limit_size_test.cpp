/*
 * Tests limit_size, which shrinks an image so its longer side is at most the limit. It keeps the
 * aspect ratio, channel layout and sample type, and returns pictures already within the limit with
 * the same size and pixels. The cases pin the rounding of the shorter side, a side that would
 * round to 0, constant images that must stay exactly constant in 8 and 16 bits, and reductions
 * that must keep the mean brightness.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "convert/limit_size.h"
#include "test_folder.h"

namespace pictaro::convert {
namespace {

struct SizeCase {
  std::uint32_t width, height, limit;
  std::uint32_t expected_width, expected_height;
};

TEST(LimitSize, LongerSideBecomesTheLimitAndSmallerPicturesStay) {
  const SizeCase cases[] = {
      {600, 400, 512, 512, 341}, {400, 600, 512, 341, 512},
      {400, 300, 512, 400, 300},  // never enlarged
      {512, 100, 512, 512, 100},  // at the limit: unchanged
      {1001, 3, 1000, 1000, 3},   // 2.997 rounds to 3
      {3000, 1, 100, 100, 1},     // a side that rounds to 0 becomes 1
      {5, 5, 1, 1, 1},
  };
  for (const auto& c : cases) {
    const Image scaled =
        limit_size(Image(c.width, c.height, ChannelLayout::rgb, SampleType::u8), c.limit);
    EXPECT_EQ(scaled.width(), c.expected_width) << c.width << "x" << c.height << " at " << c.limit;
    EXPECT_EQ(scaled.height(), c.expected_height)
        << c.width << "x" << c.height << " at " << c.limit;
  }
}

TEST(LimitSize, KeepsLayoutAndDepth) {
  const struct {
    ChannelLayout layout;
    SampleType type;
  } cases[] = {{ChannelLayout::grey, SampleType::u8},
               {ChannelLayout::grey_alpha, SampleType::u16},
               {ChannelLayout::rgb, SampleType::u16},
               {ChannelLayout::rgba, SampleType::u8},
               {ChannelLayout::rgba, SampleType::f32}};
  for (const auto& c : cases) {
    // 90 x 60 at 30 keeps the 3:2 shape, so it becomes 30 x 20 for every layout and sample type.
    const Image scaled = limit_size(testing::pattern_image(90, 60, c.layout, c.type), 30);
    EXPECT_EQ(scaled.layout(), c.layout);
    EXPECT_EQ(scaled.sample_type(), c.type);
    EXPECT_EQ(scaled.width(), 30u);
    EXPECT_EQ(scaled.height(), 20u);
  }
}

TEST(LimitSize, UnchangedImageKeepsItsPixels) {
  const Image source = testing::pattern_image(40, 30, ChannelLayout::rgba, SampleType::u8);
  const Image kept = limit_size(source, 40);
  EXPECT_TRUE(testing::same_pixels(kept, source));
}

TEST(LimitSize, ConstantImageStaysConstant) {
  // Any weighted average of equal samples must return the value itself, so weights that do not add
  // up to one or biased rounding show here. 0 and 255 test both ends of the range.
  for (const std::uint8_t value : {0, 1, 77, 254, 255}) {
    const Image scaled =
        limit_size(testing::constant_image(301, 157, ChannelLayout::rgba, value), 64);
    for (std::uint8_t sample : scaled.samples<std::uint8_t>()) {
      ASSERT_EQ(sample, value) << "constant " << int{value};
    }
  }
}

TEST(LimitSize, ConstantSixteenBitImageStaysConstant) {
  Image source(200, 120, ChannelLayout::grey, SampleType::u16);
  for (auto& sample : source.samples<std::uint16_t>()) sample = 54321;
  const Image scaled = limit_size(std::move(source), 50);
  for (std::uint16_t sample : scaled.samples<std::uint16_t>()) ASSERT_EQ(sample, 54321);
}

// Mean over every sample of an 8-bit image, across all channels.
double mean_of(const Image& image) {
  const auto samples = image.samples<std::uint8_t>();
  return std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
}

TEST(LimitSize, ReductionKeepsTheMean) {
  // Smooth gradients and a fine checkerboard: the reduction must neither brighten nor darken.
  Image gradient(400, 300, ChannelLayout::grey, SampleType::u8);
  Image checker(400, 300, ChannelLayout::grey, SampleType::u8);
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 400; ++x) {
      // The gradient runs from 0 at x = 0 to 255 at x = 399 along each row. The checkerboard
      // alternates 200 and 40, with a mean of 120.
      gradient.row<std::uint8_t>(y)[x] = static_cast<std::uint8_t>((x * 255) / 399);
      checker.row<std::uint8_t>(y)[x] = ((x + y) % 2 == 0) ? 200 : 40;
    }
  }
  for (const Image* source : {&gradient, &checker}) {
    const double before = mean_of(*source);
    const Image scaled = limit_size(*source, 100);
    ASSERT_EQ(scaled.width(), 100u);
    // Reducing 400 x 300 to 100 wide must keep the mean within 0.75 of a sample level.
    EXPECT_NEAR(mean_of(scaled), before, 0.75);
  }
}

}  // namespace
}  // namespace pictaro::convert
