/*
 * Checks the WebP codec end to end. Lossless encodes are decoded back and compared pixel for pixel
 * against the source reduced to 8-bit RGB or RGBA, and the header probe must report the same size.
 * Further cases cover colour kept under fully transparent pixels and the format's width limit.
 * Lossy files and animations are built directly with libwebp and must be read. Empty, mislabelled
 * and truncated input goes through the shared broken-file suite.
 */
#include <webp/encode.h>
#include <webp/mux.h>

#include <gtest/gtest.h>

#include "broken_files.h"
#include "imaging/codecs.h"
#include "imaging/pixel_convert.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

using testing::BrokenFileTest;

// Encodes losslessly into memory. A failed encode marks the test as failed but carries on,
// returning whatever the sink holds. The error's message is only read when the status is false.
std::vector<std::uint8_t> webp_bytes(const Image& image) {
  MemorySink sink;
  const auto status = encode_webp_lossless(image, sink);
  EXPECT_TRUE(status) << (status ? "" : status.error().message);
  return std::move(sink.data);
}

// One round-trip case: the channel layout and sample type of the generated source picture.
struct WebpCase {
  ChannelLayout layout;
  SampleType type;
};

class WebpRoundTripTest : public ::testing::TestWithParam<WebpCase> {};

// Lossless means pixel-exact for what WebP can hold: 8-bit RGB or RGBA. Grey is spread over the
// colour channels, deeper samples are reduced to 8 bits first.
TEST_P(WebpRoundTripTest, IsLossless) {
  // An odd 29 x 17 size; the header probe below must report the same two numbers.
  const Image original = testing::pattern_image(29, 17, GetParam().layout, GetParam().type);
  const auto bytes = webp_bytes(original);
  EXPECT_EQ(sniff_format(bytes), ImageFormat::webp);
  const auto decoded = decode_image_memory(bytes, ImageFormat::webp);
  ASSERT_TRUE(decoded) << decoded.error();
  // Only alpha decides the target. grey_alpha and 16-bit RGBA become rgba8, while grey and float
  // RGB become rgb8; the 8-bit colour cases stay as they are.
  const Image expected = has_alpha(original.layout()) ? to_rgba8(original) : to_rgb8(original);
  EXPECT_TRUE(testing::same_pixels(*decoded, expected));
  EXPECT_TRUE(testing::probes_as(bytes, ImageFormat::webp, 29u, 17u));
}

// Every layout at 8 bits, plus a 16-bit and a float case that are reduced before comparison; each
// test is named by layout_name from its layout and type.
INSTANTIATE_TEST_SUITE_P(Layouts, WebpRoundTripTest,
                         ::testing::Values(WebpCase{ChannelLayout::rgb, SampleType::u8},
                                           WebpCase{ChannelLayout::rgba, SampleType::u8},
                                           WebpCase{ChannelLayout::grey, SampleType::u8},
                                           WebpCase{ChannelLayout::grey_alpha, SampleType::u8},
                                           WebpCase{ChannelLayout::rgba, SampleType::u16},
                                           WebpCase{ChannelLayout::rgb, SampleType::f32}),
                         [](const auto& info) {
                           return testing::layout_name(info.param.layout, info.param.type);
                         });

TEST(Webp, KeepsColourUnderTransparentPixels) {
  Image image(4, 1, ChannelLayout::rgba, SampleType::u8);
  // Four RGBA pixels: two with alpha 0 but distinct colours, one opaque and one half transparent.
  // All sixteen bytes must survive, so the encoder may not alter the colour of alpha-0 pixels.
  const std::uint8_t pixels[] = {10, 20, 30, 0, 200, 100, 50, 0, 1, 2, 3, 255, 9, 9, 9, 128};
  std::copy(std::begin(pixels), std::end(pixels), image.samples<std::uint8_t>().begin());
  const auto decoded = decode_image_memory(webp_bytes(image), ImageFormat::webp);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(testing::same_pixels(*decoded, image));
}

TEST(Webp, RefusesPicturesTooWideForTheFormat) {
  MemorySink sink;
  // libwebp allows at most 16383 pixels per side, so a 16384-wide row must be refused as
  // cannot_encode rather than written.
  const auto status =
      encode_webp_lossless(Image(16384, 1, ChannelLayout::rgb, SampleType::u8), sink);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ImageErrorKind::cannot_encode) << status.error();
}

