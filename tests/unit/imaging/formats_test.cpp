/*
 * Checks how the imaging codecs pick a format. format_from_extension maps file extensions,
 * sniff_format recognises leading signature bytes, and the path-based open_image, decode_image and
 * read_image_size work on real files. The first two are parameterised tables that pair an input
 * with an expected optional format. FileTest writes encoded pictures into the test temp directory,
 * and its write helper records each path so that TearDown deletes it after the test. The file
 * tests show that open_image chooses the decoder from the extension alone, and that missing files
 * and unknown extensions fail with different errors.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "imaging/codecs.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

// One row of the extension table; an empty format means the extension must not be recognised.
struct ExtensionCase {
  const char* extension;
  std::optional<ImageFormat> format;
};

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTest, ChoosesTheDecoder) {
  EXPECT_EQ(format_from_extension(GetParam().extension), GetParam().format);
}

// Matching ignores case and accepts a leading dot, but only the listed spellings count: jfif, jpe,
// an empty string and a compound name like png.zip all give no format.
INSTANTIATE_TEST_SUITE_P(
    Names, ExtensionTest,
    ::testing::Values(
        ExtensionCase{"png", ImageFormat::png}, ExtensionCase{"PNG", ImageFormat::png},
        ExtensionCase{"jpg", ImageFormat::jpeg}, ExtensionCase{"JpEg", ImageFormat::jpeg},
        ExtensionCase{"webp", ImageFormat::webp}, ExtensionCase{"bmp", ImageFormat::bmp},
        ExtensionCase{"gif", ImageFormat::gif}, ExtensionCase{"tif", ImageFormat::tiff},
        ExtensionCase{"Tiff", ImageFormat::tiff}, ExtensionCase{".png", ImageFormat::png},
        ExtensionCase{"jfif", std::nullopt}, ExtensionCase{"jpe", std::nullopt},
        ExtensionCase{"", std::nullopt}, ExtensionCase{"png.zip", std::nullopt},
        ExtensionCase{"p\xc3\xb1g", std::nullopt}));

struct SniffCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::optional<ImageFormat> format;
};

// Builds the bytes from an explicit length rather than strlen, because several signatures contain
// NUL bytes that would cut the string short.
std::vector<std::uint8_t> text(const char* s, std::size_t n) { return {s, s + n}; }

class SniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTest, RecognisesSignatures) {
  EXPECT_EQ(sniff_format(GetParam().bytes), GetParam().format);
}

// Each signature sits beside a near miss: a PNG signature cut after 6 bytes, a RIFF file that is
// not WEBP, and a GIF version other than 87a or 89a. The lambda turns each case's name into its
// test name.
INSTANTIATE_TEST_SUITE_P(
    Signatures, SniffTest,
    ::testing::Values(SniffCase{"png", text("\x89PNG\r\n\x1a\n\0\0", 10), ImageFormat::png},
                      SniffCase{"png_cut", text("\x89PNG\r\n", 6), std::nullopt},
                      SniffCase{"jpeg", text("\xff\xd8\xff\xe0", 4), ImageFormat::jpeg},
                      SniffCase{"webp", text("RIFF\x10\0\0\0WEBPVP8L", 16), ImageFormat::webp},
                      SniffCase{"riff_wave", text("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
                      SniffCase{"gif87", text("GIF87a", 6), ImageFormat::gif},
                      SniffCase{"gif89", text("GIF89a\1\0", 8), ImageFormat::gif},
                      SniffCase{"gif_other", text("GIF88a", 6), std::nullopt},
                      SniffCase{"tiff_le", text("II*\0", 4), ImageFormat::tiff},
                      SniffCase{"tiff_be", text("MM\0*", 4), ImageFormat::tiff},
                      SniffCase{"bigtiff", text("II+\0", 4), ImageFormat::tiff},
                      SniffCase{"bmp", text("BM\x3a\0\0\0", 6), ImageFormat::bmp},
                      SniffCase{"empty", {}, std::nullopt},
                      SniffCase{"text", text("hello world", 11), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Files on disk: the path-based entry points, with every encoder we have.
class FileTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // Named per process: ctest runs many copies of this program at once.
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("pictaro_imaging_" + std::to_string(::getpid()) + "_" + name);
    // Every written path goes into written_, so TearDown deletes it when the test ends, whether
    // the test passed or not.
    written_.push_back(path);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned to a reader.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  void TearDown() override {
    for (const auto& path : written_) std::filesystem::remove(path);
  }
  // Every encoder below must give back these 21 x 13 dimensions.
  Image picture = testing::pattern_image(21, 13, ChannelLayout::rgb, SampleType::u8);
  std::vector<std::filesystem::path> written_;
};

TEST_F(FileTest, OpensByExtensionAndReadsHeaders) {
  struct Encoded {
    const char* name;
    ImageFormat format;
    ImageStatus (*encode)(const Image&, ByteSink&);
  };
  // Captureless lambdas convert to the plain function pointer in Encoded, and the JPEG one fixes
  // the quality at 90; encode_bmp already has the matching signature. The upper-case .PNG name
  // also makes open_image match the extension case-insensitively.
  const Encoded encoders[] = {
      {"p.PNG", ImageFormat::png, [](const Image& i, ByteSink& s) { return encode_png(i, s); }},
      {"p.jpg", ImageFormat::jpeg,
       [](const Image& i, ByteSink& s) { return encode_jpeg(i, s, 90); }},
      {"p.webp", ImageFormat::webp,
       [](const Image& i, ByteSink& s) { return encode_webp_lossless(i, s); }},
      {"p.bmp", ImageFormat::bmp, encode_bmp},
  };
  for (const Encoded& e : encoders) {
    MemorySink sink;
    ASSERT_TRUE(e.encode(picture, sink)) << e.name;
    const auto path = write(e.name, sink.data);
    const auto size = read_image_size(path, e.format);
    ASSERT_TRUE(size) << e.name << ": " << size.error();
    EXPECT_EQ(size->width, 21u) << e.name;
    EXPECT_EQ(size->height, 13u) << e.name;
    const auto opened = open_image(path);
    ASSERT_TRUE(opened) << e.name << ": " << opened.error();
    EXPECT_EQ(opened->width(), 21u) << e.name;
    // JPEG is lossy, so only the lossless formats must return exactly the original pixels.
    if (e.format != ImageFormat::jpeg) {
      EXPECT_TRUE(testing::same_pixels(*opened, picture)) << e.name;
    }
  }
}

TEST_F(FileTest, DecoderFollowsTheExtensionNotTheContent) {
  MemorySink sink;
  ASSERT_TRUE(encode_jpeg(picture, sink, 90));
  // JPEG bytes under a .png name: open_image picks the PNG decoder from the extension and fails,
  // while an explicit JPEG decode of the same file succeeds.
  const auto path = write("really-a-jpeg.png", sink.data);
  EXPECT_FALSE(open_image(path));
  const auto as_png = decode_image(path, ImageFormat::png);
  ASSERT_FALSE(as_png);
  EXPECT_EQ(as_png.error().kind, ImageErrorKind::undecodable) << as_png.error();
  EXPECT_TRUE(decode_image(path, ImageFormat::jpeg));
}

TEST_F(FileTest, ReportsMissingFilesAndUnknownExtensions) {
  const auto missing = std::filesystem::path(::testing::TempDir()) / "no-such-file.png";
  EXPECT_FALSE(open_image(missing));
  // Both the decode path and the size path must report a missing file as not_a_file rather than as
  // undecodable.
  for (const auto& failure : {decode_image(missing, ImageFormat::png).error(),
                              read_image_size(missing, ImageFormat::png).error()}) {
    EXPECT_EQ(failure.kind, ImageErrorKind::not_a_file) << failure;
  }
  // Valid PNG content under an unknown extension still fails, and the message must name the
  // extension as the cause.
  const auto unknown = open_image(write("picture.xyz", testing::png_bytes(picture)));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("extension"), std::string::npos) << unknown.error();
}

}  // namespace
}  // namespace pictaro::imaging
