/*
 * Exercises convert_file from the outside: which check fails first, and that a failure writes
 * nothing. It covers how the output is named (a -pictaro suffix, a number on a clash, a stem cut
 * to fit the name limit) and that skipping the preview leaves the written file unchanged. It also
 * checks that parallel conversions into one folder never collide, expected_peak_bytes against the
 * source header, and that an orientation tag is applied to the pixels rather than copied. Sources
 * are written as PNG into TestFolder directories, and results are read back from disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "convert/convert_file.h"
#include "imaging/codecs.h"
#include "imaging/pixel_convert.h"
#include "test_folder.h"
#include "test_images.h"

namespace pictaro::convert {
namespace {

// The job's order: options, then the input's metadata, then the folder.
struct OrderCase {
  const char* name;
  const char* format;
  // When false the source is never written, so the input check fails unless an earlier check fails
  // first.
  bool input_exists;
  const char* folder_kind;  // "folder", "missing", "file", "empty"
  const char* message;
};

// In each row every check before the expected one passes, so the rows pin the order: a missing
// input with format jpg still reports the format, and a missing folder with no input still reports
// the input.
const OrderCase ORDER_CASES[] = {
    {"bad_format_before_missing_input", "jpg", false, "missing", "Unsupported destination format."},
    {"missing_input_before_missing_folder", "png", false, "missing",
     "Input file doesn't exist or isn't a regular file."},
    {"missing_folder", "png", true, "missing", "Choose an existing output folder."},
    {"folder_is_a_file", "svg", true, "file", "Choose an existing output folder."},
    {"empty_folder_text", "webp", true, "empty", "Choose an existing output folder."},
};

class ConvertOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ConvertOrder, FirstFailingCheckWinsAndNothingIsWritten) {
  const OrderCase& c = GetParam();
  TestFolder sources;
  TestFolder work;
  const std::string input = sources.file("cat.png");
  if (c.input_exists)
    testing::write_png(input, testing::pattern_image(4, 4, ChannelLayout::rgb, SampleType::u8));
  std::string folder = work.path();
  const std::string kind = c.folder_kind;
  // missing names a path in the folder that was never created, file points at a plain file, and
  // empty passes no folder text at all.
  if (kind == "missing") folder = work.file("absent");
  if (kind == "file") {
    work.write("plain-file", "x");
    folder = work.file("plain-file");
  }
  if (kind == "empty") folder = "";
  // The listing is taken before the call and compared after it, so a refused job must leave no
  // partial or temporary file behind.
  const auto before = work.names();

  auto result = convert_file(input, folder, testing::options_for(c.format));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), c.message);
  EXPECT_EQ(work.names(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertOrder, ::testing::ValuesIn(ORDER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The output folder here does not exist either, so getting the extension message shows the input's
// type is judged before the folder.
TEST(ConvertFile, UnsupportedInputExtensionIsRefusedBeforeTheFolder) {
  TestFolder sources;
  sources.write("notes.txt", "text");
  auto result =
      convert_file(sources.file("notes.txt"), sources.file("absent"), testing::options_for("png"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Supported input: PNG, JPG, WebP, BMP, GIF, TIFF, HEIC, AVIF or JPEG XL.");
}

TEST(ConvertFile, RasterResultDescribesTheWrittenFile) {
  TestFolder sources;
  TestFolder out;
  testing::write_png(sources.file("cat.png"),
                     testing::pattern_image(30, 20, ChannelLayout::rgba, SampleType::u8));
  for (const char* format : {"png", "jpeg", "webp", "bmp"}) {
    auto result = convert_file(sources.file("cat.png"), out.path(), testing::options_for(format));
    ASSERT_TRUE(result.has_value()) << format << ": " << result.error();
    // The format name jpeg gives the extension jpg; every other name here is used as the extension
    // unchanged.
    const std::string extension = std::string(format) == "jpeg" ? "jpg" : format;
    EXPECT_EQ(result->output_path, out.file("cat-pictaro." + extension));
    // The reported size must match the file on disk, and the preview is a PNG data URL whatever
    // format was written.
    EXPECT_EQ(result->output_bytes, std::filesystem::file_size(result->output_path));
    EXPECT_FALSE(result->vector_paths.has_value());
    EXPECT_TRUE(result->preview_data_url.starts_with("data:image/png;base64,"));
  }
}

// The command-line tool skips the preview; the file it writes must be the one the window's
// conversion writes, and the result must say so in every other field.
TEST(ConvertFile, SkippingThePreviewWritesTheSameFile) {
  TestFolder sources;
  testing::write_png(sources.file("cat.png"),
                     testing::pattern_image(40, 30, ChannelLayout::rgba, SampleType::u8));
  for (const char* format : {"png", "jpeg", "webp", "bmp", "svg"}) {
    TestFolder with_preview;
    TestFolder without_preview;
    ConvertOptions options = testing::options_for(format);
    // The same options run once with a preview and once without, each into a fresh folder so both
    // outputs get the unnumbered name.
    auto shown = convert_file(sources.file("cat.png"), with_preview.path(), options, Preview::make);
    auto skipped =
        convert_file(sources.file("cat.png"), without_preview.path(), options, Preview::skip);
    ASSERT_TRUE(shown.has_value()) << format << ": " << shown.error();
    ASSERT_TRUE(skipped.has_value()) << format << ": " << skipped.error();
    EXPECT_FALSE(shown->preview_data_url.empty()) << format;
    EXPECT_TRUE(skipped->preview_data_url.empty()) << format;
    EXPECT_EQ(skipped->output_bytes, shown->output_bytes) << format;
    EXPECT_EQ(skipped->vector_paths, shown->vector_paths) << format;
    EXPECT_EQ(std::filesystem::path(skipped->output_path).filename(),
              std::filesystem::path(shown->output_path).filename());
    const std::string name = std::filesystem::path(shown->output_path).filename();
    // The two files must be equal byte for byte, for every format including the traced svg.
    EXPECT_EQ(without_preview.read(name), with_preview.read(name)) << format;
  }
}

// The batch's memory gate reads the pixel count from the header: a picture that is not there or
// whose header does not read counts for nothing (its conversion fails before decoding), and
// colour traces count for more than raster conversions of the same picture.
TEST(ExpectedPeak, FollowsTheHeadersPixelCountAndTheOutput) {
  TestFolder sources;
  testing::write_png(sources.file("wide.png"),
                     testing::pattern_image(40, 30, ChannelLayout::rgb, SampleType::u8));
  testing::write_png(sources.file("tall.png"),
                     testing::pattern_image(30, 80, ChannelLayout::rgb, SampleType::u8));
  // Starts like a PNG file, but the rest is not a header, so no pixel count can be read.
  sources.write("broken.png", "\x89PNG\r\n\x1a\n not a header");
  const std::uint64_t wide =
      expected_peak_bytes(sources.file("wide.png"), testing::settings_for("png"));
  const std::uint64_t tall =
      expected_peak_bytes(sources.file("tall.png"), testing::settings_for("png"));
  // 40 by 30 RGB is 3600 bytes of pixels, a floor for the estimate.
  EXPECT_GE(wide, 40u * 30 * 3);
  // wide has 1200 pixels and tall has 2400; the cross-multiplied check holds only if tall's
  // estimate is exactly twice wide's, so the estimate scales with the pixel count.
  EXPECT_EQ(wide * 80 * 30, tall * 40 * 30);
  // The same picture traced to svg must be expected to need more than its raster conversion.
  EXPECT_GT(expected_peak_bytes(sources.file("wide.png"), testing::settings_for("svg")), wide);
  EXPECT_EQ(expected_peak_bytes(sources.file("broken.png"), testing::settings_for("png")), 0u);
  EXPECT_EQ(expected_peak_bytes(sources.file("absent.png"), testing::settings_for("svg")), 0u);
}

TEST(ConvertFile, SameSourceTwiceGetsANumberedName) {
  TestFolder sources;
  TestFolder out;
  testing::write_png(sources.file("cat.png"),
                     testing::pattern_image(6, 6, ChannelLayout::rgb, SampleType::u8));
  auto first = convert_file(sources.file("cat.png"), out.path(), testing::options_for("bmp"));
  auto second = convert_file(sources.file("cat.png"), out.path(), testing::options_for("bmp"));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->output_path, out.file("cat-pictaro.bmp"));
  // The second conversion finds cat-pictaro.bmp taken and gets the number 1 before the extension.
  EXPECT_EQ(second->output_path, out.file("cat-pictaro-1.bmp"));
}

// A source name near the file system's limit: "-pictaro", the number and the extension would
// push the output name past it, so the stem gives way.
TEST(ConvertFile, LongSourceNameConvertsUnderAShortenedName) {
  TestFolder sources;
  TestFolder out;
  // 248 letters plus .png fits, but 248 letters plus -pictaro.svg is 260, over the 255 this test
  // takes as the name limit.
  const std::string stem(248, 'a');
  testing::write_png(sources.file(stem + ".png"),
                     testing::pattern_image(6, 6, ChannelLayout::rgb, SampleType::u8));
  for (const char* format : {"svg", "png", "jpeg", "webp", "bmp"}) {
    const std::string extension = std::string(format) == "jpeg" ? "jpg" : format;
    const std::string tail = "-pictaro." + extension;
    const std::string numbered_tail = "-pictaro-1." + extension;
    // Worked for svg: the tail -pictaro.svg is 12 characters, so the first name is 243 letters
    // then the tail. The second, with -pictaro-1.svg at 14 characters, has 241 letters; both names
    // are 255 long.
    for (const std::string& expected :
         {std::string(255 - tail.size(), 'a') + tail,
          std::string(255 - numbered_tail.size(), 'a') + numbered_tail}) {
      auto result =
          convert_file(sources.file(stem + ".png"), out.path(), testing::options_for(format));
      ASSERT_TRUE(result.has_value()) << format << ": " << result.error();
      EXPECT_EQ(result->output_path, out.file(expected));
      EXPECT_TRUE(std::filesystem::is_regular_file(result->output_path)) << format;
    }
  }
  // Five formats, each converted twice under two distinct names.
  EXPECT_EQ(out.names().size(), 10u);
}

// Many conversions of one source into one folder at once (as `--jobs` does): every one must
// succeed under its own name, and every file must hold one whole conversion.
struct ConcurrentCase {
  const char* name;
  std::vector<std::string> formats;  // cycled over the conversions
};

class ConcurrentConversions : public ::testing::TestWithParam<ConcurrentCase> {};

TEST_P(ConcurrentConversions, NeverCollideOrLoseAFile) {
  TestFolder sources;
  TestFolder out;
  // One black block on white: a raster round trip checks every pixel, a trace gives one path.
  Image source(64, 48, ChannelLayout::rgb, SampleType::u8);
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      // The block covers x 16 to 39 and y 10 to 29 in black; elsewhere each sample is between 200
      // and 249, never black.
      const bool block = x >= 16 && x < 40 && y >= 10 && y < 30;
      for (std::uint32_t c = 0; c < 3; ++c) {
        source.row<std::uint8_t>(y)[3 * x + c] =
            block ? 0 : static_cast<std::uint8_t>(200 + (x + c) % 50);
      }
    }
  }
  testing::write_png(sources.file("cat.png"), source);

  const auto& formats = GetParam().formats;
  constexpr std::size_t CONVERSIONS = 24;
  // Sized before any thread starts, so each thread writes only its own slot and no slot moves.
  std::vector<Result<ConvertResult>> results(CONVERSIONS);
  {
    // The jthreads join when this block ends, so every result is in place before it is read.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < CONVERSIONS; ++i) {
      threads.emplace_back([&, i] {
        ConvertOptions options = testing::options_for(formats[i % formats.size()]);
        // All conversions use binary colour mode, under which the svg trace of this source is
        // expected below to give one path.
        options.color_mode = "binary";
        results[i] = convert_file(sources.file("cat.png"), out.path(), options);
      });
    }
  }
  std::set<std::string> paths;
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value()) << result.error();
    paths.insert(result->output_path);
    // A size matching the file on disk shows that no other conversion wrote into the same file.
    EXPECT_EQ(result->output_bytes, std::filesystem::file_size(result->output_path));
    if (result->output_path.ends_with(".svg")) {
      EXPECT_EQ(result->vector_paths, 1u);
      continue;
    }
    auto decoded = imaging::open_image(result->output_path);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // Only png and bmp are raster here, both lossless, so every pixel must come back as in the
    // source.
    EXPECT_TRUE(testing::same_pixels(imaging::to_rgba8(*decoded), imaging::to_rgba8(source)))
        << result->output_path;
  }
  // Twenty-four distinct paths mean no two conversions were given the same name.
  EXPECT_EQ(paths.size(), CONVERSIONS);
  // Nothing else: no temporary or scaled copy is left behind.
  EXPECT_EQ(out.names().size(), CONVERSIONS);
}

INSTANTIATE_TEST_SUITE_P(Table, ConcurrentConversions,
                         ::testing::Values(ConcurrentCase{"png", {"png"}},
                                           ConcurrentCase{"png_and_bmp", {"png", "bmp"}},
                                           ConcurrentCase{"svg", {"svg"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A photo stored on its side with an orientation tag: every output is of the upright picture,
// and none carries a tag of its own (a viewer would turn it a second time).
class OrientedSource : public ::testing::TestWithParam<const char*> {};

// The stored picture is 6 wide and 4 high, with tag value 6 in an eXIf chunk. The output must be 4
// wide and 6 high and match upright_reference for the same value.
TEST_P(OrientedSource, IsConvertedUprightWithoutATag) {
  const std::string format = GetParam();
  TestFolder sources;
  TestFolder out;
  const Image stored = testing::pattern_image(6, 4, ChannelLayout::rgb, SampleType::u8);
  const auto tagged = imaging::testing::with_png_chunk(imaging::testing::png_bytes(stored),
                                                       {"eXIf", imaging::testing::exif_block(6)});
  sources.write("portrait.png", std::string(tagged.begin(), tagged.end()));

  auto result =
      convert_file(sources.file("portrait.png"), out.path(), testing::options_for(format));
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::string written =
      out.read(std::filesystem::path(result->output_path).filename().string());
  // The written file's raw bytes are searched for each spelling of the tag name, so any copied
  // metadata block fails.
  for (const char* tag : {"Exif", "eXIf", "EXIF"})
    EXPECT_EQ(written.find(tag), std::string::npos) << tag;
  if (format == "svg") {
    // For svg the upright size is checked through the document's width and height attributes.
    EXPECT_NE(written.find("width=\"4\" height=\"6\""), std::string::npos) << written;
    return;
  }
  auto decoded = imaging::open_image(result->output_path);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  const Image upright = imaging::testing::upright_reference(stored, 6);
  ASSERT_EQ(decoded->width(), 4u);
  ASSERT_EQ(decoded->height(), 6u);
  // JPEG is lossy, so for it only the turned size is checked, not the pixels.
  if (format != "jpeg") {
    EXPECT_TRUE(testing::same_pixels(imaging::to_rgb8(*decoded), upright));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, OrientedSource,
                         ::testing::Values("png", "jpeg", "webp", "bmp", "svg"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace pictaro::convert
