/*
 * Tests export_raster, which writes an Image to a target from allocate_output_target and returns
 * the output path, an optional vector_paths and a PNG data-URL preview. Most tests decode the
 * written file with imaging::open_image and compare it with the source. They cover lossless round
 * trips per format, layout and depth, and a preview made from the decoded file rather than the
 * source. They also cover a Display P3 profile that is kept or converted, and 16-bit, alpha,
 * max_dimension and float-sample handling. The last tests change the folder between allocation and
 * export. A name taken in the meantime moves to the next number, and a refused creation reports
 * the system's error text and leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "convert/output_path.h"
#include "convert/raster_export.h"
#include "imaging/codecs.h"
#include "imaging/pixel_convert.h"
#include "intake/preview.h"
#include "test_folder.h"
#include "test_profiles.h"

namespace pictaro::convert {
namespace {

// Every export is named from "/src/picture.png", so the files come out as picture-pictaro plus the
// format's extension. An allocation error is passed up unchanged, and the options go through
// testing::checked first.
Result<ExportResult> export_into(const TestFolder& folder, Image image,
                                 const ConvertOptions& options) {
  auto target = allocate_output_target(folder.path(), "/src/picture.png",
                                       testing::format_named(options.format));
  if (!target) return fail(target.error());
  return export_raster(std::move(image), *target, testing::checked(options));
}

struct LosslessCase {
  const char* format;
  ChannelLayout layout;
  SampleType type;
  // When false, both pictures are compared after to_rgba8, since only the pixel values, not the
  // layout or depth, must survive.
  bool keeps_layout;  // the decoder hands back the very layout and depth that were written
};

class LosslessExport : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessExport, DecodesBackToTheSamePixels) {
  const LosslessCase& c = GetParam();
  TestFolder folder;
  const Image source = testing::pattern_image(37, 23, c.layout, c.type);
  auto exported = export_into(folder, source, testing::options_for(c.format));
  ASSERT_TRUE(exported.has_value()) << exported.error();
  // A raster export carries no vector path data.
  EXPECT_FALSE(exported->vector_paths.has_value());
  EXPECT_TRUE(exported->preview_data_url.starts_with("data:image/png;base64,"));

  auto decoded = imaging::open_image(exported->output_path);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // 16-bit pictures keep their depth only in PNG; the other formats get the 8-bit reduction.
  const Image expected = c.type == SampleType::u16 && std::string(c.format) != "png"
                             ? imaging::to_8bit(source)
                             : source;
  // The expected picture for 16-bit sources written to JPEG, WebP or BMP is to_8bit of the source.
  // That means, for example, the webp rgb u16 row is checked against the reduction and not the
  // original samples.
  if (c.keeps_layout) {
    EXPECT_TRUE(testing::same_pixels(*decoded, expected));
  } else {
    EXPECT_TRUE(testing::same_pixels(imaging::to_rgba8(*decoded), imaging::to_rgba8(expected)));
  }
}

// PNG gives back every layout and depth as written. WebP and BMP do not, so those rows are
// compared as RGBA8, and their u16 rows check the 8-bit reduction.
const LosslessCase LOSSLESS_CASES[] = {
    {"png", ChannelLayout::grey, SampleType::u8, true},
    {"png", ChannelLayout::grey_alpha, SampleType::u8, true},
    {"png", ChannelLayout::rgb, SampleType::u8, true},
    {"png", ChannelLayout::rgba, SampleType::u8, true},
    {"png", ChannelLayout::grey, SampleType::u16, true},
    {"png", ChannelLayout::rgba, SampleType::u16, true},
    {"webp", ChannelLayout::rgb, SampleType::u8, false},
    {"webp", ChannelLayout::rgba, SampleType::u8, false},
    {"webp", ChannelLayout::grey_alpha, SampleType::u8, false},
    {"webp", ChannelLayout::rgb, SampleType::u16, false},
    {"bmp", ChannelLayout::grey, SampleType::u8, false},
    {"bmp", ChannelLayout::rgb, SampleType::u8, false},
    {"bmp", ChannelLayout::rgba, SampleType::u8, false},
    {"bmp", ChannelLayout::rgba, SampleType::u16, false},
};

// Names read like png_layout<n>_bits16, where n is the ChannelLayout's integer value.
INSTANTIATE_TEST_SUITE_P(Table, LosslessExport, ::testing::ValuesIn(LOSSLESS_CASES),
                         [](const auto& info) {
                           const auto& p = info.param;
                           return std::string(p.format) + "_layout" +
                                  std::to_string(static_cast<int>(p.layout)) + "_bits" +
                                  (p.type == SampleType::u16 ? "16" : "8");
                         });

// The preview shows what the file holds, not the picture handed to the encoder: JPEG artefacts,
// the 8-bit reduction, the layout the format's decoder gives back.
struct PreviewCase {
  const char* name;
  const char* format;
  ChannelLayout layout;
  SampleType type;
  // Used only when the format is JPEG; quality 10 is low enough to leave visible artefacts.
  std::uint8_t jpeg_quality;
};

class WrittenFilePreview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(WrittenFilePreview, IsMadeFromTheDecodedOutput) {
  const PreviewCase& c = GetParam();
  TestFolder folder;
  const Image source = testing::pattern_image(37, 23, c.layout, c.type);
  ConvertOptions options = testing::options_for(c.format);
  options.jpeg_quality = c.jpeg_quality;
  auto exported = export_into(folder, source, options);
  ASSERT_TRUE(exported.has_value()) << exported.error();

  auto written = imaging::open_image(exported->output_path);
  ASSERT_TRUE(written.has_value()) << written.error();
  auto of_written = intake::preview_data_url(*written);
  auto of_source = intake::preview_data_url(source);
  ASSERT_TRUE(of_written.has_value() && of_source.has_value());
  EXPECT_EQ(exported->preview_data_url, *of_written);
  // Guards the case itself: if the written file and the source gave the same preview, the previous
  // check would prove nothing.
  EXPECT_NE(exported->preview_data_url, *of_source) << "the case does not tell the two apart";
}

// Each case forces a different gap between source and file: heavy JPEG compression, 16-bit samples
// reduced for BMP, and grey turned into another layout by WebP.
INSTANTIATE_TEST_SUITE_P(
    Table, WrittenFilePreview,
    ::testing::Values(PreviewCase{"jpeg_artefacts", "jpeg", ChannelLayout::rgb, SampleType::u8, 10},
                      PreviewCase{"bmp_of_16_bit", "bmp", ChannelLayout::rgb, SampleType::u16, 90},
                      PreviewCase{"webp_of_grey", "webp", ChannelLayout::grey, SampleType::u8, 90}),
    [](const auto& info) { return std::string(info.param.name); });

// A photo in Display P3: PNG, JPEG and WebP keep its profile, so its colours stay what they
// are; BMP, which holds sRGB, gets the colours converted. The preview is sRGB either way.
const std::array<std::uint8_t, 3> P3_PATCHES[] = {
    {200, 100, 50}, {60, 120, 200}, {128, 128, 128}, {240, 20, 160}};

// Four patches side by side give a 32 x 8 RGB picture.
Image p3_patches() {
  // Patches of 8 x 8, so that JPEG's blocks each hold one flat colour.
  Image image(8 * std::size(P3_PATCHES), 8, ChannelLayout::rgb, SampleType::u8);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      for (std::uint32_t c = 0; c < 3; ++c)
        image.row<std::uint8_t>(y)[3 * x + c] = P3_PATCHES[x / 8][c];
    }
  }
  image.set_icc_profile(imaging::testing::display_p3_profile());
  return image;
}

struct WideGamutCase {
  const char* format;
  bool keeps_profile;
  // Largest distance from the expected colour allowed per patch; PNG and WebP must match exactly.
  double tolerance;  // JPEG adds its own steps at quality 100
};

class WideGamutExport : public ::testing::TestWithParam<WideGamutCase> {};

TEST_P(WideGamutExport, KeepsTheProfileOrConvertsTheColours) {
  const WideGamutCase& c = GetParam();
  TestFolder folder;
  ConvertOptions options = testing::options_for(c.format);
  // Set for every case but only used by JPEG, to keep its error inside the tolerance of 3.
  options.jpeg_quality = 100;
  auto exported = export_into(folder, p3_patches(), options);
  ASSERT_TRUE(exported.has_value()) << exported.error();
  auto decoded = imaging::open_image(exported->output_path);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // When the colours are converted, the file must carry no profile at all.
  EXPECT_EQ(decoded->icc_profile(),
            c.keeps_profile ? imaging::testing::display_p3_profile() : std::vector<std::uint8_t>{});
  const Image rgb = imaging::to_rgb8(*decoded);
  for (std::size_t patch = 0; patch < std::size(P3_PATCHES); ++patch) {
    // Samples row 4, column 8 * patch + 4, the middle of each patch and away from its edges; patch
    // 2, for example, is read at x = 20.
    const auto* pixel = rgb.row<std::uint8_t>(4).data() + 3 * (8 * patch + 4);
    const std::array<int, 3> colour = {pixel[0], pixel[1], pixel[2]};
    std::array<double, 3> expected;
    if (c.keeps_profile) {
      for (std::size_t k = 0; k < 3; ++k) expected[k] = P3_PATCHES[patch][k];
    } else {
      expected = imaging::testing::display_p3_in_srgb(P3_PATCHES[patch]);
    }
    EXPECT_TRUE(imaging::testing::near_colour(colour, expected, c.tolerance))
        << "patch " << patch << ": " << colour[0] << ", " << colour[1] << ", " << colour[2];
  }
}

// The format name alone is the test's suffix, as each format appears once.
INSTANTIATE_TEST_SUITE_P(Formats, WideGamutExport,
                         ::testing::Values(WideGamutCase{"png", true, 0},
                                           WideGamutCase{"jpeg", true, 3},
                                           WideGamutCase{"webp", true, 0},
                                           WideGamutCase{"bmp", false, 1.5}),
                         [](const auto& info) { return std::string(info.param.format); });

// Only PNG keeps 16 bits (the lossless table covers the others); here an 8 x 8 RGB pattern must
// come back as u16.
TEST(RasterExport, SixteenBitPngStaysSixteenBit) {
  TestFolder folder;
  auto exported =
      export_into(folder, testing::pattern_image(8, 8, ChannelLayout::rgb, SampleType::u16),
                  testing::options_for("png"));
  ASSERT_TRUE(exported.has_value()) << exported.error();
  auto decoded = imaging::open_image(exported->output_path);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->sample_type(), SampleType::u16);
}

// The fully transparent left half would turn another colour if the encoder blended it over a
// background before dropping alpha.
TEST(RasterExport, JpegOfRgbaKeepsStoredColoursOfTransparentPixels) {
  // Left half transparent red, right half opaque blue: blending over any background would
  // change the left half, which must stay red.
  Image source(32, 16, ChannelLayout::rgba, SampleType::u8);
  for (std::uint32_t y = 0; y < 16; ++y) {
    auto row = source.row<std::uint8_t>(y);
    for (std::uint32_t x = 0; x < 32; ++x) {
      const bool left = x < 16;
      row[4 * x + 0] = left ? 255 : 0;
      row[4 * x + 1] = 0;
      row[4 * x + 2] = left ? 0 : 255;
      // Alpha 0 on the left and 255 on the right, with colour channels set independently of it.
      row[4 * x + 3] = left ? 0 : 255;
    }
  }
  TestFolder folder;
  ConvertOptions options = testing::options_for("jpeg");
  options.jpeg_quality = 100;
  auto exported = export_into(folder, source, options);
  ASSERT_TRUE(exported.has_value()) << exported.error();
  auto decoded = imaging::open_image(exported->output_path);
  ASSERT_TRUE(decoded.has_value());
  const Image rgb = imaging::to_rgb8(*decoded);
  const auto row = rgb.row<std::uint8_t>(8);
  // Reads x = 4 and x = 28 on row 8, well inside each half, and allows a margin of 15 for JPEG at
  // quality 100.
  EXPECT_GE(row[3 * 4 + 0], 240);
  EXPECT_LE(row[3 * 4 + 2], 15);
  EXPECT_LE(row[3 * 28 + 0], 15);
  EXPECT_GE(row[3 * 28 + 2], 240);
}

// The longer side is brought to max_dimension with proportions kept: 600 x 400 at scale 512 / 600
// gives 512 x 341.33, written as 512 x 341.
TEST(RasterExport, MaxDimensionShrinksBeforeWriting) {
  TestFolder folder;
  ConvertOptions options = testing::options_for("png");
  options.max_dimension = 512;
  auto exported =
      export_into(folder, testing::constant_image(600, 400, ChannelLayout::rgb, 90), options);
  ASSERT_TRUE(exported.has_value()) << exported.error();
  auto decoded = imaging::open_image(exported->output_path);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width(), 512u);
  EXPECT_EQ(decoded->height(), 341u);
}

// PNG refuses float samples, and the failed export must not leave a partial file.
TEST(RasterExport, FloatSamplesFailForPngAndLeaveNoFile) {
  TestFolder folder;
  const Image source = testing::pattern_image(9, 7, ChannelLayout::rgb, SampleType::f32);
  auto png = export_into(folder, source, testing::options_for("png"));
  ASSERT_FALSE(png.has_value());
  EXPECT_FALSE(png.error().empty());
  EXPECT_TRUE(folder.names().empty());

  // The other three formats accept float samples. Their names differ only by extension, so none of
  // them collides and exactly three files remain.
  for (const char* format : {"jpeg", "webp", "bmp"}) {
    auto exported = export_into(folder, source, testing::options_for(format));
    EXPECT_TRUE(exported.has_value()) << format << ": " << exported.error();
  }
  EXPECT_EQ(folder.names().size(), 3u);
}

TEST(RasterExport, FileThatAppearsAtTheChosenNameIsNeverTouched) {
  for (const char* format : {"png", "jpeg", "webp", "bmp"}) {
    TestFolder folder;
    auto target =
        allocate_output_target(folder.path(), "/src/cat.png", testing::format_named(format));
    ASSERT_TRUE(target.has_value());
    // Strips the folder and its separator to get the bare file name that TestFolder::write takes.
    const std::string intruder = target->path.substr(folder.path().size() + 1);
    folder.write(intruder, "written by someone else");

    auto exported = export_raster(testing::pattern_image(5, 5, ChannelLayout::rgb, SampleType::u8),
                                  *target, testing::settings_for(format));
    ASSERT_TRUE(exported.has_value()) << exported.error();
    // The taken plain name is skipped, so the file lands on candidate 1 while the intruder keeps
    // its content.
    EXPECT_EQ(exported->output_path, candidate_path(target->name, 1));
    EXPECT_EQ(folder.read(intruder), "written by someone else");
  }
}

TEST(RasterExport, RefusedCreationFailsWithTheSystemsDescriptionAndCreatesNothing) {
  // The folder goes away between allocation and export: nothing can be created there.
  TestFolder folder;
  const std::string gone = folder.file("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  ConvertOptions options = testing::options_for("png");
  auto target = allocate_output_target(gone, "/src/cat.png", OutputFormat::png);
  ASSERT_TRUE(target.has_value());
  // Removing the folder after allocation makes creation fail with ENOENT, whose system text is the
  // expected error.
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  auto exported = export_raster(testing::pattern_image(5, 5, ChannelLayout::rgb, SampleType::u8),
                                *target, testing::checked(options));
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error(), "No such file or directory");
  // The removed "gone" folder was the only entry, so an empty listing shows export created nothing
  // in the parent either.
  EXPECT_TRUE(folder.names().empty());
}

TEST(RasterExport, UnwritableFolderFailsWithTheSystemsDescription) {
  // Root can write into a read-only folder, so the refusal this test needs would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TestFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
  auto exported =
      export_into(folder, testing::pattern_image(5, 5, ChannelLayout::rgb, SampleType::u8),
                  testing::options_for("png"));
  ::chmod(folder.path().c_str(), 0755);
  // Write permission was given back before this first assertion, so a failing ASSERT cannot end
  // the test with the folder still read-only.
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error(), "Permission denied");
  EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace pictaro::convert
