/*
 * Tests the SVG export: how the converter's options become tracer settings, what export_vector
 * writes for an in-memory picture, and convert_file from a PNG on disk. The VectorExport fixture
 * writes each picture as a PNG in one scratch folder, takes an SVG name from it in a second
 * folder, and traces the picture. The output folder therefore holds only what the export left.
 * Cases cover path counts, the preview, scaling by max_dimension, sRGB fills for a wide-gamut
 * picture, sameness with tracing from a file, numbering around an existing name, and a trace with
 * no paths leaving no file.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "convert/convert_file.h"
#include "convert/limit_size.h"
#include "convert/output_path.h"
#include "convert/vector_export.h"
#include "imaging/codecs.h"
#include "test_folder.h"
#include "test_profiles.h"
#include "trace/trace_file.h"

namespace pictaro::convert {
namespace {

struct SettingsCase {
  const char* preset;
  const char* color_mode;
  bool monochrome;
  std::int32_t layer_contrast;
  std::int32_t corner_angle;
};

TEST(BuildTraceSettings, PresetSetsTwoFieldsAndColourModeChoosesBlackAndWhite) {
  // Each preset sets layer contrast and corner angle: 16 and 60 for poster and bw, 48 and 180 for
  // photo. The colour mode alone chooses monochrome.
  const SettingsCase cases[] = {
      {"poster", "color", false, 16, 60}, {"poster", "binary", true, 16, 60},
      {"bw", "color", false, 16, 60},     {"bw", "binary", true, 16, 60},
      {"photo", "color", false, 48, 180}, {"photo", "binary", true, 48, 180},
  };
  for (const auto& c : cases) {
    ConvertOptions options = testing::options_for("svg");
    options.preset = c.preset;
    options.color_mode = c.color_mode;
    // Speckle and colour precision pass through as given. Segment length, iterations and splice
    // angle must stay the same for every preset and mode.
    options.speckle = 17;
    options.color_precision = 3;
    const pictaro::trace::TraceSettings settings = build_trace_settings(testing::checked(options));
    EXPECT_EQ(settings.monochrome, c.monochrome) << c.preset << "/" << c.color_mode;
    EXPECT_EQ(settings.layer_contrast, c.layer_contrast) << c.preset;
    EXPECT_EQ(settings.corner_angle, c.corner_angle) << c.preset;
    EXPECT_EQ(settings.speckle_size, 17u);
    EXPECT_EQ(settings.color_bits, 3);
    EXPECT_EQ(settings.segment_length, 4.0);
    EXPECT_EQ(settings.max_iterations, 10u);
    EXPECT_EQ(settings.splice_angle, 45);
  }
}

// A white picture with black squares (one per entry of 'squares'), written as a PNG source.
Image squares_picture(std::uint32_t width, std::uint32_t height, std::uint32_t squares) {
  Image image(width, height, ChannelLayout::rgb, SampleType::u8);
  for (auto& sample : image.samples<std::uint8_t>()) sample = 255;
  for (std::uint32_t k = 0; k < squares; ++k) {
    // Squares start at x = 2, spaced width / (squares + 1) apart and width / (2 * (squares + 1))
    // wide, on rows height / 4 to height / 2. For 60 x 40 with 3 squares that gives 7-pixel
    // squares at x = 2, 17 and 32 on rows 10 to 19. Zero squares leaves the picture white.
    const std::uint32_t x0 = 2 + k * (width / (squares + 1));
    for (std::uint32_t y = height / 4; y < height / 2; ++y) {
      for (std::uint32_t x = x0; x < x0 + width / (2 * (squares + 1)); ++x) {
        for (int c = 0; c < 3; ++c)
          image.row<std::uint8_t>(y)[3 * x + static_cast<std::uint32_t>(c)] = 0;
      }
    }
  }
  return image;
}

class VectorExport : public ::testing::Test {
 protected:
  // The PNG gives the target its source name, so the output is called shapes-pictaro.svg; the
  // trace itself uses the picture as passed. A failed name allocation comes back as the error.
  Result<ExportResult> trace(const Image& picture, const ConvertOptions& options) {
    const std::string input = sources.file("shapes.png");
    testing::write_png(input, picture);
    auto target = allocate_output_target(out.path(), input, OutputFormat::svg);
    if (!target) return fail(target.error());
    return export_vector(picture, *target, testing::checked(options));
  }

  // Black and white with speckle 0; a max_dimension of 0 traces the picture at its own size.
  static ConvertOptions binary(std::uint32_t max_dimension = 0) {
    ConvertOptions options = testing::options_for("svg");
    options.color_mode = "binary";
    options.speckle = 0;
    options.max_dimension = max_dimension;
    return options;
  }

  // Separate folders keep the source PNG out of the output folder, so checks on out.names() see
  // only what the export wrote.
  TestFolder sources;
  TestFolder out;
};

// The document's fills are sRGB, whether the picture is traced as it is or scaled down first.
// (One flat colour, so that the scaling adds no colours of its own.)
TEST_F(VectorExport, WideGamutPictureIsFilledWithItsSrgbColour) {
  const std::array<std::uint8_t, 3> p3 = {200, 100, 50};
  Image picture(40, 30, ChannelLayout::rgb, SampleType::u8);
  for (std::size_t i = 0; i < picture.sample_count(); ++i)
    picture.samples<std::uint8_t>()[i] = p3[i % 3];
  // Every pixel holds the same P3 colour, and the attached Display P3 profile makes the expected
  // fill its sRGB conversion, within 1.5 per channel.
  picture.set_icc_profile(imaging::testing::display_p3_profile());
  const auto srgb = imaging::testing::display_p3_in_srgb(p3);
  // A max_dimension of 0 traces at 40 x 30; 20 scales to a longer side of 20 first. Each pass
  // removes its document, so the next starts from an empty folder.
  for (const std::uint32_t max_dimension : {0u, 20u}) {
    ConvertOptions options = testing::options_for("svg");
    options.max_dimension = max_dimension;
    auto exported = trace(picture, options);
    ASSERT_TRUE(exported.has_value()) << exported.error();
    const std::string svg =
        out.read(std::filesystem::path(exported->output_path).filename().string());
    const auto fills = imaging::testing::svg_fills(svg);
    ASSERT_EQ(fills.size(), 1u) << svg;
    EXPECT_TRUE(imaging::testing::near_colour(fills[0], srgb, 1.5))
        << "max dimension " << max_dimension << ": " << fills[0][0] << ", " << fills[0][1] << ", "
        << fills[0][2];
    std::filesystem::remove(exported->output_path);
  }
}

std::size_t count_occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  // Each search starts one past the last match, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++count;
  return count;
}

TEST_F(VectorExport, CountsOnePathPerShapeAndDrawsThePreview) {
  // Three separate black squares in black and white must give exactly three paths.
  auto exported = trace(squares_picture(60, 40, 3), binary());
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ(exported->output_path, out.file("shapes-pictaro.svg"));
  EXPECT_EQ(exported->vector_paths, 3u);
  EXPECT_EQ(count_occurrences(out.read("shapes-pictaro.svg"), "<path"), 3u);
  // The preview is a drawing of the document at its own size, never the document itself.
  EXPECT_TRUE(exported->preview_data_url.starts_with("data:image/png;base64,"));
  EXPECT_EQ(exported->preview_width, 60u);
  EXPECT_EQ(exported->preview_height, 40u);
  EXPECT_EQ(exported->preview_error, "");
  EXPECT_EQ(exported->output_width, 60u);
  EXPECT_EQ(exported->output_height, 40u);
  // The preview lives only in the result's data URL; the output folder holds the document alone.
  EXPECT_EQ(out.names(), std::set<std::string>{"shapes-pictaro.svg"});
}

// The in-memory trace must write exactly what tracing the same pixels from a file writes: the
// picture the intake decoded, or its scaled copy, stands in for a file without changing a byte.
struct SameAsFileCase {
  const char* name;
  ChannelLayout layout;
  SampleType type;
  const char* color_mode;
  std::uint32_t max_dimension;
};

class SameAsFile : public VectorExport, public ::testing::WithParamInterface<SameAsFileCase> {};

TEST_P(SameAsFile, DocumentEqualsTheFileEntrysDocument) {
  const SameAsFileCase& c = GetParam();
  // Neighbouring samples of the pattern all differ, so any sample read differently in memory would
  // change the trace.
  const Image picture = testing::pattern_image(90, 70, c.layout, c.type);
  ConvertOptions options = testing::options_for("svg");
  options.color_mode = c.color_mode;
  options.max_dimension = c.max_dimension;
  // The file entry writes the exact text.
  options.svg_style = "exact";
  auto exported = trace(picture, options);
  ASSERT_TRUE(exported.has_value()) << exported.error();

  const std::string traced_source = sources.file("traced.png");
  // The reference traces a PNG of the same pixels, passed through limit_size when the case scales,
  // with the same tracer settings. Both the text and the path count must match.
  testing::write_png(traced_source,
                     c.max_dimension != 0 ? limit_size(picture, c.max_dimension) : picture);
  const std::string reference = sources.file("reference.svg");
  ASSERT_TRUE(pictaro::trace::trace_file_to_svg(traced_source, reference,
                                                build_trace_settings(testing::checked(options)))
                  .has_value());
  EXPECT_EQ(out.read("shapes-pictaro.svg"), sources.read("reference.svg"));
  EXPECT_EQ(exported->vector_paths, count_occurrences(sources.read("reference.svg"), "<path"));
}

// Covers 8- and 16-bit samples, alpha, and grey with alpha in both colour modes, plus scaling to
// 40 and to 33 pixels.
INSTANTIATE_TEST_SUITE_P(
    Table, SameAsFile,
    ::testing::Values(
        SameAsFileCase{"rgb8_color", ChannelLayout::rgb, SampleType::u8, "color", 0},
        SameAsFileCase{"rgba16_color", ChannelLayout::rgba, SampleType::u16, "color", 0},
        SameAsFileCase{"grey_alpha8_binary", ChannelLayout::grey_alpha, SampleType::u8, "binary",
                       0},
        SameAsFileCase{"rgb16_binary", ChannelLayout::rgb, SampleType::u16, "binary", 0},
        SameAsFileCase{"rgb8_color_scaled", ChannelLayout::rgb, SampleType::u8, "color", 40},
        SameAsFileCase{"rgba16_binary_scaled", ChannelLayout::rgba, SampleType::u16, "binary", 33}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VectorExport, ScaledPictureIsTracedWithoutLeavingACopy) {
  // 400 x 300 limited to 100 must be traced at 100 x 75, with no scaled copy left beside the
  // document.
  auto exported = trace(squares_picture(400, 300, 1), binary(100));
  ASSERT_TRUE(exported.has_value()) << exported.error();
  const std::string svg = out.read("shapes-pictaro.svg");
  EXPECT_NE(svg.find("width=\"100\" height=\"75\""), std::string::npos) << svg.substr(0, 200);
  EXPECT_EQ(out.names(), std::set<std::string>{"shapes-pictaro.svg"});
}

TEST_F(VectorExport, NoCopyWhenThePictureIsSmallEnough) {
  // 80 x 60 is under the limit of 1024, so it is traced at its own size.
  auto exported = trace(squares_picture(80, 60, 1), binary(1024));
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_NE(out.read("shapes-pictaro.svg").find("width=\"80\" height=\"60\""), std::string::npos);
}

TEST_F(VectorExport, FileThatAppearsAtTheChosenNameIsNeverTouched) {
  const Image picture = squares_picture(40, 40, 1);
  const std::string input = sources.file("shapes.png");
  testing::write_png(input, picture);
  // The name is chosen before another file takes it. The export must not write over that file and
  // takes the next number instead.
  auto target = allocate_output_target(out.path(), input, OutputFormat::svg);
  ASSERT_TRUE(target.has_value());
  out.write("shapes-pictaro.svg", "someone else's drawing");

  auto exported = export_vector(picture, *target, testing::checked(binary()));
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ(exported->output_path, out.file("shapes-pictaro-1.svg"));
  EXPECT_EQ(out.read("shapes-pictaro.svg"), "someone else's drawing");
  EXPECT_EQ(out.names(), (std::set<std::string>{"shapes-pictaro.svg", "shapes-pictaro-1.svg"}));
}

struct EmptyTraceCase {
  const char* name;
  std::uint32_t squares;
  std::uint64_t speckle;
  std::uint32_t max_dimension;
};

class EmptyTrace : public VectorExport, public ::testing::WithParamInterface<EmptyTraceCase> {};

TEST_P(EmptyTrace, NoPathsMeansNoFileLeft) {
  ConvertOptions options = binary(GetParam().max_dimension);
  options.speckle = GetParam().speckle;
  auto exported = trace(squares_picture(64, 64, GetParam().squares), options);
  // The error text is compared exactly, and no document may be left in the folder.
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error(), "Tracer did not produce any SVG vector paths.");
  EXPECT_TRUE(out.names().empty());
}

// A white picture, the same scaled to 16, and a single 16 x 16 square with speckle set to 128.
INSTANTIATE_TEST_SUITE_P(Table, EmptyTrace,
                         ::testing::Values(EmptyTraceCase{"all_white", 0, 0, 0},
                                           EmptyTraceCase{"all_white_scaled", 0, 0, 16},
                                           EmptyTraceCase{"speck_below_speckle", 1, 128, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VectorExport, ConvertFileTwiceNumbersTheSecondDocument) {
  testing::write_png(sources.file("cat.png"), squares_picture(30, 30, 1));
  // Both calls convert the same source into the same folder; the second must be numbered rather
  // than replace the first.
  auto first = convert_file(sources.file("cat.png"), out.path(), binary());
  auto second = convert_file(sources.file("cat.png"), out.path(), binary());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(first->output_path, out.file("cat-pictaro.svg"));
  EXPECT_EQ(second->output_path, out.file("cat-pictaro-1.svg"));
  EXPECT_EQ(second->vector_paths, 1u);
  // output_bytes must match the size of the file on disk.
  EXPECT_EQ(second->output_bytes, std::filesystem::file_size(second->output_path));
}

}  // namespace
}  // namespace pictaro::convert
