// The Exif orientation of JPEG, PNG and WebP files: decoding gives the upright picture and the
// header probe its upright size. (TIFF's own tag is tested with the TIFF reader.)

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "imaging/codecs.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::exif_block;

// The six bytes that JPEG's APP1 segment puts in front of the TIFF-structured Exif block.
const Bytes EXIF_HEADER = {'E', 'x', 'i', 'f', 0, 0};

// Returns a copy of `block` with the Exif header in front. The JPEG carrier and the second WebP
// carrier use it, while the PNG and plain WebP carriers store the block bare.
Bytes behind_exif_header(const Bytes& block) {
  Bytes payload = EXIF_HEADER;
  payload.insert(payload.end(), block.begin(), block.end());
  return payload;
}

// Quality 90. A failed encode is only recorded by the expectation, and whatever the sink holds is
// still returned, so a broken encoder shows up later as a decode failure.
Bytes jpeg_of(const Image& image) {
  MemorySink sink;
  EXPECT_TRUE(encode_jpeg(image, sink, 90));
  return std::move(sink.data);
}

Bytes webp_of(const Image& image) {
  MemorySink sink;
  EXPECT_TRUE(encode_webp_lossless(image, sink));
  return std::move(sink.data);
}

// How one format stores a picture and its orientation.
struct Carrier {
  const char* name;
  ImageFormat format;
  ChannelLayout layout;
  SampleType type;
  // Turns the test pattern into a file that carries no orientation.
  std::function<Bytes(const Image&)> encode;
  // Takes that untagged file and an orientation value, and returns the same file with an Exif
  // block holding that value inserted. The pixel data is left as it was.
  std::function<Bytes(const Bytes&, int)> tag;
};

// Each carrier is run with all eight orientations by the Combine below.
const Carrier CARRIERS[] = {
    {"jpeg_app1", ImageFormat::jpeg, ChannelLayout::rgb, SampleType::u8, jpeg_of,
     [](const Bytes& file, int o) {
       // 0xe1 is the JPEG APP1 marker, where Exif lives behind its header.
       return testing::with_jpeg_segment(file, 0xe1, behind_exif_header(exif_block(o)));
     }},
    {"png_grey", ImageFormat::png, ChannelLayout::grey, SampleType::u8,
     [](const Image& i) { return testing::png_bytes(i); },
     [](const Bytes& file, int o) {
       // PNG's eXIf chunk holds the TIFF block with no Exif header.
       return testing::with_png_chunk(file, {"eXIf", exif_block(o, false)});
     }},
    {"png_rgba_16bit", ImageFormat::png, ChannelLayout::rgba, SampleType::u16,
     [](const Image& i) { return testing::png_bytes(i); },
     [](const Bytes& file, int o) {
       return testing::with_png_chunk(file, {"eXIf", exif_block(o, true)});
     }},
    {"webp", ImageFormat::webp, ChannelLayout::rgba, SampleType::u8, webp_of,
     [](const Bytes& file, int o) {
       return testing::with_webp_chunk(file, "EXIF", exif_block(o, false));
     }},
    // Some writers keep JPEG's header in front of the block.
    {"webp_exif_header", ImageFormat::webp, ChannelLayout::rgb, SampleType::u8, webp_of,
     [](const Bytes& file, int o) {
       return testing::with_webp_chunk(file, "EXIF", behind_exif_header(exif_block(o)));
     }},
};

using OrientedCase = std::tuple<Carrier, int>;
class OrientationTest : public ::testing::TestWithParam<OrientedCase> {};

TEST_P(OrientationTest, DecodesTheUprightPictureAndProbesItsSize) {
  const auto& [carrier, orientation] = GetParam();
  const Image stored = testing::pattern_image(5, 3, carrier.layout, carrier.type);
  const Bytes plain = carrier.encode(stored);
  const Bytes tagged = carrier.tag(plain, orientation);
  // The same compressed pixels without the tag: JPEG's losses are the same in both.
  const auto as_stored = decode_image_memory(plain, carrier.format);
  ASSERT_TRUE(as_stored) << as_stored.error();

  const auto decoded = decode_image_memory(tagged, carrier.format);
  ASSERT_TRUE(decoded) << decoded.error();
  // Orientations 5 to 8 exchange the sides, so the stored 5 x 3 pattern comes out 3 wide;
  // orientations 1 to 4 keep it 5 wide.
  EXPECT_EQ(decoded->width(), orientation >= 5 ? 3u : 5u);
  EXPECT_TRUE(testing::same_pixels(*decoded, testing::upright_reference(*as_stored, orientation)));
  // The header probe must give the same upright size as the full decode, without decoding the
  // pixels.
  EXPECT_TRUE(testing::probes_as(tagged, carrier.format, decoded->width(), decoded->height()));
}

