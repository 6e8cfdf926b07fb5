// HEIC, AVIF and JPEG XL: our decodes of small fixtures (tests/fixtures/newer_formats, made by
// make_fixtures.sh there) against the reference decoders' command-line tools, and what the header
// probe, the metadata reader and the error paths give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/color_profile.h"
#include "imaging/embedded_metadata.h"
#include "scratch_folder.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) { return fs::path(NEWER_FORMAT_FIXTURES) / name; }

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool have_tool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct ReferenceCase {
  const char* file;
  const char* tool;  // heif-convert, avifdec or djxl; each takes INPUT OUTPUT.png
  std::uint32_t width, height;
  ChannelLayout layout;
  SampleType type;
  int bits;  // significant bits of the file's samples; the comparison is made at this depth
};

std::string case_name(const ::testing::TestParamInfo<ReferenceCase>& info) {
  std::string name = info.param.file;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A sample as a level of `bits` bits, from whichever depth it was stored at.
int level(const Image& image, std::size_t index, int bits) {
  const int top = (1 << bits) - 1;
  if (image.sample_type() == SampleType::u8)
    return int(std::lround(image.samples<std::uint8_t>()[index] * double(top) / 255));
  return int(std::lround(image.samples<std::uint16_t>()[index] * double(top) / 65535));
}

class ReferenceDecode : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceDecode, MatchesTheReferenceToolWithinOneLevel) {
  const ReferenceCase& c = GetParam();
  if (!have_tool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
  const fs::path input = fixture(c.file);
  const auto format = format_from_extension(input.extension().string());
  ASSERT_TRUE(format);
  const auto decoded = decode_image(input, *format);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width(), c.width);
  EXPECT_EQ(decoded->height(), c.height);
  EXPECT_EQ(decoded->layout(), c.layout);
  EXPECT_EQ(decoded->sample_type(), c.type);
  EXPECT_TRUE(decoded->icc_profile().empty()) << "the fixtures are sRGB";

  const auto size = read_image_size(input, *format);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, c.width);
  EXPECT_EQ(size->height, c.height);

  // A folder of the test's own for the reference tool's output.
  const test_support::ScratchFolder scratch("pictaro-newer-formats");
  const fs::path reference_png = scratch.file("reference.png");
  const std::string command = std::string(c.tool) + " '" + input.string() + "' '" +
                              reference_png.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto reference = decode_image(reference_png, ImageFormat::png);
  ASSERT_TRUE(reference) << reference.error();
  ASSERT_EQ(reference->width(), decoded->width());
  ASSERT_EQ(reference->height(), decoded->height());
  ASSERT_EQ(has_alpha(reference->layout()), has_alpha(decoded->layout()));
  // The reference tools write grey pictures as colour ones: each of their channels is compared
  // with our grey level.
  const bool grey =
      decoded->layout() == ChannelLayout::grey || decoded->layout() == ChannelLayout::grey_alpha;
  if (!grey) {
    ASSERT_EQ(reference->channels(), decoded->channels());
  }

  int worst = 0;
  std::size_t worst_at = 0;
  const std::size_t pixels = std::size_t{decoded->width()} * decoded->height();
  for (std::size_t p = 0; p < pixels; ++p) {
    for (unsigned k = 0; k < reference->channels(); ++k) {
      const bool alpha = has_alpha(reference->layout()) && k + 1 == reference->channels();
      const unsigned ours = grey ? (alpha ? 1 : 0) : k;
      const std::size_t i = p * decoded->channels() + ours;
      // heif-convert stores deep samples in the top bits of 16 (v << 6 for 10 bits), which the
      // rounding to `bits` undoes exactly; avifdec and djxl stretch them to the full range.
      const int difference = std::abs(level(*decoded, i, c.bits) -
                                      level(*reference, p * reference->channels() + k, c.bits));
      if (difference > worst) {
        worst = difference;
        worst_at = i;
      }
    }
  }
  EXPECT_LE(worst, 1) << "sample " << worst_at << " of " << decoded->sample_count();
}

