/*
 * Checks the conversions to 8-bit samples on one-pixel pictures of each layout and sample type,
 * then on one 3 x 2 picture for row order. Each case gives the pixel's RGB, RGBA and same-layout
 * results. A grey level is copied into all three colour channels. Alpha 255 is added where the
 * source has none, and alpha is dropped without blending. 16-bit samples are scaled by 255/65535
 * and rounded. Float samples are clamped to 0..1 and scaled by 255, and NaN becomes 0.
 */
#include "imaging/pixel_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pictaro::imaging {
namespace {

// One pixel in, its 8-bit RGB, RGBA and same-layout forms out.
struct ConvertCase {
  const char* name;
  Image source;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> rgba;
  std::vector<std::uint8_t> same_layout;
};

template <class T>
Image one_pixel(ChannelLayout layout, SampleType type, std::vector<T> samples) {
  Image image(1, 1, layout, type);
  // `samples` must match the layout's channel count for the one pixel; the copy does not check
  // this.
  std::copy(samples.begin(), samples.end(), image.samples<T>().begin());
  return image;
}

// Only meaningful for u8 images, which every conversion result is.
std::vector<std::uint8_t> bytes_of(const Image& image) {
  auto s = image.samples<std::uint8_t>();
  return {s.begin(), s.end()};
}

class PixelConvertTest : public ::testing::TestWithParam<ConvertCase> {};

// All three conversions are run on the same source, and each must give a 1-pixel-wide u8 image.
TEST_P(PixelConvertTest, ConvertsSamples) {
  const ConvertCase& c = GetParam();
  const Image rgb = to_rgb8(c.source);
  const Image rgba = to_rgba8(c.source);
  const Image same = to_8bit(c.source);
  EXPECT_EQ(rgb.layout(), ChannelLayout::rgb);
  EXPECT_EQ(rgba.layout(), ChannelLayout::rgba);
  EXPECT_EQ(same.layout(), c.source.layout());
  for (const Image* image : {&rgb, &rgba, &same}) {
    EXPECT_EQ(image->sample_type(), SampleType::u8);
    EXPECT_EQ(image->width(), 1u);
  }
  EXPECT_EQ(bytes_of(rgb), c.rgb);
  EXPECT_EQ(bytes_of(rgba), c.rgba);
  EXPECT_EQ(bytes_of(same), c.same_layout);
}

// A NaN alpha is expected to come out as 0, the same as a negative sample.
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// Worked values: 32896 is 128 x 257 and gives exactly 128. 16-bit 128 is 0.498 and rounds to 0,
// while 383 is 1.49 and rounds to 1. Float 0.5 x 255 is 127.5 and rounds up to 128, and 0.2 x 255
// gives 51.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PixelConvertTest,
    ::testing::Values(
        ConvertCase{"grey_u8",
                    one_pixel<std::uint8_t>(ChannelLayout::grey, SampleType::u8, {77}),
                    {77, 77, 77},
                    {77, 77, 77, 255},
                    {77}},
        ConvertCase{"grey_alpha_u8",
                    one_pixel<std::uint8_t>(ChannelLayout::grey_alpha, SampleType::u8, {9, 0}),
                    {9, 9, 9},
                    {9, 9, 9, 0},
                    {9, 0}},
        // Alpha is dropped without blending: the stored colour survives under alpha 0.
        ConvertCase{"rgba_u8",
                    one_pixel<std::uint8_t>(ChannelLayout::rgba, SampleType::u8, {1, 2, 3, 0}),
                    {1, 2, 3},
                    {1, 2, 3, 0},
                    {1, 2, 3, 0}},
        ConvertCase{
            "rgb_u16",
            one_pixel<std::uint16_t>(ChannelLayout::rgb, SampleType::u16, {0, 32896, 65535}),
            {0, 128, 255},
            {0, 128, 255, 255},
            {0, 128, 255}},
        ConvertCase{
            "grey_alpha_u16_rounds",
            one_pixel<std::uint16_t>(ChannelLayout::grey_alpha, SampleType::u16, {128, 383}),
            {0, 0, 0},
            {0, 0, 0, 1},
            {0, 1}},
        ConvertCase{"rgba_f32_clamps",
                    one_pixel<float>(ChannelLayout::rgba, SampleType::f32,
                                     {0.5f, -1.0f, 2.0f, NOT_A_NUMBER}),
                    {128, 0, 255},
                    {128, 0, 255, 0},
                    {128, 0, 255, 0}},
        ConvertCase{"rgb_f32",
                    one_pixel<float>(ChannelLayout::rgb, SampleType::f32, {0.0f, 1.0f, 0.2f}),
                    {0, 255, 51},
                    {0, 255, 51, 255},
                    {0, 255, 51}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PixelConvert, KeepsRowOrderOnLargerPictures) {
  Image image(3, 2, ChannelLayout::grey, SampleType::u16);
  // Each value k x 257 maps to exactly k, so a swapped or shifted row would show in the output.
  const std::uint16_t values[] = {0, 257, 514, 771, 1028, 65535};
  std::copy(std::begin(values), std::end(values), image.samples<std::uint16_t>().begin());
  const Image rgb = to_rgb8(image);
  EXPECT_EQ(bytes_of(rgb), (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4,
                                                      255, 255, 255}));
}

}  // namespace
}  // namespace pictaro::imaging
