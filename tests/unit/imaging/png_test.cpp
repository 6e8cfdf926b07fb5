/*
 * Tests the PNG encoder, the two PNG decoders and the size probe by writing pictures and reading
 * them back. Round trips cover every layout, sample depth and speed, and each result is checked
 * against libpng as an independent reader. Hand-built chunk lists check how palettes, low bit
 * depths and colour keys expand. Damaged, truncated, interlaced and cancelled inputs check which
 * error kind or message comes back. Local helpers walk the chunk list and inflate IDAT data with
 * zlib, or write interlaced files through libpng, so the code under test is never used to check
 * itself.
 */
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "broken_files.h"
#include "common/job_control.h"
#include "imaging/codecs.h"
#include "imaging/formats.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

using testing::BrokenFileTest;

using testing::png_file;
using testing::png_idat;
using testing::png_ihdr;

using PngRoundTrip = std::tuple<ChannelLayout, SampleType, PngSpeed>;
// Each parameter is a (layout, sample type, speed) triple; the instantiation below makes 4 × 2 × 2
// = 16 of them.
class PngRoundTripTest : public ::testing::TestWithParam<PngRoundTrip> {};

TEST_P(PngRoundTripTest, DecodesToTheSamePixelsLayoutAndDepth) {
  const auto [layout, type, speed] = GetParam();
  // The 37 x 23 size is checked again by the probe at the end, so any swap of width and height is
  // caught.
  const Image original = testing::pattern_image(37, 23, layout, type);
  MemorySink sink;
  ASSERT_TRUE(encode_png(original, sink, speed));
  // The format must be recognised from the bytes alone before the decode, which is told the format
  // outright.
  EXPECT_EQ(sniff_format(sink.data), ImageFormat::png);
  const auto decoded = decode_image_memory(sink.data, ImageFormat::png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(testing::same_pixels(*decoded, original));
  // libpng, which checks every chunk and the filter of every row, reads the same pixels.
  const auto by_libpng = detail::decode_png_with_libpng(sink.data);
  ASSERT_TRUE(by_libpng) << by_libpng.error();
  EXPECT_TRUE(testing::same_pixels(*by_libpng, original));
  // The header-only size read must agree with the 37 x 23 that was encoded.
  EXPECT_TRUE(testing::probes_as(sink.data, ImageFormat::png, 37u, 23u));
}

INSTANTIATE_TEST_SUITE_P(
    AllLayouts, PngRoundTripTest,
    ::testing::Combine(::testing::Values(ChannelLayout::grey, ChannelLayout::grey_alpha,
                                         ChannelLayout::rgb, ChannelLayout::rgba),
                       ::testing::Values(SampleType::u8, SampleType::u16),
                       ::testing::Values(PngSpeed::fast, PngSpeed::default_level)),
    [](const auto& info) {
      // Builds a unique name per combination, such as the layout name followed by "_fast" or
      // "_default", because gtest refuses duplicate instance names.
      return testing::layout_name(std::get<0>(info.param), std::get<1>(info.param)) +
             (std::get<2>(info.param) == PngSpeed::fast ? "_fast" : "_default");
    });

TEST(PngEncode, PictureOfManyImageDataChunksReadsBack) {
  // Noise barely compresses, so its data spans several image-data chunks and the compressor's
  // output buffer fills in the middle of rows.
  Image original(700, 300, ChannelLayout::rgba, SampleType::u16);
  // A fixed seed makes the noise the same on every run, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (std::uint16_t& sample : original.samples<std::uint16_t>()) {
    // Steps a 32-bit linear congruential generator; the multiplication wraps modulo 2^32 because
    // the type is unsigned.
    state = state * 1664525u + 1013904223u;
    // Keeps the upper 16 bits, since the low bits of such a generator repeat with a short period.
    sample = static_cast<std::uint16_t>(state >> 16);
  }
  MemorySink sink;
  ASSERT_TRUE(encode_png(original, sink, PngSpeed::fast));
  // The raw picture is 700 × 300 × 4 × 2 = 1,680,000 bytes; more than 1 MiB of output shows the
  // noise barely compressed.
  ASSERT_GT(sink.data.size(), std::size_t{1} << 20);
  const auto by_libpng = detail::decode_png_with_libpng(sink.data);
  ASSERT_TRUE(by_libpng) << by_libpng.error();
  EXPECT_TRUE(testing::same_pixels(*by_libpng, original));
}

