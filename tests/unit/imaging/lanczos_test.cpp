/*
 * Tests resize_lanczos3 against two independent computations. reference_resize applies the
 * three-lobe Lanczos filter over every source pixel in both dimensions at once, in double
 * precision, and the library must match it within one level. plain_separable follows the library's
 * weight plan with a whole-picture vertical pass and then a horizontal pass in float, and the
 * library must give exactly the same samples for u8, u16 and f32 images. The remaining tests check
 * that same-size resizing keeps pixels, constants stay constant, shrinking keeps the mean and
 * ringing is clamped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <type_traits>

#include "imaging/resample.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

// A plain two-dimensional evaluation of the same filter, for comparison with the separable one.
double reference_kernel(double x) {
  // Lanczos with three lobes: sinc(x) * sinc(x / 3), which is zero from distance 3 outwards;
  // sinc(0) is set to 1 to avoid dividing by zero.
  if (std::fabs(x) >= 3.0) return 0.0;
  const auto sinc = [](double v) {
    return v == 0.0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v);
  };
  return sinc(x) * sinc(x / 3.0);
}

std::vector<double> reference_weights(std::uint32_t source, std::uint32_t target, std::uint32_t i) {
  // Output pixel i is centred at (i + 0.5) * scale in source coordinates. When shrinking, the
  // kernel is stretched by scale so it spans 3 * scale source pixels on each side; when enlarging,
  // stretch stays at 1. For 37 to 13, scale is about 2.85, pixel 0 is centred at 1.42, and the
  // kernel reaches about 8.5 pixels each way.
  const double scale = double(source) / target;
  const double stretch = std::max(scale, 1.0);
  const double centre = (i + 0.5) * scale;
  // The weights cover every source pixel, most of them zero, and are divided by their sum so that
  // a constant picture maps to itself.
  std::vector<double> weights(source);
  for (std::uint32_t j = 0; j < source; ++j)
    weights[j] = reference_kernel((j + 0.5 - centre) / stretch);
  const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
  for (double& w : weights) w /= sum;
  return weights;
}

// Four nested loops per output sample make the cost the source area times the target area, which
// is why the sizes below are small. The source is read as u8 and the output is always u8, with
// each sum rounded and clamped into 0..255.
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
        out.row<std::uint8_t>(y)[x * channels + c] =
            std::uint8_t(std::clamp(std::round(sum), 0.0, 255.0));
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
  const Image source =
      testing::pattern_image(c.source_width, c.source_height, ChannelLayout::rgb, SampleType::u8);
  const Image fast = resize_lanczos3(source, c.width, c.height);
  const Image slow = reference_resize(source, c.width, c.height);
  ASSERT_EQ(fast.width(), c.width);
  ASSERT_EQ(fast.height(), c.height);
  const auto a = fast.samples<std::uint8_t>(), b = slow.samples<std::uint8_t>();
  // One level of tolerance absorbs the difference between the library's float arithmetic and
  // rounding and this double computation.
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1) << "sample " << i;
}

// The cases shrink, enlarge, mix the two directions across the axes, and shrink to a single pixel;
// for 9 to 1, scale is 9 and the kernel covers the whole source.
INSTANTIATE_TEST_SUITE_P(Sizes, LanczosReferenceTest,
                         ::testing::Values(SizeCase{37, 29, 13, 11}, SizeCase{5, 4, 12, 9},
                                           SizeCase{40, 10, 7, 23}, SizeCase{9, 9, 1, 1}));

// The separable filter written the plain way: the whole vertical pass into an intermediate
// picture, then the horizontal pass, with the weights planned as the library plans them. The
// library works a row at a time and must give exactly these samples.
struct PlainAxis {
  // For each output pixel, the index of the first source pixel that has a nonzero weight.
  std::vector<std::uint32_t> first;
  // The weights from that index onwards, normalised and stored as float.
  std::vector<std::vector<float>> weights;
};

PlainAxis plain_axis(std::uint32_t source, std::uint32_t target) {
  PlainAxis axis;
  const double scale = double(source) / target;
  const double stretch = std::max(scale, 1.0);
  for (std::uint32_t i = 0; i < target; ++i) {
    const double centre = (i + 0.5) * scale;
    // The window runs from floor(centre - 3 * stretch) to ceil(centre + 3 * stretch), clamped to
    // the source. For 5 to 12, pixel 0 is centred at about 0.21 with stretch 1, so the window
    // -3..4 becomes 0..4.
    const auto lo = std::max<std::int64_t>(std::int64_t(std::floor(centre - 3.0 * stretch)), 0);
    const auto hi =
        std::min<std::int64_t>(std::int64_t(std::ceil(centre + 3.0 * stretch)), source - 1);
    std::vector<double> row;
    for (std::int64_t j = lo; j <= hi; ++j)
      row.push_back(reference_kernel((j + 0.5 - centre) / stretch));
    // The sum is taken over the clamped window before trimming, so weights at the edge of the
    // picture are renormalised over the pixels that exist.
    const double sum = std::accumulate(row.begin(), row.end(), 0.0);
    // Exact zeros at the window ends, which come from distances of 3 or more, are trimmed so that
    // first points at the first weight that contributes.
    std::size_t begin = 0, end = row.size();
    while (begin < end && row[begin] == 0.0) ++begin;
    while (end > begin && row[end - 1] == 0.0) --end;
    axis.first.push_back(std::uint32_t(lo + std::int64_t(begin)));
    std::vector<float> weights;
    // Each weight is divided in double and only then rounded to float.
    for (std::size_t k = begin; k < end; ++k) weights.push_back(float(row[k] / sum));
    axis.weights.push_back(weights);
  }
  return axis;
}

template <class T>
Image plain_separable(const Image& source, std::uint32_t width, std::uint32_t height) {
  const unsigned channels = source.channels();
  const std::size_t source_row = source.row_samples();
  const PlainAxis vertical = plain_axis(source.height(), height);
  const PlainAxis horizontal = plain_axis(source.width(), width);
  // The intermediate picture has the source's row length and the target's height. The library must
  // reproduce, bit for bit, the float sums accumulated in this order, so the vertical pass has to
  // come before the horizontal one.
  std::vector<float> middle(source_row * height, 0.0f);
  for (std::uint32_t oy = 0; oy < height; ++oy) {
    for (std::size_t k = 0; k < vertical.weights[oy].size(); ++k) {
      const auto in = source.row<T>(vertical.first[oy] + std::uint32_t(k));
      for (std::size_t i = 0; i < source_row; ++i) {
        middle[oy * source_row + i] += vertical.weights[oy][k] * static_cast<float>(in[i]);
      }
    }
  }
  Image out(width, height, source.layout(), source.sample_type());
  for (std::uint32_t oy = 0; oy < height; ++oy) {
    for (std::uint32_t ox = 0; ox < width; ++ox) {
      for (unsigned c = 0; c < channels; ++c) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < horizontal.weights[ox].size(); ++k) {
          // Sample c of source column first + k, taken from intermediate row oy.
          sum += horizontal.weights[ox][k] *
                 middle[oy * source_row + (horizontal.first[ox] + k) * channels + c];
        }
        // Float results are stored exactly as computed, with no rounding or clamping.
        if constexpr (std::is_same_v<T, float>) {
          out.row<T>(oy)[ox * channels + c] = sum;
        } else {
          const float max = float(std::numeric_limits<T>::max());
          // Integer types round to nearest with nearbyint and clamp to the type's range, so
          // Lanczos overshoot below 0 or above the maximum is cut off instead of wrapping.
          out.row<T>(oy)[ox * channels + c] = T(std::clamp(std::nearbyint(sum), 0.0f, max));
        }
      }
    }
  }
  return out;
}

struct PlainCase {
  ChannelLayout layout;
  SampleType type;
  SizeCase size;
};

class LanczosPlainTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(LanczosPlainTest, GivesExactlyTheSamplesOfTheWholePicturePasses) {
  const PlainCase& c = GetParam();
  const Image source =
      testing::pattern_image(c.size.source_width, c.size.source_height, c.layout, c.type);
  const Image fast = resize_lanczos3(source, c.size.width, c.size.height);
  Image plain;
  // Chooses the template instance that matches the source's sample type, so the plain picture has
  // the same type and layout as the source.
  switch (c.type) {
    case SampleType::u8:
      plain = plain_separable<std::uint8_t>(source, c.size.width, c.size.height);
      break;
    case SampleType::u16:
      plain = plain_separable<std::uint16_t>(source, c.size.width, c.size.height);
      break;
    case SampleType::f32:
      plain = plain_separable<float>(source, c.size.width, c.size.height);
      break;
  }
  EXPECT_TRUE(testing::same_pixels(fast, plain));
}

// Every layout and every sample type appears at least once, with one enlargement and shapes that
// shrink one axis far more than the other, such as 300 x 7 to 41 x 1.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LanczosPlainTest,
    ::testing::Values(PlainCase{ChannelLayout::rgb, SampleType::u8, {211, 97, 53, 24}},
                      PlainCase{ChannelLayout::rgba, SampleType::u8, {64, 64, 17, 17}},
                      PlainCase{ChannelLayout::grey, SampleType::u8, {300, 7, 41, 1}},
                      PlainCase{ChannelLayout::grey_alpha, SampleType::u16, {90, 61, 29, 40}},
                      PlainCase{ChannelLayout::rgb, SampleType::u16, {12, 9, 31, 25}},  // enlarged
                      PlainCase{ChannelLayout::rgba, SampleType::f32, {77, 50, 20, 13}},
                      PlainCase{ChannelLayout::grey, SampleType::f32, {5, 400, 2, 101}}));

// At the same size the output must equal the source exactly, here for 16-bit RGBA.
TEST(Lanczos, SameSizeKeepsEveryPixel) {
  const Image source = testing::pattern_image(19, 11, ChannelLayout::rgba, SampleType::u16);
  EXPECT_TRUE(testing::same_pixels(resize_lanczos3(source, 19, 11), source));
}

TEST(Lanczos, ConstantStaysConstant) {
  // The weights sum to 1, so a flat u16 picture must stay exactly 40000 after rounding and a flat
  // float picture must stay within 1e-5. This must hold for shrinking, for enlarging and for a 1 x
  // 1 target.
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

// Shrinking by a factor of 4 on both axes must keep the average sample within 1.5 levels.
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
  // Columns 4 to 7 are white, so after an 8 x enlargement the edge sits at output column 32.
  // Outputs before 24 and from 40 on lie at least one source pixel from the edge and must stay
  // near 0 and near 255; negative overshoot that wrapped instead of clamping would fail the first
  // check.
  for (std::uint32_t x = 4; x < 8; ++x) edge.samples<std::uint8_t>()[x] = 255;
  const Image big = resize_lanczos3(edge, 64, 1);
  const auto s = big.samples<std::uint8_t>();
  for (std::uint32_t x = 0; x < 24; ++x) EXPECT_LT(s[x], 40) << x;
  for (std::uint32_t x = 40; x < 64; ++x) EXPECT_GT(s[x], 215) << x;
  EXPECT_EQ(big.layout(), ChannelLayout::grey);
}

}  // namespace
}  // namespace pictaro::imaging
