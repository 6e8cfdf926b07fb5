// Colour profiles: which ones a decoded picture keeps, which encoders write them back, and the
// conversion to sRGB, checked against colours worked out from the published primaries.

#include "imaging/color_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <cmath>
#include <functional>

#include "imaging/codecs.h"
#include "test_images.h"
#include "test_profiles.h"

namespace pictaro::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::display_p3_in_srgb;
using testing::display_p3_profile;
using testing::linear_grey_in_srgb;
using testing::linear_grey_profile;

// lcms2's 8-bit tables are within a step of the exact value; the reference is unrounded.
constexpr double TOLERANCE = 1.5;

// Colours inside and at the edge of both gamuts; P3's pure green lies outside sRGB.
const std::vector<std::array<std::uint8_t, 3>> P3_COLOURS = {
    {128, 128, 128}, {200, 100, 50}, {30, 200, 90}, {255, 255, 255},
    {0, 0, 0},       {0, 255, 0},    {240, 20, 160}};
const std::vector<std::uint8_t> GREYS = {0, 1, 16, 64, 128, 200, 255};

// A picture of the given colours in a row, tagged with a profile. 16-bit samples are the 8-bit
// value times 257; alpha counts down from 250.
Image colour_row(ChannelLayout layout, SampleType type, const Bytes& profile) {
  const bool grey = layout == ChannelLayout::grey || layout == ChannelLayout::grey_alpha;
  const std::size_t count = grey ? GREYS.size() : P3_COLOURS.size();
  Image image(std::uint32_t(count), 1, layout, type);
  const unsigned channels = image.channels();
  for (std::size_t i = 0; i < count; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      const bool alpha = has_alpha(layout) && c == channels - 1;
      const unsigned value = alpha ? 250 - 10 * unsigned(i) : grey ? GREYS[i] : P3_COLOURS[i][c];
      if (type == SampleType::u8)
        image.samples<std::uint8_t>()[i * channels + c] = std::uint8_t(value);
      if (type == SampleType::u16)
        image.samples<std::uint16_t>()[i * channels + c] = std::uint16_t(value * 257);
    }
  }
  image.set_icc_profile(profile);
  return image;
}

double sample(const Image& image, std::size_t index) {
  return image.sample_type() == SampleType::u8 ? image.samples<std::uint8_t>()[index]
                                               : image.samples<std::uint16_t>()[index] / 257.0;
}

// Every colour of a colour_row in sRGB, and its alpha untouched.
void expect_in_srgb(const Image& converted, const Image& source) {
  ASSERT_EQ(converted.layout(), source.layout());
  ASSERT_EQ(converted.sample_type(), source.sample_type());
  EXPECT_TRUE(converted.icc_profile().empty());
  const bool grey =
      source.layout() == ChannelLayout::grey || source.layout() == ChannelLayout::grey_alpha;
  const unsigned channels = source.channels();
  for (std::size_t i = 0; i < source.width(); ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      const std::size_t at = i * channels + c;
      if (has_alpha(source.layout()) && c == channels - 1) {
        EXPECT_EQ(sample(converted, at), sample(source, at)) << "alpha of pixel " << i;
        continue;
      }
      const double expected =
          grey ? linear_grey_in_srgb(GREYS[i]) : display_p3_in_srgb(P3_COLOURS[i])[c];
      EXPECT_NEAR(sample(converted, at), expected, TOLERANCE) << "pixel " << i << " channel " << c;
    }
  }
}

struct ConversionCase {
  const char* name;
  ChannelLayout layout;
  SampleType type;
  Bytes (*profile)();
};

class ConvertToSrgb : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertToSrgb, ConvertsEveryLayoutAndKeepsAlpha) {
  const ConversionCase& c = GetParam();
  const Image source = colour_row(c.layout, c.type, c.profile());
  auto converted = convert_to_srgb(source);
  ASSERT_TRUE(converted) << converted.error();
  expect_in_srgb(*converted, source);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ConvertToSrgb,
    ::testing::Values(
        ConversionCase{"rgb_u8", ChannelLayout::rgb, SampleType::u8, display_p3_profile},
        ConversionCase{"rgba_u8", ChannelLayout::rgba, SampleType::u8, display_p3_profile},
        ConversionCase{"rgb_u16", ChannelLayout::rgb, SampleType::u16, display_p3_profile},
        ConversionCase{"rgba_u16_large_profile", ChannelLayout::rgba, SampleType::u16,
                       testing::large_display_p3_profile},
        ConversionCase{"grey_u8", ChannelLayout::grey, SampleType::u8, linear_grey_profile},
        ConversionCase{"grey_alpha_u16", ChannelLayout::grey_alpha, SampleType::u16,
                       linear_grey_profile}),
    [](const auto& info) { return std::string(info.param.name); });

