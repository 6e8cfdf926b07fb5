// Conversions that keep, strip or partly keep a photograph's metadata, read back with exiftool
// as a user's other tools would read the files.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "convert/convert_file.h"
#include "imaging/codecs.h"
#include "test_folder.h"
#include "test_profiles.h"

namespace pictaro::convert {
namespace {

// Single quotes make the shell take spaces in test paths literally.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// std::system returns 0 when the command ran and exited with status 0.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Every tag exiftool finds, by group and name ("IFD0:Make"), values as numbers where they are.
nlohmann::json read_tags(const std::string& path) {
  // -j prints JSON, -a keeps duplicate tags, -G1 prefixes each name with its specific group
  // ("IFD0:", "XMP-dc:"), and -n gives raw numbers instead of printed text. Error output is
  // discarded so it cannot mix into the JSON.
  const std::string command = "exiftool -j -a -G1 -n " + quoted(path) + " 2>/dev/null";
  // pclose is the deleter, so the pipe is closed and the child waited for when the function
  // returns. If popen fails, the pointer is null and the read loop is skipped.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string text;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  // Parsing without exceptions turns bad or empty output into a discarded value. That value is not
  // an array, so an empty object comes back. exiftool prints one object per file, and the first
  // one is the only file.
  const nlohmann::json tags = nlohmann::json::parse(text, nullptr, false);
  if (!tags.is_array() || tags.empty()) return nlohmann::json::object();
  return tags[0];
}

// The colon is part of the match, so "IFD1" does not match a group such as "IFD10".
bool has_group(const nlohmann::json& tags, const std::string& group) {
  for (const auto& [key, value] : tags.items()) {
    if (key.starts_with(group + ":")) return true;
  }
  return false;
}

// Matches anywhere in the key, so "GPS" finds both "GPS:GPSLatitude" and "XMP-exif:GPSLatitude".
bool mentions(const nlohmann::json& tags, const std::string& text) {
  for (const auto& [key, value] : tags.items()) {
    if (key.find(text) != std::string::npos) return true;
  }
  return false;
}

// A camera's picture: 40 x 30 stored, Display P3, lying on its side (orientation 6), with a
// capture date, camera, GPS position, thumbnail and XMP title and city. Made once for all the
// tests (exiftool takes a while to start); empty when exiftool is missing.
const std::string& tagged_photo() {
  // Static, so the folder and the tagged photo last for the whole test run and are made only on
  // the first call.
  static const TestFolder folder;
  static const std::string path = [] {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) return std::string();
    imaging::Image picture = testing::pattern_image(40, 30, ChannelLayout::rgb, SampleType::u8);
    picture.set_icc_profile(imaging::testing::display_p3_profile());
    imaging::MemorySink jpeg;
    imaging::MemorySink thumbnail;
    // The small second JPEG is written beside the photo and embedded as its Exif thumbnail.
    if (!imaging::encode_jpeg(picture, jpeg, 90) ||
        !imaging::encode_jpeg(testing::pattern_image(8, 6, ChannelLayout::rgb, SampleType::u8),
                              thumbnail, 80))
      return std::string();
    folder.write("photo.jpg", std::string(jpeg.data.begin(), jpeg.data.end()));
    folder.write("thumb.jpg", std::string(thumbnail.data.begin(), thumbnail.data.end()));
    // Edits the photo in place. Orientation#=6 sets the raw number, and '-ThumbnailImage<=' reads
    // the thumbnail from a file. The XMP GPSLatitude puts the location in XMP too, so removing
    // only the Exif GPS would not satisfy the location checks.
    const bool tagged =
        run("exiftool -q -overwrite_original -DateTimeOriginal='2023:05:06 07:08:09' "
            "-Make=Pictaro -Model='Test Cam' -Orientation#=6 -GPSLatitude=48.85 "
            "-GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E -XMP-dc:Title=Sunset "
            "-XMP-photoshop:City=Paris -XMP-exif:GPSLatitude='48,51.0N' '-ThumbnailImage<=" +
            folder.file("thumb.jpg") + "' " + quoted(folder.file("photo.jpg")));
    // Any failure leaves the path empty, which makes every test in the fixture skip.
    return tagged ? folder.file("photo.jpg") : std::string();
  }();
  return path;
}

class KeptMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also skips the test body.
    if (tagged_photo().empty()) GTEST_SKIP() << "exiftool is not installed";
    // Every test gets its own fresh output directory inside its own folder.
    ASSERT_TRUE(run("mkdir " + quoted(folder_.file("out"))));
  }

  Result<ConvertResult> convert(const std::string& format, const std::string& metadata) {
    ConvertOptions options = testing::options_for(format);
    options.metadata = metadata;
    return convert_file(tagged_photo(), folder_.file("out"), options, Preview::skip);
  }

  TestFolder folder_;
};