// The textbook predictor, written out here so the writer is checked against the definition.
int textbook_paeth(int a, int b, int c) {
  // p is the linear estimate left + above − upper-left; the neighbour nearest to it is chosen.
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  // The tie order a, then b, then c is part of the definition; a different order picks a different
  // neighbour on ties.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The filter byte of every row of a written PNG.
std::vector<int> row_filters(const std::vector<std::uint8_t>& png, std::size_t row_bytes,
                             std::size_t rows) {
  std::vector<std::uint8_t> compressed;
  // Starts after the 8-byte signature. Each chunk adds 12 bytes to its data (length, type,
  // checksum), so a 13-byte IHDR moves `at` from 8 to 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    // Chunk lengths are big-endian.
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | png[at + 3];
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
      compressed.insert(compressed.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    at += length + 12;
  }
  // Each row inflates to one filter byte followed by row_bytes. For 64 RGB pixels that is 193
  // bytes a row and 1930 for 10 rows.
  std::vector<std::uint8_t> raw((row_bytes + 1) * rows);
  uLongf size = raw.size();
  // Any zlib failure, including data that overflows the buffer, gives an empty vector, which the
  // caller's size check reports.
  if (uncompress(raw.data(), &size, compressed.data(), compressed.size()) != Z_OK) return {};
  std::vector<int> filters;
  // The filter byte opens each row, at offset y × (row_bytes + 1).
  for (std::size_t y = 0; y < rows; ++y) filters.push_back(raw[y * (row_bytes + 1)]);
  return filters;
}

TEST(PngEncode, EachRowTakesTheFilterThatFitsIt) {
  // Noise rows, each followed by a row one filter predicts best: all zero (nothing to predict),
  // a ramp (left), a copy (above), the mean of left and above, and Paeth's choice.
  constexpr std::uint32_t WIDTH = 64;
  // Three bytes per pixel (u8 RGB); the PNG filters take "left" to mean the byte BPP positions
  // earlier.
  constexpr std::size_t BPP = 3;
  constexpr std::size_t ROW = WIDTH * BPP;
  Image image(WIDTH, 10, ChannelLayout::rgb, SampleType::u8);
  auto samples = image.samples<std::uint8_t>();
  std::uint32_t state = 99;
  // Even rows are noise. Each odd row is built from the noise row above it, and y / 2 picks the
  // case, so rows 1, 3, 5, 7 and 9 should take filters 0 to 4 (None, Sub, Up, Average, Paeth).
  for (std::uint32_t y = 0; y < 10; y += 2) {
    std::uint8_t* noise = samples.data() + y * ROW;
    std::uint8_t* row = noise + ROW;
    for (std::size_t i = 0; i < ROW; ++i) {
      state = state * 1664525u + 1013904223u;
      noise[i] = static_cast<std::uint8_t>(state >> 24);
    }
    for (std::size_t i = 0; i < ROW; ++i) {
      // Bytes of the first pixel have no left or upper-left neighbour and count them as 0, as the
      // filters do.
      const int left = i < BPP ? 0 : row[i - BPP];
      const int upper_left = i < BPP ? 0 : noise[i - BPP];
      int value = 0;
      // Case 0 falls to default and leaves the row all zero. Case 1 is a ramp: bytes three apart
      // always differ by 3 × 7 = 21, so Sub leaves a constant.
      switch (y / 2) {
        case 1:
          value = static_cast<int>(i) * 7;
          break;
        case 2:
          value = noise[i];
          break;
        case 3:
          // Integer division of non-negative values is the floor that the Average filter uses, so
          // the residual is zero.
          value = (left + noise[i]) / 2;
          break;
        // One above Paeth's choice: exact prediction would copy the row above, which Up
        // (tried first) then matches as well.
        case 4:
          value = textbook_paeth(left, noise[i], upper_left) + 1;
          break;
        default:
          break;
      }
      // Values above 255 wrap: in the ramp, i = 40 gives 280, which is stored as 24.
      row[i] = static_cast<std::uint8_t>(value);
    }
  }
  MemorySink sink;
  ASSERT_TRUE(encode_png(image, sink, PngSpeed::fast));
  const std::vector<int> filters = row_filters(sink.data, ROW, 10);
  ASSERT_EQ(filters.size(), 10u);
  // Only the crafted rows are checked; noise rows may take any filter.
  EXPECT_EQ((std::vector<int>{filters[1], filters[3], filters[5], filters[7], filters[9]}),
            (std::vector<int>{0, 1, 2, 3, 4}));
  const auto by_libpng = detail::decode_png_with_libpng(sink.data);
  ASSERT_TRUE(by_libpng) << by_libpng.error();
  EXPECT_TRUE(testing::same_pixels(*by_libpng, image));
}

// PNG holds only integer samples of up to 16 bits, so f32 has no PNG form.
TEST(PngEncode, RefusesFloatingPointSamples) {
  MemorySink sink;
  const auto status = encode_png(Image(2, 2, ChannelLayout::rgb, SampleType::f32), sink);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ImageErrorKind::cannot_encode) << status.error();
}