INSTANTIATE_TEST_SUITE_P(
    NewerFormats, ReferenceDecode,
    ::testing::Values(
        ReferenceCase{"heic_8bit.heic", "heif-convert", 64, 48, ChannelLayout::rgb, SampleType::u8,
                      8},
        ReferenceCase{"heic_10bit.heic", "heif-convert", 64, 48, ChannelLayout::rgb,
                      SampleType::u16, 10},
        ReferenceCase{"heic_alpha.heic", "heif-convert", 64, 48, ChannelLayout::rgba,
                      SampleType::u8, 8},
        // A quarter turn and a mirror: the sides are exchanged.
        ReferenceCase{"heic_rotated.heic", "heif-convert", 48, 64, ChannelLayout::rgb,
                      SampleType::u8, 8},
        ReferenceCase{"avif_8bit.avif", "avifdec", 64, 48, ChannelLayout::rgb, SampleType::u8, 8},
        ReferenceCase{"avif_10bit.avif", "avifdec", 64, 48, ChannelLayout::rgb, SampleType::u16,
                      10},
        ReferenceCase{"avif_12bit.avif", "avifdec", 64, 48, ChannelLayout::rgb, SampleType::u16,
                      12},
        ReferenceCase{"avif_alpha.avif", "avifdec", 64, 48, ChannelLayout::rgba, SampleType::u8, 8},
        // Monochrome: one grey channel, kept at 16 bits.
        ReferenceCase{"avif_grey_10bit.avif", "avifdec", 64, 48, ChannelLayout::grey,
                      SampleType::u16, 10},
        ReferenceCase{"avif_grid.avif", "avifdec", 128, 128, ChannelLayout::rgb, SampleType::u8, 8},
        // avifdec leaves AVIF's turns and mirrors to the viewer; heif-convert applies them.
        ReferenceCase{"avif_rotated.avif", "heif-convert", 48, 64, ChannelLayout::rgb,
                      SampleType::u8, 8},
        // avifdec writes the first frame, which is the one wanted (avifenc gave the frames an
        // opaque alpha plane).
        ReferenceCase{"avif_animation.avif", "avifdec", 64, 48, ChannelLayout::rgba, SampleType::u8,
                      8},
        ReferenceCase{"jxl_lossless_16bit.jxl", "djxl", 64, 48, ChannelLayout::rgb, SampleType::u16,
                      16},
        ReferenceCase{"jxl_lossy_oriented.jxl", "djxl", 48, 64, ChannelLayout::rgb, SampleType::u8,
                      8}),
    case_name);

TEST(NewerFormats, SniffsTheContainersAndCodestreams) {
  for (const char* name : {"heic_8bit.heic", "avif_8bit.avif", "avif_animation.avif",
                           "jxl_lossless_16bit.jxl", "jxl_metadata.jxl"}) {
    const auto bytes = read_bytes(fixture(name));
    EXPECT_EQ(sniff_format(std::span(bytes).first(std::min(bytes.size(), SNIFF_BYTES))),
              format_from_extension(fs::path(name).extension().string()))
        << name;
  }
  // A file type box of another ISO family member (an MP4 video) is not a picture.
  const std::vector<std::uint8_t> mp4 = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm',
                                         0, 0, 0, 0,  'i', 's', 'o', 'm', 'm', 'p', '4', '1'};
  EXPECT_FALSE(sniff_format(mp4));
  // The brand may be among the compatible ones only.
  const std::vector<std::uint8_t> compatible = {0,   0,   0,   24,  'f', 't', 'y', 'p',
                                                'x', 'x', 'x', 'x', 0,   0,   0,   0,
                                                'm', 'i', 'a', 'f', 'h', 'e', 'i', 'c'};
  EXPECT_EQ(sniff_format(compatible), ImageFormat::heif);
  const std::vector<std::uint8_t> codestream = {0xff, 0x0a, 0xfa, 0x7f};
  EXPECT_EQ(sniff_format(codestream), ImageFormat::jxl);
}

TEST(NewerFormats, ExtensionsPickTheDecoders) {
  EXPECT_EQ(format_from_extension("HEIC"), ImageFormat::heif);
  EXPECT_EQ(format_from_extension("heif"), ImageFormat::heif);
  EXPECT_EQ(format_from_extension(".avif"), ImageFormat::heif);
  EXPECT_EQ(format_from_extension("JXL"), ImageFormat::jxl);
  EXPECT_FALSE(format_from_extension("heics"));
}

struct DamagedCase {
  const char* file;
  std::size_t keep;  // bytes of the file kept
};

class DamagedFile : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFile, FailsWithAMessage) {
  const DamagedCase& c = GetParam();
  auto bytes = read_bytes(fixture(c.file));
  ASSERT_GT(bytes.size(), c.keep);
  bytes.resize(c.keep);
  const auto format = format_from_extension(fs::path(c.file).extension().string());
  const auto decoded = decode_image_memory(bytes, *format);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, ImageErrorKind::undecodable) << decoded.error();
}