// name becomes the test's name, and outcome is the exact summary convert_file must report in
// result->metadata.
struct KeepCase {
  const char* name;
  const char* format;
  const char* metadata;
  const char* outcome;
};

class KeepsMetadata : public KeptMetadata, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepsMetadata, CarriesDateCameraAndProfileWithTheOrientationUpright) {
  const KeepCase& c = GetParam();
  const auto result = convert(c.format, c.metadata);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->metadata, std::optional<std::string>(c.outcome));

  const nlohmann::json tags = read_tags(result->output_path);
  EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal", ""), "2023:05:06 07:08:09");
  EXPECT_EQ(tags.value("IFD0:Make", ""), "Pictaro");
  EXPECT_EQ(tags.value("IFD0:Model", ""), "Test Cam");
  // Orientation 1, because the pixels were rotated rather than the tag copied.
  EXPECT_EQ(tags.value("IFD0:Orientation", 0), 1);
  EXPECT_EQ(tags.value("XMP-dc:Title", ""), "Sunset");
  // IFD1 is the thumbnail's directory. Kept, it would show a thumbnail of the unrotated picture.
  EXPECT_FALSE(has_group(tags, "IFD1")) << "the thumbnail's directory was kept";
  EXPECT_FALSE(tags.contains("IFD1:ThumbnailImage"));
  // The profile is the source's own Display P3, whatever the container.
  EXPECT_EQ(tags.value("ICC-header:ColorSpaceData", ""), "RGB ");
  EXPECT_TRUE(has_group(tags, "ICC_Profile")) << tags.dump();

  // Only "keep" retains location. "keep-no-location" must drop every GPS tag and the XMP city.
  const bool location_kept = std::string(c.metadata) == "keep";
  EXPECT_EQ(mentions(tags, "GPS"), location_kept) << tags.dump();
  EXPECT_EQ(tags.contains("XMP-photoshop:City"), location_kept);

  // The pixels were turned upright: 30 x 40, and nothing says to turn them again.
  auto decoded = imaging::open_image(result->output_path);
  ASSERT_TRUE(decoded) << decoded.error();
  // The 40 x 30 source turned by orientation 6 becomes 30 x 40.
  EXPECT_EQ(decoded->width(), 30u);
  EXPECT_EQ(decoded->height(), 40u);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, KeepsMetadata,
    ::testing::Values(KeepCase{"jpeg_keep", "jpeg", "keep", "kept Exif, XMP and colour profile"},
                      KeepCase{"png_keep", "png", "keep", "kept Exif, XMP and colour profile"},
                      KeepCase{"webp_keep", "webp", "keep", "kept Exif, XMP and colour profile"},
                      KeepCase{"jpeg_no_location", "jpeg", "keep-no-location",
                               "kept Exif, XMP and colour profile; location removed"},
                      KeepCase{"png_no_location", "png", "keep-no-location",
                               "kept Exif, XMP and colour profile; location removed"},
                      KeepCase{"webp_no_location", "webp", "keep-no-location",
                               "kept Exif, XMP and colour profile; location removed"}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

// Strip gives no summary at all, yet the ICC profile stays in each format, since the colours
// depend on it.
TEST_F(KeptMetadata, StripLeavesOnlyTheProfileTheColoursNeed) {
  for (const char* format : {"jpeg", "png", "webp"}) {
    const auto result = convert(format, "strip");
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->metadata.has_value()) << format;
    const nlohmann::json tags = read_tags(result->output_path);
    EXPECT_FALSE(mentions(tags, "GPS")) << format;
    EXPECT_FALSE(tags.contains("IFD0:Make")) << format;
    EXPECT_FALSE(tags.contains("ExifIFD:DateTimeOriginal")) << format;
    EXPECT_FALSE(tags.contains("XMP-dc:Title")) << format;
    EXPECT_TRUE(has_group(tags, "ICC_Profile")) << format;
  }
}