TEST(PngEncode, ReportsASinkThatRefusesToWrite) {
  // A sink that takes `room` bytes and then refuses: at once, and in the middle of the image data.
  struct FillingSink final : ByteSink {
    std::size_t room;
    explicit FillingSink(std::size_t bytes) : room(bytes) {}
    bool write(std::span<const std::uint8_t> bytes) override {
      // A write bigger than the room left fails whole and uses none of the room.
      if (bytes.size() > room) return false;
      room -= bytes.size();
      return true;
    }
  };
  // Both speeds with both room sizes, four runs; each must report write_failed, not success or
  // another kind.
  for (const PngSpeed speed : {PngSpeed::fast, PngSpeed::default_level}) {
    for (const std::size_t room : {std::size_t{0}, std::size_t{100}}) {
      FillingSink sink(room);
      const auto status = encode_png(
          testing::pattern_image(64, 64, ChannelLayout::rgb, SampleType::u8), sink, speed);
      ASSERT_FALSE(status) << "room " << room;
      EXPECT_EQ(status.error().kind, ImageErrorKind::write_failed) << status.error();
    }
  }
}

// Hand-built files: a palette, low bit depths and colour-key transparency, which the decoder
// must expand while keeping grey pictures grey.
struct ExpansionCase {
  // `name` becomes the test name, `chunks` are written in order, and `samples` is widened to 16
  // bits so that one vector can hold either depth.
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
  // Widens decoded samples to 16 bits so that they compare with the expected list.
  if (decoded->sample_type() == SampleType::u8) {
    for (auto s : decoded->samples<std::uint8_t>()) samples.push_back(s);
  } else {
    for (auto s : decoded->samples<std::uint16_t>()) samples.push_back(s);
  }
  EXPECT_EQ(samples, c.samples);
}

// Three RGB entries: index 0 red, 1 green, 2 blue.
const std::vector<std::uint8_t> PALETTE = {255, 0, 0, 0, 255, 0, 0, 0, 255};

