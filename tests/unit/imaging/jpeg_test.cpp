// jpeglib.h uses FILE and size_t without declaring them: they come first, in a block of their own.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "broken_files.h"
#include "imaging/codecs.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

using testing::BrokenFileTest;

// A smooth RGB test picture: red rises by 4 per column, green by 4 per row, and blue is 128 plus x
// + y. The uint8_t casts wrap after 63 columns or rows, and every size used here stays below 64.
Image gradient(std::uint32_t width, std::uint32_t height) {
  Image image(width, height, ChannelLayout::rgb, SampleType::u8);
  auto s = image.samples<std::uint8_t>();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = (std::size_t{y} * width + x) * 3;
      s[i] = std::uint8_t(x * 4);
      s[i + 1] = std::uint8_t(y * 4);
      s[i + 2] = std::uint8_t(128 + (x + y));
    }
  }
  return image;
}

// A failed encode is recorded as a test failure by EXPECT_TRUE, but the function still returns
// whatever the sink holds.
std::vector<std::uint8_t> jpeg_bytes(const Image& image, int quality) {
  MemorySink sink;
  EXPECT_TRUE(encode_jpeg(image, sink, quality));
  return std::move(sink.data);
}

// Mean absolute difference per sample, read as u8. Only a's size bounds the loop, so both images
// must have the same sample count. For example, a = {10, 20} and b = {13, 20} give 3 / 2 = 1.5.
double mean_difference(const Image& a, const Image& b) {
  double total = 0;
  auto x = a.samples<std::uint8_t>(), y = b.samples<std::uint8_t>();
  for (std::size_t i = 0; i < x.size(); ++i) total += std::abs(int(x[i]) - int(y[i]));
  return total / double(x.size());
}

// At quality 95 the decoded gradient must come back as RGB at the same size and stay within 2
// levels per sample, on average, of the original.
TEST(Jpeg, RoundTripStaysCloseAtHighQuality) {
  const Image original = gradient(45, 33);
  const auto bytes = jpeg_bytes(original, 95);
  EXPECT_EQ(sniff_format(bytes), ImageFormat::jpeg);
  const auto decoded = decode_image_memory(bytes, ImageFormat::jpeg);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->layout(), ChannelLayout::rgb);
  ASSERT_EQ(decoded->width(), 45u);
  ASSERT_EQ(decoded->height(), 33u);
  EXPECT_LT(mean_difference(*decoded, original), 2.0);
  EXPECT_TRUE(testing::probes_as(bytes, ImageFormat::jpeg, 45u, 33u));
}

// Sixteen-bit RGBA that is red with alpha 0 must decode as red. Alpha is dropped rather than
// blended into a background, and 65535 is reduced to about 255.
TEST(Jpeg, OtherLayoutsAreWrittenAsRgbWithoutBlending) {
  Image rgba(8, 8, ChannelLayout::rgba, SampleType::u16);
  for (std::size_t i = 0; i < rgba.sample_count(); i += 4) {
    const std::uint16_t pixel[] = {65535, 0, 0, 0};  // red, fully transparent
    std::copy(std::begin(pixel), std::end(pixel), rgba.samples<std::uint16_t>().begin() + i);
  }
  const auto decoded = decode_image_memory(jpeg_bytes(rgba, 90), ImageFormat::jpeg);
  ASSERT_TRUE(decoded) << decoded.error();
  const auto s = decoded->samples<std::uint8_t>();
  EXPECT_GT(s[0], 240);
  EXPECT_LT(s[1], 15);
  EXPECT_LT(s[2], 15);
}

// The table tests use qualities 1 and 100, so the accepted range reaches both ends; 0 and 101 must
// be refused.
TEST(Jpeg, RefusesQualityOutOfRange) {
  MemorySink sink;
  EXPECT_FALSE(encode_jpeg(gradient(4, 4), sink, 0));
  EXPECT_FALSE(encode_jpeg(gradient(4, 4), sink, 101));
}

