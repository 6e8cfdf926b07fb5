/*
 * Tests preview_data_url, which fits a picture into PREVIEW_BOX and returns it as a base64 PNG
 * data URL. Each test turns the URL back into an image through a local base64 decoder and the PNG
 * decoder. It then checks size, channel layout, sample type, pixels and colour profile against
 * imaging::thumbnail and against the encoder's own behaviour. The size cases show a 900 x 700 box
 * that pictures are scaled into, and that small pictures are scaled up to touch it.
 */
#include "intake/preview.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

#include "imaging/codecs.h"
#include "imaging/resample.h"
#include "intake_fixture.h"
#include "test_profiles.h"

namespace pictaro::intake {
namespace {

constexpr std::string_view PNG_PREFIX = "data:image/png;base64,";

// A plain reference decoder, written here so that a fault in the encoder under test cannot hide.
std::vector<std::uint8_t> base64_decode(std::string_view text) {
  // Maps one character to its 6-bit value. Any character outside the standard alphabet gives -1,
  // and that includes the URL-safe '-' and '_'.
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  // Padded base64 always comes in whole groups of four characters.
  EXPECT_EQ(text.size() % 4, 0u);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    // Padding can only come at the end, so reading stops at the first '='.
    if (c == '=') break;
    const int v = value(c);
    EXPECT_GE(v, 0) << "unexpected character " << c;
    // Masking with 63 keeps a bad character's -1 from setting the higher bits after the EXPECT
    // above has already flagged it.
    bits = (bits << 6) | static_cast<std::uint32_t>(v & 63);
    // Four characters give 24 bits, which go out as three bytes, most significant first.
    if (++count == 4) {
      bytes.insert(bytes.end(),
                   {static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
                    static_cast<std::uint8_t>(bits)});
      bits = 0;
      count = 0;
    }
  }
  // Two leftover characters hold 12 bits: the top 8 are one byte and the low 4 are padding. For
  // example, "QQ==" gives 16 and 16, so bits is 0x410, and 0x410 >> 4 is 0x41. Three leftover
  // characters hold 18 bits, which is two bytes plus 2 padding bits.
  if (count == 2) bytes.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3)
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>(bits >> 10), static_cast<std::uint8_t>(bits >> 2)});
  return bytes;
}

// Decodes the PNG behind a preview data URL.
imaging::Image decode_preview(const std::string& url) {
  EXPECT_EQ(url.rfind(PNG_PREFIX, 0), 0u);
  auto image = imaging::decode_image_memory(
      base64_decode(std::string_view(url).substr(PNG_PREFIX.size())), imaging::ImageFormat::png);
  EXPECT_TRUE(image) << image.error();
  // On failure it returns an empty image, so the callers' size checks fail instead of reading an
  // absent value.
  return image ? std::move(*image) : imaging::Image();
}

struct SizeCase {
  std::uint32_t width, height;
  std::uint32_t preview_width, preview_height;
};

class PreviewSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PreviewSizes, TouchTheBoxAndHoldTheThumbnail) {
  const SizeCase& c = GetParam();
  const imaging::Image source = testing::gradient(c.width, c.height);
  auto url = preview_data_url(source);
  ASSERT_TRUE(url) << url.error();
  const imaging::Image preview = decode_preview(*url);
  // These are ASSERTs because the pixel comparison below needs matching sizes.
  ASSERT_EQ(preview.width(), c.preview_width);
  ASSERT_EQ(preview.height(), c.preview_height);
  EXPECT_EQ(preview.layout(), imaging::ChannelLayout::rgb);
  EXPECT_EQ(preview.sample_type(), imaging::SampleType::u8);
  // The PNG holds exactly the area-averaged pixels.
  const imaging::Image expected = imaging::thumbnail(source, c.preview_width, c.preview_height);
  const auto got = preview.samples<std::uint8_t>();
  const auto want = expected.samples<std::uint8_t>();
  // The four-iterator form of equal also fails when the two lengths differ.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
}