TEST(Webp, ReadsLossyFilesAndTheirHeader) {
  const Image original = testing::pattern_image(31, 19, ChannelLayout::rgb, SampleType::u8);
  std::uint8_t* out = nullptr;
  // Builds a lossy file with libwebp itself: the stride is 31 * 3 = 93 bytes per row and the
  // quality is 90. The returned size is the length of the buffer libwebp allocated, which WebPFree
  // releases once the bytes are copied.
  const std::size_t size =
      WebPEncodeRGB(original.samples<std::uint8_t>().data(), 31, 19, 31 * 3, 90, &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  EXPECT_TRUE(testing::probes_as(bytes, ImageFormat::webp, 31u, 19u));
  const auto decoded = decode_image_memory(bytes, ImageFormat::webp);
  ASSERT_TRUE(decoded) << decoded.error();
  // A lossy file without alpha comes back as plain RGB.
  EXPECT_EQ(decoded->layout(), ChannelLayout::rgb);
  EXPECT_EQ(decoded->width(), 31u);
}

// Two frames on a 6 x 4 canvas; the first covers only its left half.
std::vector<std::uint8_t> animation() {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  // The canvas is 6 x 4, and each frame added below is the full canvas size.
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(6, 4, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  // Lossless frames keep colours exact, so the test can compare bytes.
  config.lossless = 1;
  for (int frame = 0; frame < 2; ++frame) {
    Image pixels(6, 4, ChannelLayout::rgba, SampleType::u8);
    auto s = pixels.samples<std::uint8_t>();
    // Steps one RGBA pixel at a time; (i / 4) % 6 is the column, so columns 0 to 2 form the left
    // half. For example, i = 28 is pixel 7, column 1, on the left.
    for (std::size_t i = 0; i < s.size(); i += 4) {
      const bool left = (i / 4) % 6 < 3;
      // Frame 0 paints only its left half, opaque red; frame 1 paints every pixel opaque blue.
      // Green is never written.
      if (frame == 1 || left) {
        s[i] = frame == 0 ? 255 : 0;
        s[i + 2] = frame == 0 ? 0 : 255;
        s[i + 3] = 255;
      }
    }
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = 6;
    picture.height = 4;
    // 24 is the row stride: 6 pixels * 4 bytes.
    WebPPictureImportRGBA(&picture, s.data(), 24);
    // Timestamps are in milliseconds: frame 0 at 0, frame 1 at 100.
    WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config);
    WebPPictureFree(&picture);
  }
  // A null frame at 200 closes the sequence and gives the last frame its 100 ms duration.
  WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  // Copies out of libwebp's buffer before WebPDataClear frees it.
  std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return bytes;
}

TEST(Webp, AnimationGivesItsFirstFrameOnTheCanvas) {
  const auto bytes = animation();
  EXPECT_TRUE(testing::probes_as(bytes, ImageFormat::webp, 6u, 4u));
  const auto decoded = decode_image_memory(bytes, ImageFormat::webp);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->layout(), ChannelLayout::rgba);
  const auto s = decoded->samples<std::uint8_t>();
  // Pixel 0 is in the left half, so it must be the first frame's opaque red, not the second
  // frame's blue.
  EXPECT_EQ((std::vector<std::uint8_t>(s.begin(), s.begin() + 4)),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(s[5 * 4 + 3], 0);  // right half: transparent in the first frame
}

using BrokenWebp = testing::BrokenFile;

// Truncates a lossless 64 x 64 encode to the given share of its length, rounded down; a 1001-byte
// file cut at 0.5 keeps 500 bytes.
std::vector<std::uint8_t> cut_webp(double fraction) {
  auto bytes = webp_bytes(testing::pattern_image(64, 64, ChannelLayout::rgb, SampleType::u8));
  bytes.resize(std::size_t(double(bytes.size()) * fraction));
  return bytes;
}

// Each entry gives a name, the bytes and the error kind decoding must return. The RIFF entry
// carries a little-endian size of 4 but has 'AVI ' where a WebP file has 'WEBP'.
INSTANTIATE_TEST_SUITE_P(Webp, BrokenFileTest,
                         ::testing::ValuesIn(testing::broken_files(
                             ImageFormat::webp,
                             {BrokenWebp{"empty", {}, ImageErrorKind::undecodable},
                              BrokenWebp{"riff_without_webp",
                                         {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '},
                                         ImageErrorKind::undecodable},
                              BrokenWebp{"cut_in_half", cut_webp(0.5), ImageErrorKind::undecodable},
                              BrokenWebp{"cut_after_header", cut_webp(0.1),
                                         ImageErrorKind::undecodable}})),
                         testing::broken_file_name);

}  // namespace
}  // namespace pictaro::imaging