INSTANTIATE_TEST_SUITE_P(
    NewerFormats, DamagedFile,
    ::testing::Values(DamagedCase{"heic_8bit.heic", 0},
                      // The boxes are whole, the compressed picture is cut short.
                      DamagedCase{"heic_8bit.heic", 700}, DamagedCase{"avif_8bit.avif", 200},
                      DamagedCase{"jxl_lossless_16bit.jxl", 0},
                      DamagedCase{"jxl_lossless_16bit.jxl", 300}));

// The pixel limit is checked from the header: a picture whose coded size (the ispe property) is
// large must show that size before anything is decoded, grids included.
std::vector<std::uint8_t> with_coded_size(std::vector<std::uint8_t> bytes, std::uint32_t from_w,
                                          std::uint32_t from_h, std::uint32_t width,
                                          std::uint32_t height) {
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
  };
  const auto get = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  int patched = 0;
  for (std::size_t at = 4; at + 16 <= bytes.size(); ++at) {
    if (std::memcmp(&bytes[at], "ispe", 4) != 0) continue;
    if (get(at + 8) != from_w || get(at + 12) != from_h) continue;
    put(at + 8, width);
    put(at + 12, height);
    ++patched;
  }
  EXPECT_GT(patched, 0);
  return bytes;
}

TEST(NewerFormats, HeaderGivesTheCodedSizeOfLargePictures) {
  const auto still = with_coded_size(read_bytes(fixture("heic_8bit.heic")), 64, 48, 9000, 7000);
  const auto size = read_image_size_memory(still, ImageFormat::heif);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(std::uint64_t{size->width} * size->height, 63'000'000u);

  // The grid's own size: its four 64 x 64 tiles cover far less than it claims.
  const auto grid = with_coded_size(read_bytes(fixture("avif_grid.avif")), 128, 128, 8000, 8000);
  EXPECT_TRUE(testing::probes_as(grid, ImageFormat::heif, 8000u, 8000u));
}

// Colour described by code points rather than a profile: Display P3, and BT.2020 with the PQ
// curve of HDR video. The decoded picture carries a profile built from them, which converts.
TEST(NewerFormats, CodedColourDescriptionsBecomeProfiles) {
  for (const char* name : {"avif_p3.avif", "avif_bt2020_pq.avif"}) {
    const auto decoded = decode_image(fixture(name), ImageFormat::heif);
    ASSERT_TRUE(decoded) << name << ": " << decoded.error();
    EXPECT_FALSE(decoded->icc_profile().empty()) << name;
    const auto srgb = convert_to_srgb(*decoded);
    ASSERT_TRUE(srgb) << name << ": " << srgb.error();
    EXPECT_TRUE(srgb->icc_profile().empty());
    EXPECT_NE(std::vector<std::uint8_t>(srgb->bytes().begin(), srgb->bytes().end()),
              std::vector<std::uint8_t>(decoded->bytes().begin(), decoded->bytes().end()))
        << name << ": the colours did not move";
  }
}

TEST(NewerFormats, MetadataBlocksComeOutRaw) {
  for (const char* name : {"heic_metadata.heic", "jxl_metadata.jxl"}) {
    const auto format = format_from_extension(fs::path(name).extension().string());
    const auto metadata = read_embedded_metadata(fixture(name), *format);
    ASSERT_TRUE(metadata) << name << ": " << metadata.error();
    ASSERT_GE(metadata->exif.size(), 8u) << name;
    const std::string order(metadata->exif.begin(), metadata->exif.begin() + 4);
    EXPECT_TRUE(order == std::string("II*\0", 4) || order == std::string("MM\0*", 4)) << name;
    const std::string exif(metadata->exif.begin(), metadata->exif.end());
    EXPECT_NE(exif.find("TestCam"), std::string::npos) << name;
    EXPECT_NE(exif.find("2024:05:06 07:08:09"), std::string::npos) << name;
    const std::string xmp(metadata->xmp.begin(), metadata->xmp.end());
    EXPECT_NE(xmp.find("Harbour"), std::string::npos) << name;
    EXPECT_NE(xmp.find("x:xmpmeta"), std::string::npos) << name;
    EXPECT_TRUE(metadata->icc.empty()) << name << ": the file embeds no profile";
  }
  const auto none = read_embedded_metadata(fixture("avif_8bit.avif"), ImageFormat::heif);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->exif.empty());
  EXPECT_TRUE(none->xmp.empty());
}

}  // namespace
}  // namespace pictaro::imaging
