#include <gtest/gtest.h>

#include <tuple>

#include "imaging/codecs.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

using testing::png_file;
using testing::png_idat;
using testing::png_ihdr;

using PngRoundTrip = std::tuple<ChannelLayout, SampleType, PngSpeed>;
class PngRoundTripTest : public ::testing::TestWithParam<PngRoundTrip> {};

TEST_P(PngRoundTripTest, DecodesToTheSamePixelsLayoutAndDepth) {
  const auto [layout, type, speed] = GetParam();
  const Image original = testing::pattern_image(37, 23, layout, type);
  MemorySink sink;
  ASSERT_TRUE(encode_png(original, sink, speed));
  EXPECT_EQ(sniff_format(sink.data), ImageFormat::png);
  const auto decoded = decode_image_memory(sink.data, ImageFormat::png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(testing::same_pixels(*decoded, original));
  const auto size = read_image_size_memory(sink.data, ImageFormat::png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 37u);
  EXPECT_EQ(size->height, 23u);
}

INSTANTIATE_TEST_SUITE_P(
    AllLayouts, PngRoundTripTest,
    ::testing::Combine(::testing::Values(ChannelLayout::grey, ChannelLayout::grey_alpha,
                                         ChannelLayout::rgb, ChannelLayout::rgba),
                       ::testing::Values(SampleType::u8, SampleType::u16),
                       ::testing::Values(PngSpeed::fast, PngSpeed::default_level)),
    [](const auto& info) {
      return testing::layout_name(std::get<0>(info.param), std::get<1>(info.param)) +
             (std::get<2>(info.param) == PngSpeed::fast ? "_fast" : "_default");
    });

TEST(PngEncode, RefusesFloatingPointSamples) {
  MemorySink sink;
  const auto status = encode_png(Image(2, 2, ChannelLayout::rgb, SampleType::f32), sink);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("floating-point"), std::string::npos) << status.error();
}

TEST(PngEncode, ReportsASinkThatRefusesToWrite) {
  struct BrokenSink final : ByteSink {
    bool write(std::span<const std::uint8_t>) override { return false; }
  } sink;
  const auto status = encode_png(testing::pattern_image(4, 4, ChannelLayout::rgb, SampleType::u8), sink);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("cannot write"), std::string::npos) << status.error();
}

// Hand-built files: a palette, low bit depths and colour-key transparency, which the decoder
// must expand while keeping grey pictures grey.
struct ExpansionCase {
  const char* name;
  std::vector<testing::PngChunk> chunks;
  ChannelLayout layout;
  SampleType type;
  std::vector<std::uint16_t> samples;
};

class PngExpansionTest : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(PngExpansionTest, ExpandsToTheExpectedLayout) {
  const ExpansionCase& c = GetParam();
  const auto decoded = decode_image_memory(png_file(c.chunks), ImageFormat::png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->layout(), c.layout);
  EXPECT_EQ(decoded->sample_type(), c.type);
  std::vector<std::uint16_t> samples;
  if (decoded->sample_type() == SampleType::u8) {
    for (auto s : decoded->samples<std::uint8_t>()) samples.push_back(s);
  } else {
    for (auto s : decoded->samples<std::uint16_t>()) samples.push_back(s);
  }
  EXPECT_EQ(samples, c.samples);
}

const std::vector<std::uint8_t> PALETTE = {255, 0, 0, 0, 255, 0, 0, 0, 255};