// Range(1, 9) is half-open and gives the values 1 to 8. Case names look like "webp_6".
INSTANTIATE_TEST_SUITE_P(AllEight, OrientationTest,
                         ::testing::Combine(::testing::ValuesIn(CARRIERS), ::testing::Range(1, 9)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The two a phone writes for portrait photos, spelt out: 6 is shown turned a quarter clockwise,
// 8 a quarter counter-clockwise.
TEST(Orientation, PortraitPhotosTurnTheWayTheirTagSays) {
  // Two rows, {1, 2, 3} over {4, 5, 6}, small enough to write each turned result out by hand.
  Image stored(3, 2, ChannelLayout::grey, SampleType::u8);
  const Bytes values = {1, 2, 3, 4, 5, 6};
  std::copy(values.begin(), values.end(), stored.samples<std::uint8_t>().begin());
  const Bytes png = testing::png_bytes(stored);
  // For 6 the left column read bottom to top becomes the top row: rows {4, 1}, {5, 2}, {6, 3}. For
  // 8 the right column read top to bottom does: rows {3, 6}, {2, 5}, {1, 4}.
  for (const auto& [orientation, expected] :
       {std::pair{6, Bytes{4, 1, 5, 2, 6, 3}}, std::pair{8, Bytes{3, 6, 2, 5, 1, 4}}}) {
    const auto decoded = decode_image_memory(
        testing::with_png_chunk(png, {"eXIf", exif_block(orientation)}), ImageFormat::png);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width(), 2u);
    EXPECT_EQ(decoded->height(), 3u);
    const auto s = decoded->samples<std::uint8_t>();
    EXPECT_EQ(Bytes(s.begin(), s.end()), expected) << "orientation " << orientation;
  }
}

// Blocks that hold no usable orientation leave the picture as stored, in the decoder and in the
// probe alike, and never make the file fail.
struct IgnoredCase {
  const char* name;
  std::function<Bytes(const Bytes& png)> tag;
};

// Flips every bit of the first byte of the eXIf chunk's CRC. The offset is the 8-byte signature
// plus the 25-byte IHDR chunk (33), then the eXIf chunk's 4-byte length and 4-byte type, then its
// data. This assumes the chunk is inserted straight after IHDR.
Bytes with_damaged_checksum(const Bytes& png) {
  Bytes file = testing::with_png_chunk(png, {"eXIf", exif_block(6)});
  const std::size_t crc_at = 33 + 8 + exif_block(6).size();
  file[crc_at] ^= 0xff;
  return file;
}

class IgnoredOrientation : public ::testing::TestWithParam<IgnoredCase> {};

// Every case must decode without error to the stored 5 x 3 pixels, and the probe must give 5 x 3.
TEST_P(IgnoredOrientation, LeavesThePictureAsStored) {
  const Image stored = testing::pattern_image(5, 3, ChannelLayout::rgb, SampleType::u8);
  const Bytes file = GetParam().tag(testing::png_bytes(stored));
  const auto decoded = decode_image_memory(file, ImageFormat::png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(testing::same_pixels(*decoded, stored));
  EXPECT_TRUE(testing::probes_as(file, ImageFormat::png, 5u, 3u));
}

Bytes png_exif(const Bytes& png, const Bytes& block) {
  return testing::with_png_chunk(png, {"eXIf", block});
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, IgnoredOrientation,
    ::testing::Values(
        IgnoredCase{"value_0", [](const Bytes& png) { return png_exif(png, exif_block(0)); }},
        IgnoredCase{"value_9", [](const Bytes& png) { return png_exif(png, exif_block(9)); }},
        IgnoredCase{"value_as_long",
                    [](const Bytes& png) { return png_exif(png, exif_block(6, true, 4)); }},
        IgnoredCase{"cut_in_its_entry",
                    [](const Bytes& png) {
                      // Fourteen bytes keep the TIFF header and entry count but cut the first
                      // entry part way through.
                      Bytes block = exif_block(6);
                      block.resize(14);
                      return png_exif(png, block);
                    }},
        IgnoredCase{"not_tiff_structured",
                    [](const Bytes& png) {
                      // The "MM" byte-order mark is not followed by the 0, 42 that TIFF requires.
                      return png_exif(png, Bytes{'M', 'M', 1, 2, 3, 4, 5, 6, 7, 8});
                    }},
        IgnoredCase{"damaged_checksum", with_damaged_checksum},
        // libpng, and so the probe, only take the first block (the one inserted last).
        IgnoredCase{
            "second_block",
            [](const Bytes& png) {
              // The inner call inserts value 6 and the outer call inserts value 1, so value 1 is
              // the block that counts and the picture stays as stored.
              return testing::with_png_chunk(png_exif(png, exif_block(6)), {"eXIf", exif_block(1)});
            }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pictaro::imaging