// png_ihdr takes width, height, bit depth and PNG colour type (0 grey, 2 RGB, 3 palette). Traces:
// 0b00011000 at 2 bits is indices 0, 1, 2, 0, so red, green, blue, red. At 1 bit, 0b10100000 is 1,
// 0, 1, scaled to 255, 0, 255. 0x0f at 4 bits is 0 and 15, so 0 and 255. tRNS {255, 0} makes
// palette entry 1 transparent; {255, 255} leaves all opaque, so no alpha is added. The grey key
// {0, 7} is the 16-bit value 7, so pixel 7 gets alpha 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PngExpansionTest,
    ::testing::Values(
        ExpansionCase{
            "palette_to_rgb",
            {png_ihdr(3, 1, 8, 3), {"PLTE", PALETTE}, png_idat({{2, 0, 1}}), {"IEND", {}}},
            ChannelLayout::rgb,
            SampleType::u8,
            {0, 0, 255, 255, 0, 0, 0, 255, 0}},
        ExpansionCase{"palette_with_transparent_entry_to_rgba",
                      {png_ihdr(2, 1, 8, 3),
                       {"PLTE", PALETTE},
                       {"tRNS", {255, 0}},
                       png_idat({{0, 1}}),
                       {"IEND", {}}},
                      ChannelLayout::rgba,
                      SampleType::u8,
                      {255, 0, 0, 255, 0, 255, 0, 0}},
        ExpansionCase{"palette_with_opaque_entries_stays_rgb",
                      {png_ihdr(2, 1, 8, 3),
                       {"PLTE", PALETTE},
                       {"tRNS", {255, 255}},
                       png_idat({{0, 1}}),
                       {"IEND", {}}},
                      ChannelLayout::rgb,
                      SampleType::u8,
                      {255, 0, 0, 0, 255, 0}},
        ExpansionCase{
            "two_bit_palette",
            {png_ihdr(4, 1, 2, 3), {"PLTE", PALETTE}, png_idat({{0b00011000}}), {"IEND", {}}},
            ChannelLayout::rgb,
            SampleType::u8,
            {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0}},
        ExpansionCase{"one_bit_grey_stays_grey",
                      {png_ihdr(3, 1, 1, 0), png_idat({{0b10100000}}), {"IEND", {}}},
                      ChannelLayout::grey,
                      SampleType::u8,
                      {255, 0, 255}},
        ExpansionCase{"four_bit_grey",
                      {png_ihdr(2, 1, 4, 0), png_idat({{0x0f}}), {"IEND", {}}},
                      ChannelLayout::grey,
                      SampleType::u8,
                      {0, 255}},
        ExpansionCase{"grey_colour_key_to_grey_alpha",
                      {png_ihdr(2, 1, 8, 0), {"tRNS", {0, 7}}, png_idat({{7, 9}}), {"IEND", {}}},
                      ChannelLayout::grey_alpha,
                      SampleType::u8,
                      {7, 0, 9, 255}},
        ExpansionCase{"sixteen_bit_grey_stays_sixteen_bit",
                      {png_ihdr(2, 1, 16, 0), png_idat({{0x12, 0x34, 0xff, 0xfe}}), {"IEND", {}}},
                      ChannelLayout::grey,
                      SampleType::u16,
                      {0x1234, 0xfffe}},
        ExpansionCase{"rgb_colour_key_to_rgba",
                      {png_ihdr(2, 1, 8, 2),
                       {"tRNS", {0, 1, 0, 2, 0, 3}},
                       png_idat({{1, 2, 3, 4, 5, 6}}),
                       {"IEND", {}}},
                      ChannelLayout::rgba,
                      SampleType::u8,
                      {1, 2, 3, 0, 4, 5, 6, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged and hostile files fail with a message; none may crash or allocate the picture.
using BrokenCase = testing::BrokenFile;

// Reads a big-endian 32-bit value, as PNG stores chunk lengths.
std::uint32_t load_be32_for_test(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes, std::size_t keep) {
  // A keep at or beyond the size returns the bytes unchanged.
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

std::vector<std::uint8_t> valid_png() {
  return testing::png_bytes(testing::pattern_image(40, 30, ChannelLayout::rgb, SampleType::u8));
}

std::vector<std::uint8_t> with_bad_crc() {
  auto bytes = valid_png();
  // 8 signature + 4 length + 4 type + 13 data = 29, the first checksum byte.
  bytes[29] ^= 0xff;  // the IHDR checksum
  return bytes;
}

// Each case gives a name, the file bytes and the error kind the decode must report. Cutting at 20
// bytes keeps the signature, the IHDR length and type, and only the width. Bit depth 3 exists for
// no colour type.
INSTANTIATE_TEST_SUITE_P(
    Png, BrokenFileTest,
    ::testing::ValuesIn(testing::broken_files(
        ImageFormat::png,
        {BrokenCase{"empty", {}, ImageErrorKind::undecodable},
         BrokenCase{"jpeg_bytes",
                    {0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F'},
                    ImageErrorKind::undecodable},
         BrokenCase{"cut_in_header", truncated(valid_png(), 20), ImageErrorKind::undecodable},
         BrokenCase{"cut_in_pixels", truncated(valid_png(), valid_png().size() / 2),
                    ImageErrorKind::undecodable},
         BrokenCase{"no_pixel_data", png_file({png_ihdr(4, 4, 8, 2), {"IEND", {}}}),
                    ImageErrorKind::undecodable},
         BrokenCase{"header_crc", with_bad_crc(), ImageErrorKind::undecodable},
         BrokenCase{"zero_width", png_file({png_ihdr(0, 4, 8, 2), {"IEND", {}}}),
                    ImageErrorKind::undecodable},
         BrokenCase{"bad_bit_depth", png_file({png_ihdr(4, 4, 3, 2), {"IEND", {}}}),
                    ImageErrorKind::undecodable},
         // 20000 x 20000 RGBA at 16 bits would need 3.2 GB: refused from the header alone.
         BrokenCase{"over_allocation_limit",
                    png_file({png_ihdr(20000, 20000, 16, 6), png_idat({{1}}), {"IEND", {}}}),
                    ImageErrorKind::too_large}})),
    testing::broken_file_name);

// A header that is damaged (its checksum, or a field no PNG may hold) is unreadable: the probe
// refuses it rather than reporting sizes that mean nothing. After PngSuite's x*n*.png files.
struct DamagedHeader {
  // `name` becomes the test name; `bytes` is the whole file that the probe reads.
  const char* name;
  std::vector<std::uint8_t> bytes;
};

class PngDamagedHeader : public ::testing::TestWithParam<DamagedHeader> {};

TEST_P(PngDamagedHeader, IsRefusedByTheProbe) {
  const auto size = read_image_size_memory(GetParam().bytes, ImageFormat::png);
  // gtest streams the message only when the check fails, that is when a size came back, so the
  // dereference runs only then.
  EXPECT_FALSE(size) << size->width << " x " << size->height;
}

std::vector<std::uint8_t> header_with(int bit_depth, int colour_type, int compression = 0,
                                      int filter = 0, int interlace = 0) {
  // IHDR data holds width (4 bytes), height (4), bit depth, colour type, then compression, filter
  // and interlace at offsets 10, 11 and 12.
  testing::PngChunk ihdr = png_ihdr(32, 32, bit_depth, colour_type);
  ihdr.data[10] = std::uint8_t(compression);
  ihdr.data[11] = std::uint8_t(filter);
  ihdr.data[12] = std::uint8_t(interlace);
  return png_file({ihdr, png_idat({{0}}), {"IEND", {}}});
}

// PNG defines no colour types 1 or 9, forbids 16-bit palettes and 2-bit RGB, and allows only
// method 0 for compression and filter and 0 or 1 for interlace.
INSTANTIATE_TEST_SUITE_P(
    Headers, PngDamagedHeader,
    ::testing::Values(DamagedHeader{"checksum", with_bad_crc()},
                      DamagedHeader{"colour_type_1", header_with(8, 1)},
                      DamagedHeader{"colour_type_9", header_with(8, 9)},
                      DamagedHeader{"bit_depth_0", header_with(0, 2)},
                      DamagedHeader{"bit_depth_3", header_with(3, 2)},
                      DamagedHeader{"bit_depth_99", header_with(99, 2)},
                      DamagedHeader{"sixteen_bit_palette", header_with(16, 3)},
                      DamagedHeader{"two_bit_rgb", header_with(2, 2)},
                      DamagedHeader{"compression_method_1", header_with(8, 2, 1)},
                      DamagedHeader{"filter_method_1", header_with(8, 2, 0, 1)},
                      DamagedHeader{"interlace_method_2", header_with(8, 2, 0, 0, 2)}),
    [](const auto& info) { return std::string(info.param.name); });

// Interlaced files, written by libpng itself: every pass of every row arrives, at sizes where
// some passes are empty.
std::vector<std::uint8_t> interlaced_png(const Image& image) {
  struct Output {
    // libpng calls this with each piece of output; the vector comes back through the io pointer
    // set at png_set_write_fn.
    static void write(png_structp png, png_bytep data, png_size_t size) {
      auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
      out->insert(out->end(), data, data + size);
    }
    // Output goes to memory, so there is nothing to flush.
    static void flush(png_structp) {}
  };
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Output::write, Output::flush);
  // Eight-bit grey with Adam7. png_write_image makes the seven passes itself from full rows.
  png_set_IHDR(png, info, image.width(), image.height(), 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    // libpng's row pointer type is not const; writing only reads the rows.
    rows.push_back(const_cast<png_bytep>(image.row<std::uint8_t>(y).data()));
  }
  png_write_image(png, rows.data());
  png_write_end(png, info);
  // Frees both the write and info structs; the bytes stay in `out`.
  png_destroy_write_struct(&png, &info);
  return out;
}

class PngInterlaced : public ::testing::TestWithParam<std::pair<std::uint32_t, std::uint32_t>> {};

TEST_P(PngInterlaced, DecodesEveryPass) {
  const Image original = testing::pattern_image(GetParam().first, GetParam().second,
                                                ChannelLayout::grey, SampleType::u8);
  const auto decoded = decode_image_memory(interlaced_png(original), ImageFormat::png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(testing::same_pixels(*decoded, original));
}

// At 1 x 1, 1 x 5 and 5 x 1 some Adam7 passes hold no pixels. 8 x 8 is one whole 8 x 8 block, and
// 17 x 13 ends in partial blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, PngInterlaced,
                         ::testing::Values(std::pair{1u, 1u}, std::pair{1u, 5u}, std::pair{5u, 1u},
                                           std::pair{2u, 2u}, std::pair{8u, 8u},
                                           std::pair{17u, 13u}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

// The compressed data of a PNG inflated, cut to `keep` bytes and compressed again: a well-formed
// stream that ends before the last row.
std::vector<std::uint8_t> with_inflated_data_cut(const std::vector<std::uint8_t>& png,
                                                 std::size_t keep) {
  // 8 signature bytes + 25 for IHDR = 33, where the IDAT length field starts.
  const std::size_t idat = 33;  // the encoders here write one IDAT right after IHDR
  const std::size_t length = load_be32_for_test(png.data() + idat);
  // 64 KiB holds the inflated data of the 12 x 10 grey pictures this is used on.
  std::vector<std::uint8_t> raw(1 << 16);
  uLongf raw_size = raw.size();
  uncompress(raw.data(), &raw_size, png.data() + idat + 8, length);
  // A keep past the inflated size leaves the whole stream, which the last check relies on.
  raw.resize(std::min<std::size_t>(keep, raw_size));
  uLongf size = compressBound(raw.size());
  testing::PngChunk chunk{"IDAT", std::vector<std::uint8_t>(size)};
  // compress stores the real compressed length in `size`, and the next line trims the chunk to it.
  compress(chunk.data.data(), &size, raw.data(), raw.size());
  chunk.data.resize(size);
  // Bytes 16 to 28 are the 13 IHDR data bytes, copied so that size, depth and interlace match the
  // source.
  testing::PngChunk ihdr{"IHDR", std::vector<std::uint8_t>(png.begin() + 16, png.begin() + 29)};
  return png_file({ihdr, chunk, {"IEND", {}}});
}

TEST(PngShortData, RowsThatNeverArriveAreAnError) {
  const Image plain = testing::pattern_image(12, 10, ChannelLayout::grey, SampleType::u8);
  const auto flat = testing::png_bytes(plain);
  const auto adam7 = interlaced_png(plain);
  // A plain row is 1 filter byte + 12 pixels = 13 bytes, so 10 × 13 = 130 is the whole stream; 129
  // stops one byte short of the last row, and 0 leaves no rows.
  for (const auto& [name, file] :
       {std::pair{"nothing", with_inflated_data_cut(flat, 0)},
        std::pair{"last_row_short", with_inflated_data_cut(flat, 10 * 13 - 1)},
        std::pair{"interlaced_last_pass_short", with_inflated_data_cut(adam7, 100)}}) {
    const auto decoded = decode_image_memory(file, ImageFormat::png);
    ASSERT_FALSE(decoded) << name;
    EXPECT_EQ(decoded.error().message, "invalid PNG file: the pixel data ends before the last row")
        << name;
  }
  // The whole stream again, the same way, decodes: the cut is what fails.
  EXPECT_TRUE(decode_image_memory(with_inflated_data_cut(flat, 10 * 13), ImageFormat::png));
}

struct PngStopCase {
  const char* name;
  // The decoder under test; nothing when it gave up (or failed).
  std::optional<Image> (*decode)(std::span<const std::uint8_t>, const JobControl*);
};

// The "libpeflate" case runs the fast decoder; the other adapts libpng's result to the same
// optional form.
const PngStopCase PNG_STOP_CASES[] = {
    {"libdeflate",
     [](std::span<const std::uint8_t> bytes, const JobControl* control) {
       return detail::decode_png_fast(bytes, control);
     }},
    {"libpng",
     [](std::span<const std::uint8_t> bytes, const JobControl* control) -> std::optional<Image> {
       auto decoded = detail::decode_png_with_libpng(bytes, control);
       // Any failure, a stop included, becomes an empty optional, so the test sees only whether a
       // picture came back.
       if (!decoded) return std::nullopt;
       return std::move(*decoded);
     }},
};

class PngStop : public ::testing::TestWithParam<PngStopCase> {};

// A cancelled job's decode gives up instead of finishing the picture, and a control that is not
// cancelled changes nothing.
TEST_P(PngStop, GivesUpOnceCancelledAndDecodesAsBeforeOtherwise) {
  const Image original = testing::pattern_image(40, 30, ChannelLayout::rgb, SampleType::u8);
  MemorySink sink;
  ASSERT_TRUE(encode_png(original, sink, PngSpeed::fast));
  // A control that is never cancelled must give the same pixels as a decode without one.
  JobControl running;
  const std::optional<Image> decoded = GetParam().decode(sink.data, &running);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(testing::same_pixels(*decoded, original));
  JobControl stopped;
  // Cancelled before the decode begins, so a decoder that checks the control at any point must
  // give up.
  stopped.cancel();
  EXPECT_FALSE(GetParam().decode(sink.data, &stopped).has_value());
}

INSTANTIATE_TEST_SUITE_P(Decoders, PngStop, ::testing::ValuesIn(PNG_STOP_CASES),
                         [](const ::testing::TestParamInfo<PngStopCase>& info) {
                           return info.param.name;
                         });

// The fast decoder's giving up is not taken for a file it cannot read: libpng is not asked to
// decode it again, and the job reads the one message for a stop.
TEST(PngStop, ACancelledDecodeSaysStopped) {
  MemorySink sink;
  ASSERT_TRUE(encode_png(testing::pattern_image(8, 8, ChannelLayout::grey, SampleType::u8), sink,
                         PngSpeed::fast));
  JobControl stopped;
  stopped.cancel();
  // The public entry point, unlike the detail decoders, must turn a stop into the cancelled kind
  // rather than a decode failure.
  const auto decoded = decode_image_memory(sink.data, ImageFormat::png, &stopped);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind, ImageErrorKind::cancelled) << decoded.error();
  EXPECT_EQ(decoded.error().message, STOPPED_MESSAGE);
}

TEST(PngSize, ReadsTheHeaderOnly) {
  // The pixel data is missing entirely: only a header read can succeed.
  const auto bytes = png_file({png_ihdr(70000, 3, 8, 6)});
  EXPECT_TRUE(testing::probes_as(bytes, ImageFormat::png, 70000u, 3u));
  // Twenty bytes end after the width, before the height, so the probe has no size to give.
  EXPECT_FALSE(read_image_size_memory(truncated(bytes, 20), ImageFormat::png));
}

}  // namespace
}  // namespace pictaro::imaging
