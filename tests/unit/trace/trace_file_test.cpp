/*
 * Tests trace_file_to_svg end to end: each case writes a small PNG, traces it to an SVG file, and
 * checks either the file's text or the returned error. The TraceFile fixture makes a temporary
 * directory in SetUp and removes it in TearDown. Its name is built from the process id and the
 * test name, so tests don't share files. write_square_png fills a 4 x 4 image sample by sample and
 * hands it to encode, which writes the PNG bytes from a memory sink to disk. The cases cover
 * replacing an existing file, thresholding on red across layouts and sample depths, unreadable
 * inputs, failures on the output side, and conversion of a Display P3 picture to sRGB.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "svg_text.h"
#include "test_profiles.h"
#include "trace/trace_file.h"

namespace pictaro::trace {
namespace {

namespace fs = std::filesystem;
using pictaro::imaging::ChannelLayout;
using pictaro::imaging::Image;
using pictaro::imaging::SampleType;

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, and the test name keeps the tests of one
    // process apart.
    dir_ = fs::temp_directory_path() /
           ("trace_file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything an earlier run with the same id and name left behind, so each test starts
    // from an empty directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A 2 x 2 square at (1, 1) of a 4 x 4 field; square and field pixels given sample by sample.
  template <class T>
  std::string write_square_png(ChannelLayout layout, SampleType type, std::vector<T> square,
                               std::vector<T> field, const std::string& name = "square.png") {
    Image image(4, 4, layout, type);
    auto samples = image.template samples<T>();
    // The channel count is taken from the square's length. Square and field must therefore each
    // hold one sample per channel of the layout, of the type T that matches the sample type.
    const std::size_t channels = square.size();
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
        for (std::size_t c = 0; c < channels; ++c) {
          // Samples are interleaved, so pixel (x, y) starts at (y * 4 + x) * channels. For
          // example, pixel (1, 1) of an RGB image starts at 15.
          samples[(y * 4 + x) * channels + c] = inside ? square[c] : field[c];
        }
      }
    }
    return encode(image, name);
  }

  // The default picture is a black 2 x 2 square on a white field, in 8-bit grey, saved as
  // square.png.
  std::string write_square_png() {
    return write_square_png<std::uint8_t>(ChannelLayout::grey, SampleType::u8, {0}, {255});
  }

  std::string encode(const Image& image, const std::string& name) {
    pictaro::imaging::MemorySink sink;
    // This uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns
    // a value. A failed encode still writes whatever the sink holds.
    EXPECT_TRUE(pictaro::imaging::encode_png(image, sink).has_value());
    const fs::path path = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.data.data()),
               static_cast<std::streamsize>(sink.data.size()));
    return path.string();
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Sets monochrome with a speckle size of 2 and leaves every other setting at its default. The 2
  // x 2 square still traces to one shape at translate(1,1).
  static TraceSettings binary() {
    TraceSettings s;
    s.monochrome = true;
    s.speckle_size = 2;
    return s;
  }

  fs::path dir_;
};

TEST_F(TraceFile, WritesTheDocumentTextAndNothingElse) {
  const std::string input = write_square_png();
  const fs::path output = dir_ / "out.svg";
  {
    // The old text is longer than the new document, so any leftover tail would break the
    // comparison below. The output must replace the file, not overwrite it in place.
    std::ofstream old(output);
    old << "an older file that is longer than nothing at all, to be replaced completely";
  }
  const pictaro::Status status = trace_file_to_svg(input, output.string(), binary());
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(read(output), testing::svg_head(4, 4) +
                              testing::exact_path(testing::SQUARE_OF_2, "#000000", 1, 1) +
                              "</svg>\n");
}

TEST_F(TraceFile, EveryLayoutIsThresholdedOnRed) {
  // In every input the square's red sample is below 128 and the field's is at or above it. Green,
  // blue and alpha differ from layout to layout, or are reversed, yet every input must trace to
  // the same text.
  std::vector<std::string> inputs{
      write_square_png(),
      // Green and blue play no part; neither does alpha.
      write_square_png<std::uint8_t>(ChannelLayout::rgb, SampleType::u8, {127, 255, 255},
                                     {128, 0, 0}, "rgb.png"),
      write_square_png<std::uint8_t>(ChannelLayout::rgba, SampleType::u8, {0, 200, 200, 0},
                                     {200, 0, 0, 0}, "rgba.png"),
      write_square_png<std::uint8_t>(ChannelLayout::grey_alpha, SampleType::u8, {10, 0}, {250, 255},
                                     "ga.png"),
      write_square_png<std::uint16_t>(ChannelLayout::grey, SampleType::u16, {0}, {65535},
                                      "grey16.png"),
      write_square_png<std::uint16_t>(ChannelLayout::rgb, SampleType::u16, {0, 65535, 65535},
                                      {65535, 0, 0}, "rgb16.png"),
  };
  std::string first;
  for (const std::string& input : inputs) {
    const fs::path output = dir_ / "out.svg";
    const pictaro::Status status = trace_file_to_svg(input, output.string(), binary());
    ASSERT_TRUE(status.has_value()) << input << ": " << status.error();
    const std::string text = read(output);
    EXPECT_NE(text.find("transform=\"translate(1,1)\""), std::string::npos) << input;
    // The first traced text becomes the reference that every later input is compared with.
    if (first.empty()) first = text;
    EXPECT_EQ(text, first) << input;
  }
}

TEST_F(TraceFile, UnreadableInputsLeaveNoOutput) {
  const fs::path output = dir_ / "out.svg";
  const fs::path not_png = dir_ / "text.png";
  // The file has a .png name but text inside, so the decoder runs and fails.
  std::ofstream(not_png) << "not a picture";
  const fs::path unknown = dir_ / "picture.xyz";
  // A real PNG under an extension that isn't recognised is reported as not found, just like a
  // missing path or a directory.
  fs::copy_file(write_square_png(), unknown);
  // Only a missing picture is "not found"; a damaged one says what the decoder saw.
  const struct {
    fs::path input;
    std::string message_start;
  } cases[] = {
      {dir_ / "missing.png", "No image file found at specified input path"},
      {unknown, "No image file found at specified input path"},
      {dir_, "No image file found at specified input path"},
      {not_png, "Image decoder error: "},
  };
  for (const auto& c : cases) {
    const pictaro::Status status = trace_file_to_svg(c.input.string(), output.string(), binary());
    ASSERT_FALSE(status.has_value()) << c.input;
    EXPECT_TRUE(status.error().starts_with(c.message_start)) << c.input << ": " << status.error();
    // Each message must be longer than the decoder prefix, so a bare prefix with no detail fails
    // the test.
    EXPECT_GT(status.error().size(), std::string("Image decoder error: ").size()) << c.input;
    // A failed read must not leave even an empty output file. Since none is created, the same
    // output path can serve every case.
    EXPECT_FALSE(fs::exists(output)) << c.input;
  }
}

TEST_F(TraceFile, OutputThatCannotBeCreated) {
  const std::string input = write_square_png();
  // The parent directories don't exist, and the expected error shows they are not created.
  const pictaro::Status status =
      trace_file_to_svg(input, (dir_ / "no" / "such" / "dir.svg").string(), binary());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Cannot create output file.");
}

TEST_F(TraceFile, WriteFailureIsReported) {
  // /dev/full opens normally but fails every write, so this error comes from writing rather than
  // from creating the file.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const pictaro::Status status = trace_file_to_svg(write_square_png(), "/dev/full", binary());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "failed to write file.");
}

// Fills are sRGB colours: a picture in Display P3 is converted before its colours are clustered,
// so each shape is filled with its colour as sRGB gives it, not with the P3 numbers.
TEST_F(TraceFile, WideGamutPictureIsTracedInSrgb) {
  // An 8 x 8 picture with a 4 x 4 square at (2, 2), traced with default settings. Exactly two
  // fills are expected, one for each region.
  const std::array<std::uint8_t, 3> field = {200, 100, 50};
  const std::array<std::uint8_t, 3> square = {60, 120, 200};
  Image image(8, 8, ChannelLayout::rgb, SampleType::u8);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      for (std::size_t c = 0; c < 3; ++c)
        image.row<std::uint8_t>(y)[3 * x + c] = inside ? square[c] : field[c];
    }
  }
  // The P3 profile is set on the image before encoding, and the expected fills are the P3 numbers
  // converted to sRGB.
  image.set_icc_profile(pictaro::imaging::testing::display_p3_profile());
  const std::string input = encode(image, "p3.png");
  const fs::path output = dir_ / "out.svg";
  const pictaro::Status status = trace_file_to_svg(input, output.string(), TraceSettings{});
  ASSERT_TRUE(status.has_value()) << status.error();

  const auto fills = pictaro::imaging::testing::svg_fills(read(output));
  ASSERT_EQ(fills.size(), 2u) << read(output);
  // Each P3 colour must be matched by some fill that near_colour accepts within 1.5 of its sRGB
  // conversion.
  for (const auto& expected : {field, square}) {
    const auto srgb = pictaro::imaging::testing::display_p3_in_srgb(expected);
    const bool found = std::any_of(fills.begin(), fills.end(), [&](const auto& fill) {
      return pictaro::imaging::testing::near_colour(fill, srgb, 1.5);
    });
    EXPECT_TRUE(found) << "no fill near " << srgb[0] << ", " << srgb[1] << ", " << srgb[2];
  }
}

}  // namespace
}  // namespace pictaro::trace
