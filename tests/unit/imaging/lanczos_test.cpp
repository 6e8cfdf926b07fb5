#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "imaging/resample.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

// A plain two-dimensional evaluation of the same filter, for comparison with the separable one.
double reference_kernel(double x) {
  if (std::fabs(x) >= 3.0) return 0.0;
  const auto sinc = [](double v) { return v == 0.0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v); };
  return sinc(x) * sinc(x / 3.0);
}

std::vector<double> reference_weights(std::uint32_t source, std::uint32_t target, std::uint32_t i) {
  const double scale = double(source) / target;
  const double stretch = std::max(scale, 1.0);
  const double centre = (i + 0.5) * scale;
  std::vector<double> weights(source);
  for (std::uint32_t j = 0; j < source; ++j) weights[j] = reference_kernel((j + 0.5 - centre) / stretch);
  const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
  for (double& w : weights) w /= sum;
  return weights;
}

Image reference_resize(const Image& source, std::uint32_t width, std::uint32_t height) {
  Image out(width, height, source.layout(), SampleType::u8);
  const unsigned channels = source.channels();
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto wy = reference_weights(source.height(), height, y);
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto wx = reference_weights(source.width(), width, x);
      for (unsigned c = 0; c < channels; ++c) {
        double sum = 0;
        for (std::uint32_t j = 0; j < source.height(); ++j) {
          for (std::uint32_t i = 0; i < source.width(); ++i) {
            sum += wy[j] * wx[i] * source.row<std::uint8_t>(j)[i * channels + c];
          }
        }
        out.row<std::uint8_t>(y)[x * channels + c] = std::uint8_t(std::clamp(std::round(sum), 0.0, 255.0));
      }
    }
  }
  return out;
}

struct SizeCase {
  std::uint32_t source_width, source_height, width, height;
};

class LanczosReferenceTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LanczosReferenceTest, MatchesTheTwoDimensionalFilter) {
  const SizeCase& c = GetParam();
  const Image source = testing::pattern_image(c.source_width, c.source_height, ChannelLayout::rgb, SampleType::u8);
  const Image fast = resize_lanczos3(source, c.width, c.height);
  const Image slow = reference_resize(source, c.width, c.height);
  ASSERT_EQ(fast.width(), c.width);
  ASSERT_EQ(fast.height(), c.height);
  const auto a = fast.samples<std::uint8_t>(), b = slow.samples<std::uint8_t>();
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LanczosReferenceTest,
                         ::testing::Values(SizeCase{37, 29, 13, 11}, SizeCase{5, 4, 12, 9}, SizeCase{40, 10, 7, 23},
                                           SizeCase{9, 9, 1, 1}));

TEST(Lanczos, SameSizeKeepsEveryPixel) {
  const Image source = testing::pattern_image(19, 11, ChannelLayout::rgba, SampleType::u16);
  EXPECT_TRUE(testing::same_pixels(resize_lanczos3(source, 19, 11), source));
}

TEST(Lanczos, ConstantStaysConstant) {
  for (auto [w, h] : {std::pair{7u, 5u}, {40u, 3u}, {1u, 1u}, {90u, 61u}}) {
    Image u16(31, 17, ChannelLayout::grey_alpha, SampleType::u16);
    std::fill(u16.samples<std::uint16_t>().begin(), u16.samples<std::uint16_t>().end(), 40000);
    const Image u16_resized = resize_lanczos3(u16, w, h);
    for (auto s : u16_resized.samples<std::uint16_t>()) ASSERT_EQ(s, 40000) << w << "x" << h;
    Image f32(31, 17, ChannelLayout::rgb, SampleType::f32);
    std::fill(f32.samples<float>().begin(), f32.samples<float>().end(), 0.75f);
    const Image f32_resized = resize_lanczos3(f32, w, h);
    for (auto s : f32_resized.samples<float>()) ASSERT_NEAR(s, 0.75f, 1e-5f) << w << "x" << h;
  }
}

TEST(Lanczos, KeepsTheMeanWhenShrinking) {
  const Image source = testing::pattern_image(96, 64, ChannelLayout::rgb, SampleType::u8);
  const Image small = resize_lanczos3(source, 24, 16);
  const auto mean = [](std::span<const std::uint8_t> s) {
    return std::accumulate(s.begin(), s.end(), 0.0) / double(s.size());
  };
  EXPECT_NEAR(mean(small.samples<std::uint8_t>()), mean(source.samples<std::uint8_t>()), 1.5);
}

TEST(Lanczos, ClampsRingingInsteadOfWrapping) {
  // A hard edge overshoots on both sides when enlarged; stored back in 8 bits it must clamp.
  Image edge(8, 1, ChannelLayout::grey, SampleType::u8);
  for (std::uint32_t x = 4; x < 8; ++x) edge.samples<std::uint8_t>()[x] = 255;
  const Image big = resize_lanczos3(edge, 64, 1);
  const auto s = big.samples<std::uint8_t>();
  for (std::uint32_t x = 0; x < 24; ++x) EXPECT_LT(s[x], 40) << x;
  for (std::uint32_t x = 40; x < 64; ++x) EXPECT_GT(s[x], 215) << x;
  EXPECT_EQ(big.layout(), ChannelLayout::grey);
}

}  // namespace
}  // namespace pictaro::imaging