// Each case takes the factor that fits both sides. 1800x1400 gives min(900/1800, 700/1400) = 0.5,
// so 900x700. 2000x1000 gives 0.45, so 900x450. 100x100 gives 7, so 700x700, which is scaled up.
// 3x1 gives 300, so 900x300.
INSTANTIATE_TEST_SUITE_P(Intake, PreviewSizes,
                         ::testing::Values(SizeCase{1800, 1400, 900, 700},
                                           SizeCase{2000, 1000, 900, 450},
                                           SizeCase{700, 1400, 350, 700},
                                           SizeCase{100, 100, 700, 700},
                                           SizeCase{900, 700, 900, 700}, SizeCase{3, 1, 900, 300}));

// Sources too large to build in a unit test: the target size alone.
TEST(PreviewBoxFitting, ExtremeShapes) {
  // At a factor of 700/60,000,000 the width would be far below one pixel, yet it stays 1. In both
  // extremes a side never drops under 1.
  const auto tall = imaging::fit_within(1, 60'000'000, PREVIEW_BOX.width, PREVIEW_BOX.height);
  EXPECT_EQ(tall.width, 1u);
  EXPECT_EQ(tall.height, 700u);
  const auto wide = imaging::fit_within(60'000'000, 1, PREVIEW_BOX.width, PREVIEW_BOX.height);
  EXPECT_EQ(wide.width, 900u);
  EXPECT_EQ(wide.height, 1u);
}

// 40x50 fits with min(22.5, 14) = 14, which gives 560x700. The grey-alpha layout and the 16-bit
// samples come through unchanged.
TEST(Preview, SixteenBitStaysSixteenBit) {
  imaging::Image source(40, 50, imaging::ChannelLayout::grey_alpha, imaging::SampleType::u16);
  auto samples = source.samples<std::uint16_t>();
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 997);
  auto url = preview_data_url(source);
  ASSERT_TRUE(url) << url.error();
  const imaging::Image preview = decode_preview(*url);
  EXPECT_EQ(preview.width(), 560u);
  EXPECT_EQ(preview.height(), 700u);
  EXPECT_EQ(preview.layout(), imaging::ChannelLayout::grey_alpha);
  EXPECT_EQ(preview.sample_type(), imaging::SampleType::u16);
}

TEST(Preview, FloatingPointIsRefusedWithTheEncodersMessage) {
  const imaging::Image source(10, 10, imaging::ChannelLayout::rgb, imaging::SampleType::f32);
  imaging::MemorySink sink;
  // The encoder's own refusal is taken first, so the messages can be compared word for word.
  const imaging::ImageStatus encoder = imaging::encode_png(source, sink);
  ASSERT_FALSE(encoder);
  auto url = preview_data_url(source);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), encoder.error().message);
}

// The page shows previews as sRGB: a Display P3 picture is previewed in its sRGB colours and
// without its profile, scaled or not.
TEST(Preview, WideGamutPictureIsPreviewedInSrgb) {
  // Every pixel has the same colour, so any preview pixel, scaled or not, should be that colour
  // converted to sRGB.
  const std::array<std::uint8_t, 3> p3 = {200, 100, 50};
  const auto srgb = imaging::testing::display_p3_in_srgb(p3);
  // 900x700 already fits the box and is not scaled, while 1800x700 is halved. The conversion must
  // happen on both paths.
  for (const std::uint32_t side : {900u, 1800u}) {
    imaging::Image source(side, 700, imaging::ChannelLayout::rgb, imaging::SampleType::u8);
    for (std::size_t i = 0; i < source.sample_count(); ++i)
      source.samples<std::uint8_t>()[i] = p3[i % 3];
    source.set_icc_profile(imaging::testing::display_p3_profile());
    auto url = preview_data_url(source);
    ASSERT_TRUE(url) << url.error();
    const imaging::Image preview = decode_preview(*url);
    // The profile is dropped because the pixels are already sRGB.
    EXPECT_TRUE(preview.icc_profile().empty());
    const auto pixel = preview.samples<std::uint8_t>();
    EXPECT_TRUE(imaging::testing::near_colour({pixel[0], pixel[1], pixel[2]}, srgb, 1.5))
        << side << ": " << int(pixel[0]) << ", " << int(pixel[1]) << ", " << int(pixel[2]);
  }
}

}  // namespace
}  // namespace pictaro::intake