// Pictures that are sRGB already, or whose profile cannot be used, come back sample for sample.
struct UntouchedCase {
  const char* name;
  ChannelLayout layout;
  Bytes profile;
};

class SrgbAlready : public ::testing::TestWithParam<UntouchedCase> {};

TEST_P(SrgbAlready, IsReturnedSampleForSample) {
  Image source = testing::pattern_image(7, 5, GetParam().layout, SampleType::u8);
  source.set_icc_profile(GetParam().profile);
  auto converted = convert_to_srgb(source);
  ASSERT_TRUE(converted) << converted.error();
  EXPECT_TRUE(testing::same_pixels(*converted, source));
  EXPECT_TRUE(converted->icc_profile().empty());
}

Bytes cut_profile() {
  Bytes profile = display_p3_profile();
  profile.resize(profile.size() / 2);
  return profile;
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, SrgbAlready,
    ::testing::Values(
        UntouchedCase{"untagged", ChannelLayout::rgba, {}},
        UntouchedCase{"srgb", ChannelLayout::rgb, testing::srgb_profile()},
        UntouchedCase{"cut_in_half", ChannelLayout::rgb, cut_profile()},
        UntouchedCase{"not_a_profile", ChannelLayout::rgb, Bytes(400, 7)},
        UntouchedCase{"grey_profile_on_colour", ChannelLayout::rgb, linear_grey_profile()},
        UntouchedCase{"colour_profile_on_grey", ChannelLayout::grey, display_p3_profile()}),
    [](const auto& info) { return std::string(info.param.name); });

// A profile whose header names a colour space lcms2 has no name for (a fuzzer's find).
Bytes unknown_space_profile() {
  Bytes profile = display_p3_profile();
  const std::uint8_t space[4] = {0xff, 0x47, 0xc0, 0x20};
  std::copy(std::begin(space), std::end(space), profile.begin() + 16);
  return profile;
}

// What a decoded picture keeps of the profile its file was written with by our encoders.
struct KeptCase {
  const char* name;
  ImageFormat format;
  ChannelLayout layout;
  Bytes profile;
  bool kept;
};

Bytes encoded(const Image& image, ImageFormat format, int jpeg_quality = 95) {
  MemorySink sink;
  ImageStatus written;
  switch (format) {
    case ImageFormat::png:
      written = encode_png(image, sink);
      break;
    case ImageFormat::jpeg:
      written = encode_jpeg(image, sink, jpeg_quality);
      break;
    case ImageFormat::webp:
      written = encode_webp_lossless(image, sink);
      break;
    case ImageFormat::bmp:
      written = encode_bmp(image, sink);
      break;
    default:
      ADD_FAILURE() << "no encoder for this format";
  }
  EXPECT_TRUE(written) << (written ? "" : written.error().message);
  return std::move(sink.data);
}

class ProfileKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(ProfileKept, SurvivesTheRoundTripUnlessItIsSrgbOrUnusable) {
  const KeptCase& c = GetParam();
  Image original = testing::pattern_image(9, 6, c.layout, SampleType::u8);
  original.set_icc_profile(c.profile);
  const auto decoded = decode_image_memory(encoded(original, c.format), c.format);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->icc_profile(), c.kept ? c.profile : Bytes{});
  // A dropped profile leaves the samples as they were, as for an untagged picture.
  if (c.format != ImageFormat::jpeg) {
    EXPECT_TRUE(testing::same_pixels(*decoded, original));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ProfileKept,
    ::testing::Values(
        KeptCase{"png_display_p3", ImageFormat::png, ChannelLayout::rgb, display_p3_profile(),
                 true},
        KeptCase{"png_grey_linear", ImageFormat::png, ChannelLayout::grey, linear_grey_profile(),
                 true},
        KeptCase{"png_srgb", ImageFormat::png, ChannelLayout::rgba, testing::srgb_profile(), false},
        KeptCase{"png_grey_profile_on_colour", ImageFormat::png, ChannelLayout::rgb,
                 linear_grey_profile(), false},
        KeptCase{"jpeg_display_p3", ImageFormat::jpeg, ChannelLayout::rgb, display_p3_profile(),
                 true},
        KeptCase{"jpeg_srgb", ImageFormat::jpeg, ChannelLayout::rgb, testing::srgb_profile(),
                 false},
        KeptCase{"jpeg_grey_profile_on_colour", ImageFormat::jpeg, ChannelLayout::rgb,
                 linear_grey_profile(), false},
        KeptCase{"jpeg_unknown_colour_space", ImageFormat::jpeg, ChannelLayout::rgb,
                 unknown_space_profile(), false},
        KeptCase{"webp_display_p3", ImageFormat::webp, ChannelLayout::rgba, display_p3_profile(),
                 true},
        KeptCase{"webp_srgb", ImageFormat::webp, ChannelLayout::rgb, testing::srgb_profile(),
                 false},
        KeptCase{"webp_damaged", ImageFormat::webp, ChannelLayout::rgb, cut_profile(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A JPEG segment holds at most 65,519 bytes of a profile: a larger one is written in pieces
// and joined again when read.
TEST(ProfileKept, LargeProfileIsSplitOverJpegSegments) {
  const Bytes profile = testing::large_display_p3_profile();
  Image original = testing::pattern_image(9, 6, ChannelLayout::rgb, SampleType::u8);
  original.set_icc_profile(profile);
  const Bytes file = encoded(original, ImageFormat::jpeg);
  int segments = 0;
  for (std::size_t at = 2; at + 4 <= file.size() && file[at + 1] != 0xda;) {
    if (file[at + 1] == 0xe2) ++segments;
    at += 2 + std::size_t((file[at + 2] << 8) | file[at + 3]);
  }
  EXPECT_EQ(segments, int((profile.size() + 65518) / 65519));
  const auto decoded = decode_image_memory(file, ImageFormat::jpeg);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->icc_profile(), profile);
}

// Where an encoder cannot carry the profile, the colours go out converted to sRGB instead:
// BMP always, JPEG and WebP for a grey profile (they store grey as colour), PNG when libpng
// finds fault with a profile lcms2 reads (here, four bytes past its stated length).
struct ConvertedCase {
  const char* name;
  ImageFormat format;
  ChannelLayout layout;
  Bytes profile;
};

Bytes with_trailing_bytes(Bytes profile) {
  profile.insert(profile.end(), {0, 0, 0, 0});
  return profile;
}

class WrittenInSrgb : public ::testing::TestWithParam<ConvertedCase> {};

TEST_P(WrittenInSrgb, WhenTheFormatCannotCarryTheProfile) {
  const ConvertedCase& c = GetParam();
  const Image source = colour_row(c.layout, SampleType::u8, c.profile);
  const auto decoded = decode_image_memory(encoded(source, c.format, 100), c.format);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(decoded->icc_profile().empty());
  const bool grey = c.layout == ChannelLayout::grey;
  const unsigned channels = decoded->channels();
  // JPEG's quantisation at quality 100 adds a step or two of its own.
  const double tolerance = c.format == ImageFormat::jpeg ? 3.0 : TOLERANCE;
  for (std::size_t i = 0; i < decoded->width(); ++i) {
    for (unsigned c3 = 0; c3 < 3 && c3 < channels; ++c3) {
      const double expected =
          grey ? linear_grey_in_srgb(GREYS[i]) : display_p3_in_srgb(P3_COLOURS[i])[c3];
      EXPECT_NEAR(decoded->samples<std::uint8_t>()[i * channels + c3], expected, tolerance)
          << "pixel " << i << " channel " << c3;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WrittenInSrgb,
    ::testing::Values(ConvertedCase{"bmp_display_p3", ImageFormat::bmp, ChannelLayout::rgb,
                                    display_p3_profile()},
                      ConvertedCase{"bmp_display_p3_alpha", ImageFormat::bmp, ChannelLayout::rgba,
                                    display_p3_profile()},
                      ConvertedCase{"bmp_grey_linear", ImageFormat::bmp, ChannelLayout::grey,
                                    linear_grey_profile()},
                      ConvertedCase{"jpeg_grey_linear", ImageFormat::jpeg, ChannelLayout::grey,
                                    linear_grey_profile()},
                      ConvertedCase{"webp_grey_linear", ImageFormat::webp, ChannelLayout::grey,
                                    linear_grey_profile()},
                      ConvertedCase{"png_profile_libpng_refuses", ImageFormat::png,
                                    ChannelLayout::rgb, with_trailing_bytes(display_p3_profile())}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pictaro::imaging