// The example tables of the JPEG standard (Annex K), in natural order.
constexpr int LUMINANCE[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                               58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                               22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                               77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                               103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int CHROMINANCE[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                 24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Expected value of one quantisation entry at a given quality. Below 50 the scale is 5000 /
// quality, otherwise 200 - 2 * quality, as a percentage; the result is rounded and held to 1..255.
// Quality 25 gives scale 200, so entry 16 becomes (3200 + 50) / 100 = 32. Quality 90 gives scale
// 20, so 16 becomes 370 / 100 = 3. Quality 1 gives scale 5000, so 16 clamps to 255.
int scaled_entry(int entry, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return std::clamp((entry * scale + 50) / 100, 1, 255);
}

// What the written file declares, read back with libjpeg itself.
struct JpegHeader {
  // Quantisation tables 0 and 1, each as 64 values in natural order.
  std::vector<int> luminance, chrominance;
  std::vector<int> sampling;  // h, v of each component
  bool progressive = true;
  bool arithmetic = true;
  // For each Huffman table, the number of codes of each length from 1 to 16.
  std::vector<std::vector<std::uint8_t>> huffman_bits;  // DC0, DC1, AC0, AC1
};

// Reads only the headers: jpeg_read_header fills in the quantisation, sampling and Huffman tables
// without decoding pixels. libjpeg's standard error handler exits the process on a bad file, so
// this helper is used only on files the encoder has just written.
JpegHeader read_header(const std::vector<std::uint8_t>& bytes) {
  jpeg_decompress_struct decoder;
  jpeg_error_mgr errors;
  decoder.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decoder);
  jpeg_mem_src(&decoder, bytes.data(), bytes.size());
  jpeg_read_header(&decoder, TRUE);
  JpegHeader header;
  for (int i = 0; i < 64; ++i) {
    // Precondition: the file defines both quantisation table 0 and table 1.
    header.luminance.push_back(decoder.quant_tbl_ptrs[0]->quantval[i]);
    header.chrominance.push_back(decoder.quant_tbl_ptrs[1]->quantval[i]);
  }
  for (int c = 0; c < decoder.num_components; ++c) {
    header.sampling.push_back(decoder.comp_info[c].h_samp_factor);
    header.sampling.push_back(decoder.comp_info[c].v_samp_factor);
  }
  header.progressive = decoder.progressive_mode;
  header.arithmetic = decoder.arith_code;
  for (JHUFF_TBL* table : {decoder.dc_huff_tbl_ptrs[0], decoder.dc_huff_tbl_ptrs[1],
                           decoder.ac_huff_tbl_ptrs[0], decoder.ac_huff_tbl_ptrs[1]}) {
    // libjpeg leaves bits[0] unused, so bits[1] to bits[16] are the counts per code length.
    header.huffman_bits.emplace_back(table->bits + 1, table->bits + 17);
  }
  jpeg_destroy_decompress(&decoder);
  return header;
}

class JpegTablesTest : public ::testing::TestWithParam<int> {};

// At every quality the file must hold the Annex K tables scaled by scaled_entry and 1 x 1 sampling
// on all three components, so chroma is not subsampled. It must also use baseline sequential
// Huffman coding with the standard Huffman tables rather than optimised ones.
TEST_P(JpegTablesTest, WritesScaledAnnexKTablesBaselineAndFullChroma) {
  const int quality = GetParam();
  const JpegHeader header = read_header(jpeg_bytes(gradient(16, 16), quality));
  std::vector<int> luminance, chrominance;
  for (int i = 0; i < 64; ++i) {
    luminance.push_back(scaled_entry(LUMINANCE[i], quality));
    chrominance.push_back(scaled_entry(CHROMINANCE[i], quality));
  }
  EXPECT_EQ(header.luminance, luminance);
  EXPECT_EQ(header.chrominance, chrominance);
  EXPECT_EQ(header.sampling, (std::vector<int>{1, 1, 1, 1, 1, 1}));
  EXPECT_FALSE(header.progressive);
  EXPECT_FALSE(header.arithmetic);
  // The standard tables' code-length counts (Annex K.3).
  const std::vector<std::vector<std::uint8_t>> standard = {
      {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
      {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
      {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
      {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}};
  // The order matches read_header: DC luminance, DC chrominance, AC luminance, AC chrominance.
  EXPECT_EQ(header.huffman_bits, standard);
}

// 25, 50 and 90 cover both branches of the scale rule; 100 and 1 reach the clamps at 1 and 255.
INSTANTIATE_TEST_SUITE_P(Qualities, JpegTablesTest, ::testing::Values(25, 50, 90, 100, 1));

TEST(JpegTables, FixedPointsOfTheRule) {
  // q 50 keeps the tables, q 100 makes them all ones, q 25 doubles them.
  const JpegHeader q50 = read_header(jpeg_bytes(gradient(8, 8), 50));
  const JpegHeader q100 = read_header(jpeg_bytes(gradient(8, 8), 100));
  const JpegHeader q25 = read_header(jpeg_bytes(gradient(8, 8), 25));
  EXPECT_EQ(q50.luminance, std::vector<int>(std::begin(LUMINANCE), std::end(LUMINANCE)));
  EXPECT_EQ(q100.luminance, std::vector<int>(64, 1));
  // 16 at quality 25 doubles to 32, as traced at scaled_entry.
  EXPECT_EQ(q25.luminance[0], 32);
}

// Files written by libjpeg directly: greyscale and Adobe CMYK, which our encoder never makes.
std::vector<std::uint8_t> libjpeg_file(J_COLOR_SPACE space, int components,
                                       const std::vector<std::uint8_t>& pixel, std::uint32_t side) {
  jpeg_compress_struct encoder;
  jpeg_error_mgr errors;
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer with malloc and sets out and size when compression
  // finishes. That is why the bytes are copied out and the buffer is released with std::free.
  jpeg_mem_dest(&encoder, &out, &size);
  encoder.image_width = side;
  encoder.image_height = side;
  encoder.input_components = components;
  encoder.in_color_space = space;
  // jpeg_set_defaults chooses its settings from in_color_space, so the size, the component count
  // and the colour space must all be set before this call.
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 100, TRUE);
  jpeg_start_compress(&encoder, TRUE);
  std::vector<std::uint8_t> row;
  // A single row of identical pixels, reused for every scanline, so the whole picture is one
  // colour.
  for (std::uint32_t x = 0; x < side; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  // next_scanline advances by the number of rows written, so the loop ends after side rows.
  while (encoder.next_scanline < side) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&encoder, &p, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// A one-component file must decode as grey rather than being expanded to RGB, and its flat value
// of 77 must survive within 1.
TEST(Jpeg, GreyFileStaysGrey) {
  const auto decoded =
      decode_image_memory(libjpeg_file(JCS_GRAYSCALE, 1, {77}, 8), ImageFormat::jpeg);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->layout(), ChannelLayout::grey);
  for (auto s : decoded->samples<std::uint8_t>()) EXPECT_NEAR(s, 77, 1);
}

TEST(Jpeg, AdobeCmykBecomesRgb) {
  // Adobe stores CMYK inverted: (255, 0, 0, 255) is no cyan, full magenta and yellow, no black.
  const auto decoded =
      decode_image_memory(libjpeg_file(JCS_CMYK, 4, {255, 0, 0, 255}, 8), ImageFormat::jpeg);
  ASSERT_TRUE(decoded) << decoded.error();
  // Four CMYK components must come out as three RGB samples; full magenta and yellow with no black
  // reads as red.
  ASSERT_EQ(decoded->layout(), ChannelLayout::rgb);
  const auto s = decoded->samples<std::uint8_t>();
  EXPECT_NEAR(s[0], 255, 2);
  EXPECT_NEAR(s[1], 0, 2);
  EXPECT_NEAR(s[2], 0, 2);
}

// Replaces the frame header's size fields, keeping everything else.
std::vector<std::uint8_t> with_frame_size(std::vector<std::uint8_t> bytes, std::uint16_t width,
                                          std::uint16_t height) {
  // Finds the first baseline frame marker FF C0 after the start marker. That segment holds a
  // 2-byte length and a precision byte, then the height and width as big-endian values at offsets
  // 5 to 8. The condition i + 9 < size keeps offset 8 in range, and if no marker is found the
  // bytes come back unchanged. A width of 60000 (0xEA60) is written as 0xEA then 0x60.
  for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) {
      bytes[i + 5] = std::uint8_t(height >> 8);
      bytes[i + 6] = std::uint8_t(height);
      bytes[i + 7] = std::uint8_t(width >> 8);
      bytes[i + 8] = std::uint8_t(width);
      break;
    }
  }
  return bytes;
}

// An extended-sequential frame (SOF1) of the given sample precision, in place of the baseline one.
std::vector<std::uint8_t> with_precision(std::vector<std::uint8_t> bytes, std::uint8_t precision) {
  // Same search as with_frame_size. Changing the second marker byte to C1 makes the frame extended
  // sequential, and offset 4 is the precision byte; baseline frames permit only 8-bit samples, so
  // the marker has to change along with the precision.
  for (std::size_t i = 2; i + 4 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) {
      bytes[i + 1] = 0xc1;
      bytes[i + 4] = precision;
      break;
    }
  }
  return bytes;
}

using BrokenJpeg = testing::BrokenFile;

// keep must not exceed the size, or resize pads with zeros instead of cutting.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// A 64 x 48 file at quality 80, shared by the broken-file cases and the size tests.
const std::vector<std::uint8_t> SMALL_JPEG =
    jpeg_bytes(testing::pattern_image(64, 48, ChannelLayout::rgb, SampleType::u8), 80);

// A cut at 100 bytes falls inside the headers, a cut at two thirds falls inside the entropy-coded
// data, and a lone start marker has no frame at all. Rewriting only the declared size to 60000 x
// 60000 must be reported as too_large, not as undecodable.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, BrokenFileTest,
    ::testing::ValuesIn(testing::broken_files(
        ImageFormat::jpeg,
        {BrokenJpeg{"empty", {}, ImageErrorKind::undecodable},
         BrokenJpeg{"png_bytes",
                    testing::png_bytes(Image(1, 1, ChannelLayout::rgb, SampleType::u8)),
                    ImageErrorKind::undecodable},
         BrokenJpeg{"cut_in_header", cut(SMALL_JPEG, 100), ImageErrorKind::undecodable},
         BrokenJpeg{"cut_in_pixels", cut(SMALL_JPEG, SMALL_JPEG.size() * 2 / 3),
                    ImageErrorKind::undecodable},
         BrokenJpeg{"only_start_marker", {0xff, 0xd8, 0xff}, ImageErrorKind::undecodable},
         // 60000 x 60000 RGB would need 10.8 GB.
         BrokenJpeg{"over_allocation_limit", with_frame_size(SMALL_JPEG, 60000, 60000),
                    ImageErrorKind::too_large}})),
    testing::broken_file_name);

// Valid, but libjpeg-turbo reads 8-bit samples only: the message says so, not "invalid".
TEST(JpegDecode, SaysTwelveBitPrecisionIsNotSupported) {
  // Apart from its 12-bit precision the frame is valid, so the error kind stays undecodable and
  // only the exact message tells the user why.
  const auto decoded = decode_image_memory(with_precision(SMALL_JPEG, 12), ImageFormat::jpeg);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, ImageErrorKind::undecodable);
  EXPECT_EQ(decoded.error().message,
            "JPEG files with 12-bit precision are not supported, only 8-bit ones");
}

// The first 700 bytes, which still contain the frame header, must be enough to read the rewritten
// 4000 x 3000 size; 10 bytes hold no frame header, so that size read fails.
TEST(JpegSize, ReadsTheFrameHeaderOnly) {
  const auto bytes = cut(with_frame_size(SMALL_JPEG, 4000, 3000), 700);
  EXPECT_TRUE(testing::probes_as(bytes, ImageFormat::jpeg, 4000u, 3000u));
  EXPECT_FALSE(read_image_size_memory(cut(SMALL_JPEG, 10), ImageFormat::jpeg));
}

}  // namespace
}  // namespace pictaro::imaging