TEST_F(KeptMetadata, FormatsWithoutMetadataSaySo) {
  const auto bmp = convert("bmp", "keep");
  ASSERT_TRUE(bmp) << bmp.error();
  EXPECT_EQ(bmp->metadata, std::optional<std::string>(
                               "kept no metadata: BMP cannot hold Exif, XMP or a colour profile"));
  const auto svg = convert("svg", "keep-no-location");
  ASSERT_TRUE(svg) << svg.error();
  EXPECT_EQ(svg->metadata, std::optional<std::string>("kept no metadata: SVG results carry none"));
}

// A picture whose profile is plain sRGB decodes without one; keeping gives it back, and a
// source without any metadata says there was nothing to keep.
TEST_F(KeptMetadata, SourcesWithLittleOrNothing) {
  // Two sources: a JPEG with an embedded sRGB profile and nothing else, and a PNG with no profile
  // or tags.
  imaging::Image picture = testing::pattern_image(12, 10, ChannelLayout::rgb, SampleType::u8);
  picture.set_icc_profile(imaging::testing::srgb_profile());
  imaging::MemorySink tagged;
  ASSERT_TRUE(imaging::encode_jpeg(picture, tagged, 90));
  folder_.write("srgb.jpg", std::string(tagged.data.begin(), tagged.data.end()));
  picture.set_icc_profile({});
  testing::write_png(folder_.file("plain.png"), picture);

  ConvertOptions options = testing::options_for("png");
  options.metadata = "keep";
  const auto srgb =
      convert_file(folder_.file("srgb.jpg"), folder_.file("out"), options, Preview::skip);
  ASSERT_TRUE(srgb) << srgb.error();
  // The sRGB profile dropped on decoding is written back into the PNG.
  EXPECT_EQ(srgb->metadata, std::optional<std::string>("kept colour profile"));
  EXPECT_TRUE(has_group(read_tags(srgb->output_path), "ICC_Profile"));

  const auto plain =
      convert_file(folder_.file("plain.png"), folder_.file("out"), options, Preview::skip);
  ASSERT_TRUE(plain) << plain.error();
  // A source with nothing to keep reports that, and does not report the kept-metadata summary.
  EXPECT_EQ(plain->metadata, std::optional<std::string>("no metadata to keep"));
}

// HEIC and JPEG XL keep their Exif and XMP in their own containers, which exiv2 does not open;
// a kept copy still carries them.
TEST_F(KeptMetadata, CarriesTheBlocksOfHeicAndJpegXlSources) {
  ConvertOptions options = testing::options_for("jpeg");
  options.metadata = "keep";
  for (const char* name : {"heic_metadata.heic", "jxl_metadata.jxl"}) {
    const auto result = convert_file(std::string(PICTARO_FIXTURES_DIR) + "/newer_formats/" + name,
                                     folder_.file("out"), options, Preview::skip);
    ASSERT_TRUE(result) << name << ": " << result.error();
    EXPECT_EQ(result->metadata, std::optional<std::string>("kept Exif and XMP")) << name;
    const std::string tags = read_tags(result->output_path).dump();
    // Searches the whole JSON dump, so the check holds whichever group the kept value lands in.
    EXPECT_NE(tags.find("TestCam"), std::string::npos) << name << ": " << tags;
    EXPECT_NE(tags.find("2024:05:06 07:08:09"), std::string::npos) << name << ": " << tags;
    EXPECT_NE(tags.find("Harbour"), std::string::npos) << name << ": " << tags;
  }
}

}  // namespace
}  // namespace pictaro::convert