INSTANTIATE_TEST_SUITE_P(
    Layouts, PngExpansionTest,
    ::testing::Values(
        ExpansionCase{"palette_to_rgb",
                      {png_ihdr(3, 1, 8, 3), {"PLTE", PALETTE}, png_idat({{2, 0, 1}}), {"IEND", {}}},
                      ChannelLayout::rgb, SampleType::u8,
                      {0, 0, 255, 255, 0, 0, 0, 255, 0}},
        ExpansionCase{"palette_with_transparent_entry_to_rgba",
                      {png_ihdr(2, 1, 8, 3), {"PLTE", PALETTE}, {"tRNS", {255, 0}},
                       png_idat({{0, 1}}), {"IEND", {}}},
                      ChannelLayout::rgba, SampleType::u8,
                      {255, 0, 0, 255, 0, 255, 0, 0}},
        ExpansionCase{"palette_with_opaque_entries_stays_rgb",
                      {png_ihdr(2, 1, 8, 3), {"PLTE", PALETTE}, {"tRNS", {255, 255}},
                       png_idat({{0, 1}}), {"IEND", {}}},
                      ChannelLayout::rgb, SampleType::u8,
                      {255, 0, 0, 0, 255, 0}},
        ExpansionCase{"two_bit_palette",
                      {png_ihdr(4, 1, 2, 3), {"PLTE", PALETTE}, png_idat({{0b00011000}}), {"IEND", {}}},
                      ChannelLayout::rgb, SampleType::u8,
                      {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0}},
        ExpansionCase{"one_bit_grey_stays_grey",
                      {png_ihdr(3, 1, 1, 0), png_idat({{0b10100000}}), {"IEND", {}}},
                      ChannelLayout::grey, SampleType::u8, {255, 0, 255}},
        ExpansionCase{"four_bit_grey",
                      {png_ihdr(2, 1, 4, 0), png_idat({{0x0f}}), {"IEND", {}}},
                      ChannelLayout::grey, SampleType::u8, {0, 255}},
        ExpansionCase{"grey_colour_key_to_grey_alpha",
                      {png_ihdr(2, 1, 8, 0), {"tRNS", {0, 7}}, png_idat({{7, 9}}), {"IEND", {}}},
                      ChannelLayout::grey_alpha, SampleType::u8, {7, 0, 9, 255}},
        ExpansionCase{"sixteen_bit_grey_stays_sixteen_bit",
                      {png_ihdr(2, 1, 16, 0), png_idat({{0x12, 0x34, 0xff, 0xfe}}), {"IEND", {}}},
                      ChannelLayout::grey, SampleType::u16, {0x1234, 0xfffe}},
        ExpansionCase{"rgb_colour_key_to_rgba",
                      {png_ihdr(2, 1, 8, 2), {"tRNS", {0, 1, 0, 2, 0, 3}},
                       png_idat({{1, 2, 3, 4, 5, 6}}), {"IEND", {}}},
                      ChannelLayout::rgba, SampleType::u8, {1, 2, 3, 0, 4, 5, 6, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged and hostile files fail with a message; none may crash or allocate the picture.
struct BrokenCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* message_part;
};

std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes, std::size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

std::vector<std::uint8_t> valid_png() {
  return testing::png_bytes(testing::pattern_image(40, 30, ChannelLayout::rgb, SampleType::u8));
}

std::vector<std::uint8_t> with_bad_crc() {
  auto bytes = valid_png();
  bytes[29] ^= 0xff;  // the IHDR checksum
  return bytes;
}

class PngBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(PngBrokenTest, FailsWithAMessage) {
  const auto decoded = decode_image_memory(GetParam().bytes, ImageFormat::png);
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().find(GetParam().message_part), std::string::npos) << decoded.error();
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngBrokenTest,
    ::testing::Values(
        BrokenCase{"empty", {}, "not a PNG"},
        BrokenCase{"jpeg_bytes", {0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F'}, "not a PNG"},
        BrokenCase{"cut_in_header", truncated(valid_png(), 20), "truncated"},
        BrokenCase{"cut_in_pixels", truncated(valid_png(), valid_png().size() / 2), "invalid PNG"},
        BrokenCase{"no_pixel_data", png_file({png_ihdr(4, 4, 8, 2), {"IEND", {}}}), "invalid PNG"},
        BrokenCase{"header_crc", with_bad_crc(), "invalid PNG"},
        BrokenCase{"zero_width", png_file({png_ihdr(0, 4, 8, 2), {"IEND", {}}}), "invalid PNG"},
        BrokenCase{"bad_bit_depth", png_file({png_ihdr(4, 4, 3, 2), {"IEND", {}}}), "invalid PNG"},
        // 20000 x 20000 RGBA at 16 bits would need 3.2 GB: refused from the header alone.
        BrokenCase{"over_allocation_limit",
                   png_file({png_ihdr(20000, 20000, 16, 6), png_idat({{1}}), {"IEND", {}}}),
                   "512 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngSize, ReadsTheHeaderOnly) {
  // The pixel data is missing entirely: only a header read can succeed.
  const auto bytes = png_file({png_ihdr(70000, 3, 8, 6)});
  const auto size = read_image_size_memory(bytes, ImageFormat::png);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, 70000u);
  EXPECT_EQ(size->height, 3u);
  EXPECT_FALSE(read_image_size_memory(truncated(bytes, 20), ImageFormat::png));
}

}  // namespace
}  // namespace pictaro::imaging
