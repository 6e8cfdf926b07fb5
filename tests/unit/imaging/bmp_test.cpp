/*
 * Tests the BMP decoder and encoder with files assembled byte by byte by make_bmp from a BmpSpec.
 * Each read case is decoded from memory and from a temporary file, and both must give the same
 * picture. Broken files, and sources that run short, must be refused with the expected error. A
 * round trip checks that encode_bmp writes what the decoder reads back, and a last test covers an
 * embedded colour profile.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "imaging/codecs.h"
#include "imaging/formats.h"
#include "imaging/pixel_convert.h"
#include "test_images.h"
#include "test_profiles.h"

namespace pictaro::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, as every BMP field is: put32 of 0x01020304 appends 04 03 02 01.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(v >> s));
}

// A BMP file assembled field by field, so each case can show one feature of the format.
struct BmpSpec {
  // 12 selects the core header, with 16-bit width and height and nothing after the bit depth. Any
  // other value writes the 40-byte layout, padded to this size.
  std::uint32_t header_size = 40;
  std::int32_t width = 1;
  // A negative height stores rows top-down; a positive one stores them bottom-up.
  std::int32_t height = 1;
  std::uint16_t bpp = 24;
  // Written as given: the cases use 0 for plain pixels, 1 and 2 for run-length data of 8 and 4
  // bits, 3 and 6 for bit-field masks, and 4 for embedded JPEG.
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;  // inside the larger headers, or after a 40-byte one
  Bytes palette;                     // raw entries
  // 0 leaves the palette size to the bit depth; the four-bit case sets 3 for a palette of three
  // entries.
  std::uint32_t colours_used = 0;
  Bytes pixels;
  Bytes profile;                           // embedded after the pixels by a V5 header
  std::uint32_t profile_offset_shift = 0;  // moves the stated profile offset, to point it elsewhere
};

// Writes the file header, DIB header, palette, pixels and profile in that order with no gaps.
// Pixel bytes are copied as given, so each case supplies its own row padding.
Bytes make_bmp(const BmpSpec& spec) {
  Bytes dib;
  put32(dib, spec.header_size);
  if (spec.header_size == 12) {
    put16(dib, std::uint32_t(spec.width));
    put16(dib, std::uint32_t(spec.height));
    put16(dib, 1);
    put16(dib, spec.bpp);
  } else {
    put32(dib, std::uint32_t(spec.width));
    put32(dib, std::uint32_t(spec.height));
    put16(dib, 1);
    put16(dib, spec.bpp);
    put32(dib, spec.compression);
    // The image size field is the byte count of the pixels, compressed or not.
    put32(dib, std::uint32_t(spec.pixels.size()));
    put32(dib, 2835);
    put32(dib, 2835);
    put32(dib, spec.colours_used);
    put32(dib, 0);
    // Masks start at byte 40: inside a 108- or 124-byte header, or straight after a 40-byte one.
    for (std::uint32_t mask : spec.masks) put32(dib, mask);
    // Pads a larger header with zeros up to its stated size and never shrinks it, so masks written
    // after a 40-byte header stay.
    if (dib.size() < spec.header_size) dib.resize(spec.header_size, 0);
    if (!spec.profile.empty()) {
      // Colour space 'MBED'; the profile's offset counts from the start of this header.
      const std::uint32_t at = std::uint32_t(dib.size() + spec.palette.size() + spec.pixels.size());
      // Writes at bytes 56, 112 and 116 of the header, so a profile needs a header of at least 120
      // bytes, as the 124-byte cases give.
      const std::uint32_t fields[][2] = {{56, 0x4d424544},
                                         {112, at + spec.profile_offset_shift},
                                         {116, std::uint32_t(spec.profile.size())}};
      for (const auto& [field, value] : fields) {
        for (int b = 0; b < 4; ++b) dib[field + std::size_t(b)] = std::uint8_t(value >> (8 * b));
      }
    }
  }
  // Pixel data starts after the 14-byte file header, the DIB header and the palette: 54 for a
  // plain 40-byte header, the figure the cut cases build on.
  const std::uint32_t offset = std::uint32_t(14 + dib.size() + spec.palette.size());
  Bytes file = {'B', 'M'};
  // The stated file size ends with the pixels; a profile appended after them is not counted.
  put32(file, std::uint32_t(offset + spec.pixels.size()));
  put32(file, 0);
  put32(file, offset);
  file.insert(file.end(), dib.begin(), dib.end());
  file.insert(file.end(), spec.palette.begin(), spec.palette.end());
  file.insert(file.end(), spec.pixels.begin(), spec.pixels.end());
  file.insert(file.end(), spec.profile.begin(), spec.profile.end());
  return file;
}

// Palette entries blue, green, red, reserved.
const Bytes RED_BLUE = {0, 0, 255, 0, 255, 0, 0, 0};
// Index 0 is black, 1 red and 2 green; each entry is stored blue first.
const Bytes BLACK_RED_GREEN = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};

// Entry i is grey level i, so each index is its own grey; the read cases expect a palette like
// this to decode as grey, not RGB.
Bytes grey_palette() {
  Bytes p;
  for (int i = 0; i < 256; ++i)
    p.insert(p.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
  return p;
}

// A file on disk is read piece by piece as the decoder goes, a file in memory as it lies: both
// must give the same picture, or the same refusal.
struct Decoded {
  const char* how;
  ImageResult<Image> image;
};

// Both results are taken before the temporary file is removed, memory first, then file.
std::vector<Decoded> decode_both_ways(const Bytes& file) {
  // Named per process: ctest runs many copies of this program at once.
  const auto path = std::filesystem::path(::testing::TempDir()) /
                    ("pictaro_bmp_" + std::to_string(::getpid()) + ".bmp");
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // decode_image opens the path.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  std::vector<Decoded> out;
  out.push_back({"memory", decode_image_memory(file, ImageFormat::bmp)});
  out.push_back({"file", decode_image(path, ImageFormat::bmp)});
  std::filesystem::remove(path);
  return out;
}

struct ReadCase {
  const char* name;
  BmpSpec spec;
  std::uint32_t width, height;
  ChannelLayout layout;
  Bytes samples;
};

class BmpReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BmpReadTest, DecodesThePixels) {
  const ReadCase& c = GetParam();
  const Bytes file = make_bmp(c.spec);
  // The format must be sniffed from the bytes alone, and the probe must report the same size as
  // the full decode.
  EXPECT_EQ(sniff_format(file), ImageFormat::bmp);
  for (const auto& [how, decoded] : decode_both_ways(file)) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width(), c.width);
    EXPECT_EQ(decoded->height(), c.height);
    EXPECT_EQ(decoded->layout(), c.layout);
    // Compared as 8-bit samples, the depth each case's expected bytes are given in.
    const auto s = decoded->samples<std::uint8_t>();
    EXPECT_EQ(Bytes(s.begin(), s.end()), c.samples);
  }
  EXPECT_TRUE(testing::probes_as(file, ImageFormat::bmp, c.width, c.height));
}

// Masks for a 32-bit pixel stored blue, green, red, alpha in little-endian order.
constexpr std::uint32_t R8 = 0x00ff0000, G8 = 0x0000ff00, B8 = 0x000000ff, A8 = 0xff000000;

// In one_bit_bottom_up, stored row 0xa0 gives indices 1, 0, 1 (blue, red, blue) and is the
// picture's bottom row; 0x40 gives red, blue, red on top. In the default 555 case, 0x0210 holds 16
// of 31 in green and blue, read as 132. In rle8_with_move_leaves_holes, two reds start the bottom
// row and end of line moves up a row. A move of 2 then skips two pixels before two greens. The
// skipped pixels come back transparent, so the picture decodes as RGBA although no mask gives
// alpha.
INSTANTIATE_TEST_SUITE_P(
    Features, BmpReadTest,
    ::testing::Values(
        // Bottom-up rows: the first stored row is the picture's last.
        ReadCase{"one_bit_bottom_up",
                 {.width = 3,
                  .height = 2,
                  .bpp = 1,
                  .palette = RED_BLUE,
                  .pixels = {0xa0, 0, 0, 0, 0x40, 0, 0, 0}},
                 3,
                 2,
                 ChannelLayout::rgb,
                 {255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255}},
        ReadCase{"four_bit_short_palette",
                 {.width = 3,
                  .bpp = 4,
                  .palette = {0, 0, 0, 0, 30, 20, 10, 0, 60, 50, 40, 0},
                  .colours_used = 3,
                  .pixels = {0x12, 0x00, 0, 0}},
                 3,
                 1,
                 ChannelLayout::rgb,
                 {10, 20, 30, 40, 50, 60, 0, 0, 0}},
        ReadCase{"eight_bit_grey_palette_stays_grey",
                 {.width = 2, .bpp = 8, .palette = grey_palette(), .pixels = {7, 200, 0, 0}},
                 2,
                 1,
                 ChannelLayout::grey,
                 {7, 200}},
        ReadCase{"sixteen_bit_default_555",
                 {.width = 2, .bpp = 16, .pixels = {0x00, 0x7c, 0x10, 0x02}},
                 2,
                 1,
                 ChannelLayout::rgb,
                 {255, 0, 0, 0, 132, 132}},
        ReadCase{"sixteen_bit_565_fields",
                 {.width = 2,
                  .bpp = 16,
                  .compression = 3,
                  .masks = {0xf800, 0x07e0, 0x001f},
                  .pixels = {0xe0, 0x07, 0x10, 0x80}},
                 2,
                 1,
                 ChannelLayout::rgb,
                 {0, 255, 0, 132, 0, 132}},
        ReadCase{"twenty_four_bit_top_down",
                 {.width = 1, .height = -2, .pixels = {3, 2, 1, 0, 6, 5, 4, 0}},
                 1,
                 2,
                 ChannelLayout::rgb,
                 {1, 2, 3, 4, 5, 6}},
        ReadCase{"thirty_two_bit_plain_ignores_fourth_byte",
                 {.bpp = 32, .pixels = {30, 20, 10, 99}},
                 1,
                 1,
                 ChannelLayout::rgb,
                 {10, 20, 30}},
        ReadCase{"v5_alpha_mask",
                 {.header_size = 124,
                  .bpp = 32,
                  .compression = 3,
                  .masks = {R8, G8, B8, A8},
                  .pixels = {30, 20, 10, 128}},
                 1,
                 1,
                 ChannelLayout::rgba,
                 {10, 20, 30, 128}},
        ReadCase{"v4_fields_without_alpha",
                 {.header_size = 108,
                  .bpp = 32,
                  .compression = 3,
                  .masks = {R8, G8, B8, 0},
                  .pixels = {30, 20, 10, 128}},
                 1,
                 1,
                 ChannelLayout::rgb,
                 {10, 20, 30}},
        ReadCase{"alpha_bit_fields_after_info_header",
                 {.bpp = 32,
                  .compression = 6,
                  .masks = {0xff, 0xff00, 0xff0000, A8},
                  .pixels = {1, 2, 3, 4}},
                 1,
                 1,
                 ChannelLayout::rgba,
                 {1, 2, 3, 4}},
        // RLE8: a run of two reds on the bottom row, then a move that leaves pixels unset.
        ReadCase{"rle8_with_move_leaves_holes",
                 {.width = 4,
                  .height = 2,
                  .bpp = 8,
                  .compression = 1,
                  .palette = BLACK_RED_GREEN,
                  .colours_used = 3,
                  .pixels = {2, 1, 0, 0, 0, 2, 2, 0, 2, 2, 0, 1}},
                 4,
                 2,
                 ChannelLayout::rgba,
                 {0,   0, 0, 0,   0,   0, 0, 0,   0, 255, 0, 255, 0, 255, 0, 255,
                  255, 0, 0, 255, 255, 0, 0, 255, 0, 0,   0, 0,   0, 0,   0, 0}},
        ReadCase{"rle8_literal_run",
                 {.width = 3,
                  .bpp = 8,
                  .compression = 1,
                  .palette = BLACK_RED_GREEN,
                  .colours_used = 3,
                  .pixels = {0, 3, 1, 2, 1, 0, 0, 1}},
                 3,
                 1,
                 ChannelLayout::rgb,
                 {255, 0, 0, 0, 255, 0, 255, 0, 0}},
        ReadCase{"rle4_run_and_literal",
                 {.width = 5,
                  .bpp = 4,
                  .compression = 2,
                  .palette = BLACK_RED_GREEN,
                  .colours_used = 3,
                  .pixels = {2, 0x12, 0, 3, 0x21, 0x20, 0, 1}},
                 5,
                 1,
                 ChannelLayout::rgb,
                 {255, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0}},
        ReadCase{"core_header_24_bit",
                 {.header_size = 12, .pixels = {3, 2, 1, 0}},
                 1,
                 1,
                 ChannelLayout::rgb,
                 {1, 2, 3}},
        ReadCase{"core_header_palette_of_three_byte_entries",
                 {.header_size = 12,
                  .width = 2,
                  .bpp = 1,
                  .palette = {0, 0, 255, 0, 255, 0},
                  .pixels = {0x40, 0, 0, 0}},
                 2,
                 1,
                 ChannelLayout::rgb,
                 {255, 0, 0, 0, 255, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BrokenCase {
  const char* name;
  Bytes file;
  ImageErrorKind kind;
};

// Erasing (rather than resizing) keeps GCC's -O3 size analysis from seeing a possible growth.
Bytes without_last_bytes(Bytes file, std::size_t count) {
  file.erase(file.end() - static_cast<std::ptrdiff_t>(std::min(count, file.size())), file.end());
  return file;
}

class BmpBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BmpBrokenTest, FailsWithAMessage) {
  // Each broken file must be refused, both from memory and from disk, with the expected error
  // kind.
  for (const auto& [how, decoded] : decode_both_ways(GetParam().file)) {
    SCOPED_TRACE(how);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, GetParam().kind) << decoded.error().message;
  }
}

// Each file breaks one rule. The header stops after 16 bytes. Cutting 13 of 48 pixel bytes loses
// the top row and a byte of the next. Others have a 20-byte header, 7 bits per pixel, a negative
// width, embedded JPEG data, or a red mask 0xf0f0 whose bits are not contiguous. Others again have
// run-length data with no end-of-bitmap, run-length coding with top-down rows, or a 100000 x
// 100000 size refused as too large.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpBrokenTest,
    ::testing::Values(
        BrokenCase{"empty", {}, ImageErrorKind::undecodable},
        BrokenCase{"header_cut",
                   {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0},
                   ImageErrorKind::undecodable},
        BrokenCase{
            "pixels_cut",
            without_last_bytes(make_bmp({.width = 4, .height = 4, .pixels = Bytes(48, 9)}), 13),
            ImageErrorKind::undecodable},
        BrokenCase{"unknown_header_size", make_bmp({.header_size = 20, .pixels = {1, 2, 3, 0}}),
                   ImageErrorKind::undecodable},
        BrokenCase{"odd_bit_depth", make_bmp({.bpp = 7, .pixels = {0, 0, 0, 0}}),
                   ImageErrorKind::undecodable},
        BrokenCase{"negative_width", make_bmp({.width = -5, .pixels = {0, 0, 0, 0}}),
                   ImageErrorKind::undecodable},
        BrokenCase{"embedded_jpeg", make_bmp({.compression = 4, .pixels = {0xff, 0xd8}}),
                   ImageErrorKind::undecodable},
        BrokenCase{
            "split_mask",
            make_bmp(
                {.bpp = 32, .compression = 3, .masks = {0xf0f0, G8, B8}, .pixels = {0, 0, 0, 0}}),
            ImageErrorKind::undecodable},
        BrokenCase{"rle_without_end",
                   make_bmp({.width = 2,
                             .height = 2,
                             .bpp = 8,
                             .compression = 1,
                             .palette = BLACK_RED_GREEN,
                             .pixels = {2, 1, 0, 0}}),
                   ImageErrorKind::undecodable},
        BrokenCase{"rle_top_down",
                   make_bmp({.height = -1,
                             .bpp = 8,
                             .compression = 1,
                             .palette = BLACK_RED_GREEN,
                             .pixels = {0, 1}}),
                   ImageErrorKind::undecodable},
        // 100000 x 100000 at 24 bits: refused from the header without allocating.
        BrokenCase{"over_allocation_limit",
                   make_bmp({.width = 100000, .height = -100000, .pixels = {0, 0, 0, 0}}),
                   ImageErrorKind::too_large}),
    [](const auto& info) { return std::string(info.param.name); });

// A source that holds fewer bytes than its size promises, as a file cut while it is read does.
class CutSource final : public detail::ByteSource {
 public:
  CutSource(const Bytes& bytes, std::size_t cut) : bytes_(bytes), cut_(cut) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= cut_) return 0;
    const std::size_t count = std::min<std::uint64_t>(out.size(), cut_ - offset);
    std::memcpy(out.data(), bytes_.data() + offset, count);
    return count;
  }

 private:
  const Bytes& bytes_;
  std::size_t cut_;
};

// Each cut lies in the part its case names. 30 is inside the header, and 54 + 500 inside the
// 1024-byte grey palette. 54 + 192 + 10 is ten bytes into the second stored row: the picture's
// first row when bottom-up, its second when top-down. 54 + 1024 + 3 falls inside the eight bytes
// of run-length data, and 14 + 124 + 192 + 10 is ten bytes into the profile.
struct CutCase {
  const char* name;
  Bytes file;
  std::size_t cut;  // bytes the source really gives
};

class BmpCutTest : public ::testing::TestWithParam<CutCase> {};

// Zeros where the bytes were missing would pass for a picture: a failed read must fail.
TEST_P(BmpCutTest, FailsAsAnUnreadableFile) {
  CutSource source(GetParam().file, GetParam().cut);
  const auto decoded = detail::decode_bmp(source);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message, "cannot read the whole file");
}

// 14 bytes of file header and 40 of info header come first. The decoder reads up to 154 bytes
// for the header, so the later cuts lie beyond that; a row of 64 pixels at 24 bits is 192 bytes.
INSTANTIATE_TEST_SUITE_P(
    Places, BmpCutTest,
    ::testing::Values(
        CutCase{"in_the_header", make_bmp({.pixels = {3, 2, 1, 0}}), 30},
        CutCase{
            "in_the_palette",
            make_bmp({.width = 2, .bpp = 8, .palette = grey_palette(), .pixels = {7, 200, 0, 0}}),
            54 + 500},
        // Bottom-up: the picture's first row is the file's last.
        CutCase{"in_the_first_row_read",
                make_bmp({.width = 64, .height = 2, .pixels = Bytes(2 * 192, 9)}), 54 + 192 + 10},
        CutCase{"in_a_later_row",
                make_bmp({.width = 64, .height = -2, .pixels = Bytes(2 * 192, 9)}), 54 + 192 + 10},
        CutCase{"in_run_length_data",
                make_bmp({.width = 3,
                          .bpp = 8,
                          .compression = 1,
                          .palette = grey_palette(),
                          .pixels = {0, 3, 1, 2, 1, 0, 0, 1}}),
                54 + 1024 + 3},
        CutCase{"in_the_profile",
                make_bmp({.header_size = 124,
                          .width = 64,
                          .pixels = Bytes(192, 9),
                          .profile = testing::display_p3_profile()}),
                14 + 124 + 192 + 10}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
  ChannelLayout layout;
  SampleType type;
};

class BmpRoundTripTest : public ::testing::TestWithParam<WriteCase> {};

// Grey and RGB come back exactly; grey with alpha is written as RGBA; deeper samples are reduced
// to 8 bits first.
TEST_P(BmpRoundTripTest, WritesWhatItReads) {
  // Seven by five, from the pattern, so a swapped channel or a misplaced row changes the
  // comparison.
  const Image original = testing::pattern_image(7, 5, GetParam().layout, GetParam().type);
  MemorySink sink;
  ASSERT_TRUE(encode_bmp(original, sink));
  const auto decoded = decode_image_memory(sink.data, ImageFormat::bmp);
  ASSERT_TRUE(decoded) << decoded.error();
  // The expected picture is the original reduced the same way: grey with alpha through to_rgba8,
  // every other layout through to_8bit.
  const Image expected =
      original.layout() == ChannelLayout::grey_alpha ? to_rgba8(original) : to_8bit(original);
  EXPECT_TRUE(testing::same_pixels(*decoded, expected));
}

// Covers 8-bit samples in every layout, plus 16-bit RGB and float RGBA, which must be reduced to 8
// bits.
INSTANTIATE_TEST_SUITE_P(Layouts, BmpRoundTripTest,
                         ::testing::Values(WriteCase{ChannelLayout::grey, SampleType::u8},
                                           WriteCase{ChannelLayout::grey_alpha, SampleType::u8},
                                           WriteCase{ChannelLayout::rgb, SampleType::u8},
                                           WriteCase{ChannelLayout::rgba, SampleType::u8},
                                           WriteCase{ChannelLayout::rgb, SampleType::u16},
                                           WriteCase{ChannelLayout::rgba, SampleType::f32}),
                         [](const auto& info) {
                           return testing::layout_name(info.param.layout, info.param.type);
                         });

// A V5 header can carry the picture's colour profile; one whose place lies outside the file
// is ignored, as a missing one would be.
TEST(BmpProfile, EmbeddedProfileIsKept) {
  const Bytes profile = testing::display_p3_profile();
  const BmpSpec spec{.header_size = 124, .pixels = {30, 20, 10, 0}, .profile = profile};
  const auto decoded = decode_image_memory(make_bmp(spec), ImageFormat::bmp);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->icc_profile(), profile);
  // The stored pixel is blue 30, green 20, red 10, so the first decoded sample, red, must be 10.
  EXPECT_EQ(decoded->samples<std::uint8_t>()[0], 10);

  BmpSpec misplaced = spec;
  // Shifting the stated offset by one makes the profile run one byte past the end of the file, so
  // the decoder must drop it and still decode the picture.
  misplaced.profile_offset_shift = 1;
  const auto ignored = decode_image_memory(make_bmp(misplaced), ImageFormat::bmp);
  ASSERT_TRUE(ignored) << ignored.error();
  EXPECT_TRUE(ignored->icc_profile().empty());
}

}  // namespace
}  // namespace pictaro::imaging
