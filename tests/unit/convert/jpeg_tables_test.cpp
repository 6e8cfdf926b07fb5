// Reads the written JPEG back with libjpeg itself, so the tables, sampling and process are
// checked independently of our own decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "convert/output_path.h"
#include "convert/raster_export.h"
#include "test_folder.h"

namespace pictaro::convert {
namespace {

// The example tables of the JPEG standard, in natural (row-major) order.
constexpr std::array<int, 64> LUMINANCE = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> CHROMINANCE = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Code-length counts (lengths 1 to 16) of the standard Huffman tables.
constexpr std::array<int, 16> DC_LUMINANCE_BITS = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<int, 16> DC_CHROMINANCE_BITS = {0, 3, 1, 1, 1, 1, 1, 1,
                                                     1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::array<int, 16> AC_LUMINANCE_BITS = {0, 2, 1, 3, 3, 2, 4, 3,
                                                   5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<int, 16> AC_CHROMINANCE_BITS = {0, 2, 1, 2, 4, 4, 3, 4,
                                                     7, 5, 4, 4, 0, 1, 2, 0x77};

// Scales one standard table entry for a quality: below 50 the percentage is 5000 / quality,
// otherwise 200 - 2 * quality. The result is rounded to the nearest whole number and kept within 1
// to 255. Example: entry 16 at quality 25 has scale 200, and (16 * 200 + 50) / 100 = 32. At
// quality 100 the scale is 0, so every entry becomes 1. At quality 1 the scale is 5000, so 800 is
// cut to 255. Quality must be at least 1, because 0 would divide by zero.
int scaled_entry(int entry, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return std::clamp((entry * scale + 50) / 100, 1, 255);
}

// What the file's header reports. read stays false unless the whole header was parsed, and the
// test checks that first. The other defaults only matter if it does not.
struct JpegFacts {
  bool read = false;
  std::array<int, 64> luminance{};
  std::array<int, 64> chrominance{};
  int components = 0;
  bool all_sampled_1x1 = true;
  bool progressive = true;
  bool arithmetic = true;
  int precision = 0;
  // Code-length counts per table, in the order DC table 0, DC table 1, AC table 0, AC table 1.
  std::array<std::array<int, 16>, 4> huffman_bits{};  // DC0, DC1, AC0, AC1
};

// manager must stay the first member: trap_error casts the jpeg_error_mgr pointer that libjpeg
// passes back into the whole ErrorTrap to reach jump.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Takes the place of libjpeg's default error_exit, which ends the process, so a bad file jumps
// back to the setjmp in read_jpeg_facts.
void trap_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// libjpeg's bits array is indexed by code length with bits[0] unused, so entries 1 to 16 are
// shifted down to out[0..15]. A missing table leaves out as all zeros, which fails the comparison
// with the standard counts.
void copy_bits(const JHUFF_TBL* table, std::array<int, 16>& out) {
  if (table == nullptr) return;
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = table->bits[i + 1];
}

// A tiny C-style region: libjpeg reports errors by longjmp, which must not cross C++ frames
// that own resources, so everything here is plain data.
JpegFacts read_jpeg_facts(const std::string& path) {
  JpegFacts facts;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return facts;
  jpeg_decompress_struct info;
  ErrorTrap trap;
  // The error manager must be hooked in before jpeg_create_decompress, because libjpeg can report
  // errors from creation onward.
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = trap_error;
  // After a libjpeg error, setjmp returns a second time with nonzero. The fields filled so far are
  // thrown away, and default facts with read false come back.
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return JpegFacts{};
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  // TRUE makes a file holding only tables, with no image, count as an error.
  jpeg_read_header(&info, TRUE);
  for (int i = 0; i < 64; ++i) {
    facts.luminance[static_cast<std::size_t>(i)] = info.quant_tbl_ptrs[0]->quantval[i];
    // A missing second table gives -1, which can never equal a scaled entry, since those are at
    // least 1.
    facts.chrominance[static_cast<std::size_t>(i)] =
        info.quant_tbl_ptrs[1] != nullptr ? info.quant_tbl_ptrs[1]->quantval[i] : -1;
  }
  facts.components = info.num_components;
  for (int c = 0; c < info.num_components; ++c) {
    // A factor other than 1 on any component means chroma subsampling.
    if (info.comp_info[c].h_samp_factor != 1 || info.comp_info[c].v_samp_factor != 1) {
      facts.all_sampled_1x1 = false;
    }
  }
  facts.progressive = info.progressive_mode;
  facts.arithmetic = info.arith_code;
  facts.precision = info.data_precision;
  // Table slot 0 holds the luminance tables and slot 1 the chrominance tables, matching the order
  // of huffman_bits.
  copy_bits(info.dc_huff_tbl_ptrs[0], facts.huffman_bits[0]);
  copy_bits(info.dc_huff_tbl_ptrs[1], facts.huffman_bits[1]);
  copy_bits(info.ac_huff_tbl_ptrs[0], facts.huffman_bits[2]);
  copy_bits(info.ac_huff_tbl_ptrs[1], facts.huffman_bits[3]);
  facts.read = true;
  // The decompressor is destroyed before the file it reads from is closed.
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return facts;
}

class JpegTables : public ::testing::TestWithParam<int> {};

TEST_P(JpegTables, ScaledStandardTablesNoSubsamplingBaseline) {
  const int quality = GetParam();
  testing::TestFolder folder;
  ConvertOptions options = testing::options_for("jpeg");
  options.jpeg_quality = static_cast<std::uint8_t>(quality);
  auto target = allocate_output_target(folder.path(), "grey.png", OutputFormat::jpeg);
  ASSERT_TRUE(target.has_value());
  // A grey source still becomes a three-component colour JPEG.
  auto exported = export_raster(
      testing::pattern_image(24, 16, imaging::ChannelLayout::grey, imaging::SampleType::u8),
      *target, testing::checked(options));
  ASSERT_TRUE(exported.has_value()) << exported.error();

  const JpegFacts facts = read_jpeg_facts(exported->output_path);
  ASSERT_TRUE(facts.read);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(facts.luminance[i], scaled_entry(LUMINANCE[i], quality)) << "luminance " << i;
    EXPECT_EQ(facts.chrominance[i], scaled_entry(CHROMINANCE[i], quality)) << "chrominance " << i;
  }
  EXPECT_EQ(facts.components, 3);
  EXPECT_TRUE(facts.all_sampled_1x1);
  EXPECT_FALSE(facts.progressive);
  EXPECT_FALSE(facts.arithmetic);
  EXPECT_EQ(facts.precision, 8);
  EXPECT_EQ(facts.huffman_bits[0], DC_LUMINANCE_BITS);
  EXPECT_EQ(facts.huffman_bits[1], DC_CHROMINANCE_BITS);
  EXPECT_EQ(facts.huffman_bits[2], AC_LUMINANCE_BITS);
  EXPECT_EQ(facts.huffman_bits[3], AC_CHROMINANCE_BITS);
}

// 1 and 100 reach the clamp at 255 and at 1, 25 takes the below-50 branch, 50 leaves the tables
// unscaled, and 90 takes the upper branch.
INSTANTIATE_TEST_SUITE_P(Qualities, JpegTables, ::testing::Values(1, 25, 50, 90, 100));

}  // namespace
}  // namespace pictaro::convert
