// Hostile and damaged files through the two commands, exactly as the page sends them: every
// one is refused with its message (or decoded within what its header promises), nothing is
// left in the output folder, and memory stays small. A hang fails the test by its timeout.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "hostile_pictures.h"
#include "imaging/codecs.h"
#include "imaging/image.h"
#include "sandbox.h"

namespace pictaro::hardening {
namespace {

using commands::ReplyKind;
using nlohmann::json;

constexpr const char* NOT_A_FILE = "Input file doesn't exist or isn't a regular file.";
constexpr const char* TOO_MANY_PIXELS = "Image dimensions exceed the safe 60-megapixel limit.";
// The decoder's own description follows these.
constexpr const char* INVALID = "Invalid picture: ";
constexpr const char* DECODER = "Image decoder error: ";
// Refused files are turned away before any picture memory is taken: far below this.
constexpr std::uint64_t REFUSAL_PEAK_MIB = 200;

imaging::Image pattern(std::uint32_t width, std::uint32_t height) {
  imaging::Image image(width, height, imaging::ChannelLayout::rgb, imaging::SampleType::u8);
  auto samples = image.samples<std::uint8_t>();
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = std::uint8_t(i * 37 + (i / 96) * 11);
  return image;
}

Bytes encoded(const std::string& format) {
  const imaging::Image image = pattern(32, 24);
  imaging::MemorySink sink;
  imaging::ImageStatus done;
  if (format == "png") done = imaging::encode_png(image, sink);
  if (format == "jpg") done = imaging::encode_jpeg(image, sink, 90);
  if (format == "webp") done = imaging::encode_webp_lossless(image, sink);
  if (format == "bmp") done = imaging::encode_bmp(image, sink);
  if (format == "gif") return gif_file(32, 24, 0, 0, 32, 24, 32 * 24);
  if (format == "tiff") return tiff_file(32, 24, 1, Bytes(32 * 24, 128));
  EXPECT_TRUE(done.has_value()) << format;
  return sink.data;
}

struct HostileCase {
  std::string name;
  std::string file_name;
  // Puts the hostile thing at the given path.
  std::function<void(const Sandbox&, const std::string&)> make;
  std::string message;
  bool whole_message = true;  // false: the message starts with it and goes on
};

std::function<void(const Sandbox&, const std::string&)> bytes(std::function<Bytes()> build) {
  return [build](const Sandbox& sandbox, const std::string& path) {
    sandbox.write(std::filesystem::path(path).filename().string(), build());
  };
}

std::vector<HostileCase> hostile_cases() {
  std::vector<HostileCase> cases;
  // Truncated files of every format: empty, a few bytes of header, three quarters.
  // TIFF keeps its directory at the end, so a cut TIFF has no readable header at all.
  for (const std::string format : {"png", "jpg", "webp", "bmp", "gif", "tiff"}) {
    const std::string file = "cut." + format;
    cases.push_back({format + "_empty", file, bytes([] { return Bytes{}; }), INVALID, false});
    cases.push_back({format + "_first_8_bytes", file,
                     bytes([format] { return cut(encoded(format), 8); }), INVALID, false});
    cases.push_back({format + "_three_quarters", file, bytes([format] {
                       const Bytes whole = encoded(format);
                       return cut(whole, whole.size() * 3 / 4);
                     }),
                     format == "tiff" ? INVALID : DECODER, false});
  }
  // Headers claiming far more pixels than allowed (JPEG and GIF cannot say more than 65535).
  cases.push_back({"png_100000_square", "huge.png",
                   bytes([] { return png_file(100000, 100000, 8, 2, zlib_zeros(16)); }),
                   TOO_MANY_PIXELS});
  cases.push_back({"jpeg_65535_square", "huge.jpg",
                   bytes([] { return jpeg_frame_header(65535, 65535); }), TOO_MANY_PIXELS});
  cases.push_back({"webp_100000_square", "huge.webp",
                   bytes([] { return webp_canvas_header(100000, 100000); }), TOO_MANY_PIXELS});
  cases.push_back({"bmp_100000_square", "huge.bmp",
                   bytes([] { return bmp_file(100000, 100000, Bytes(64)); }), TOO_MANY_PIXELS});
  cases.push_back({"gif_65535_square_screen", "huge.gif",
                   bytes([] { return gif_file(65535, 65535, 0, 0, 4, 4, 16); }), TOO_MANY_PIXELS});
  cases.push_back({"tiff_100000_square", "huge.tif",
                   bytes([] { return tiff_file(100000, 100000, 1, Bytes(64)); }), TOO_MANY_PIXELS});
  cases.push_back({"png_one_row_of_60000001", "row.png",
                   bytes([] { return png_file(60000001, 1, 8, 0, zlib_zeros(16)); }),
                   TOO_MANY_PIXELS});
  // BMP heights: the most negative one (top-down, and its magnitude does not fit 31 bits) and
  // the largest positive one; a negative width means nothing.
  cases.push_back({"bmp_height_int32_min", "tall.bmp",
                   bytes([] { return bmp_file(1, INT32_MIN, Bytes(64)); }), TOO_MANY_PIXELS});
  cases.push_back({"bmp_height_int32_max", "tall.bmp",
                   bytes([] { return bmp_file(1, INT32_MAX, Bytes(64)); }), TOO_MANY_PIXELS});
  cases.push_back({"bmp_negative_width", "wide.bmp",
                   bytes([] { return bmp_file(-4, 4, Bytes(64)); }),
                   "Invalid picture: BMP header gives a negative width"});
  // A frame far larger than its screen: refused before any of its data is decoded, instead of
  // decoding billions of pixels only to clip them away.
  cases.push_back({"gif_frame_65535_square_on_4x4_screen", "frame.gif",
                   bytes([] { return gif_file(4, 4, 0, 0, 65535, 65535, 64); }),
                   "Image decoder error: image of 65535 x 65535 pixels needs 17179344900 bytes, "
                   "over the 512 MiB "
                   "decoding limit"});
  // Nothing to show.
  cases.push_back({"png_0x0", "empty.png",
                   bytes([] { return png_file(0, 0, 8, 2, zlib_zeros(1)); }), TOO_MANY_PIXELS});
  cases.push_back(
      {"jpeg_0x0", "empty.jpg", bytes([] { return jpeg_frame_header(0, 0); }), TOO_MANY_PIXELS});
  cases.push_back(
      {"bmp_0x0", "empty.bmp", bytes([] { return bmp_file(0, 0, {}); }), TOO_MANY_PIXELS});
  cases.push_back({"gif_0x0_screen", "empty.gif",
                   bytes([] { return gif_file(0, 0, 0, 0, 0, 0, 0); }), TOO_MANY_PIXELS});
  // Damaged headers are unreadable headers (after PngSuite's xhdn0g08 and xc9n2c08), and a
  // valid file the decoder cannot read says why.
  cases.push_back({"png_header_checksum", "damaged.png", bytes([] {
                     Bytes file = png_file(32, 32, 8, 0, zlib_zeros(32 * 33));
                     file[29] ^= 0x5a;
                     return file;
                   }),
                   "Invalid picture: PNG header is damaged (its checksum does not match)"});
  cases.push_back({"png_colour_type_9", "damaged.png",
                   bytes([] { return png_file(32, 32, 8, 9, zlib_zeros(32 * 33)); }),
                   "Invalid picture: PNG header gives an invalid colour type 9"});
  cases.push_back(
      {"jpeg_12_bit", "deep.jpg", bytes([] {
         Bytes file = encoded("jpg");
         for (std::size_t i = 2; i + 4 < file.size(); ++i) {
           if (file[i] == 0xff && file[i + 1] == 0xc0) {
             file[i + 1] = 0xc1;  // extended sequential, 12-bit samples
             file[i + 4] = 12;
             break;
           }
         }
         return file;
       }),
       "Image decoder error: JPEG files with 12-bit precision are not supported, only 8-bit ones"});
  // Picture data that ends before the last row, in every format: refused, never shown with
  // the missing rows made up. The header of the first promises 60 megapixels; its compressed
  // data is a complete stream of nothing.
  cases.push_back(
      {"png_60_megapixels_of_nothing", "nothing.png",
       bytes([] { return png_file(7500, 8000, 8, 0, zlib_zeros(0)); }),
       "Image decoder error: invalid PNG file: the pixel data ends before the last row"});
  cases.push_back(
      {"png_rows_missing", "short.png",
       bytes([] { return png_file(16, 16, 8, 0, zlib_zeros(15 * 17)); }),
       "Image decoder error: invalid PNG file: the pixel data ends before the last row"});
  cases.push_back({"tiff_short_deflate_strip", "short.tif",
                   bytes([] { return tiff_file(16, 16, 8, zlib_zeros(15 * 16)); }), DECODER,
                   false});
  cases.push_back({"gif_frame_coded_in_part", "short.gif",
                   bytes([] { return gif_file(16, 16, 0, 0, 16, 16, 15 * 16); }), DECODER, false});
  cases.push_back({"bmp_short_pixels", "short.bmp",
                   bytes([] { return bmp_file(16, 16, Bytes(15 * 48)); }), DECODER, false});
  // Things that are not files.
  cases.push_back(
      {"folder_named_like_a_picture", "images.png",
       [](const Sandbox&, const std::string& path) { std::filesystem::create_directory(path); },
       NOT_A_FILE});
  cases.push_back(
      {"fifo_named_like_a_picture", "pipe.png",
       [](const Sandbox&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       NOT_A_FILE});
  cases.push_back({"link_to_a_device", "zero.png",
                   [](const Sandbox&, const std::string& path) {
                     std::filesystem::create_symlink("/dev/zero", path);
                   },
                   NOT_A_FILE});
  cases.push_back({"dangling_link", "gone.png",
                   [](const Sandbox& sandbox, const std::string& path) {
                     std::filesystem::create_symlink(sandbox.file("nothing-here.png"), path);
                   },
                   NOT_A_FILE});
  // Found by fuzzing: a text chunk claiming 1.7 GB made libpng allocate and clear that much.
  cases.push_back({"png_text_chunk_claims_1700mb", "png_text_chunk_claims_1700mb.png",
                   [](const Sandbox&, const std::string& path) {
                     std::filesystem::copy_file(
                         HOSTILE_FIXTURES "/png_text_chunk_claims_1700mb.png", path);
                   },
                   "Image decoder error: invalid PNG file: file is truncated"});
  return cases;
}

bool matches(const std::string& message, const HostileCase& c) {
  if (c.whole_message) return message == c.message;
  return message.starts_with(c.message) && message.size() > c.message.size();
}

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, IsRefusedWithItsMessageAndLeavesNothing) {
  const HostileCase& c = GetParam();
  Sandbox sandbox;
  const std::string input = sandbox.file(c.file_name);
  c.make(sandbox, input);
  const std::string out = sandbox.folder("out");
  const auto before = sandbox.tree();
  commands::CommandDispatcher dispatcher(2);

  reset_peak_memory();
  const commands::Reply inspected =
      commands::call_command(dispatcher, "inspect_image", json{{"path", input}});
  EXPECT_EQ(inspected.kind, ReplyKind::failure);
  EXPECT_TRUE(matches(inspected.body, c)) << inspected.body;
  for (const char* format : {"png", "svg"}) {
    const commands::Reply converted =
        commands::call_command(dispatcher, "convert_image", convert_args(input, out, format));
    EXPECT_EQ(converted.kind, ReplyKind::failure) << format;
    EXPECT_EQ(converted.body, inspected.body) << format;
  }
  EXPECT_LT(peak_resident_mib(), REFUSAL_PEAK_MIB);
  EXPECT_EQ(sandbox.tree(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return info.param.name; });

// Files whose extra content is never looked at: compressed data that would inflate far past
// what the header asks for, and a frame larger than its screen. The picture the header
// describes is decoded, the excess is not inflated, and memory stays small.
struct BoundedCase {
  std::string name;
  std::string file_name;
  std::function<Bytes()> build;
  std::uint32_t width;
  std::uint32_t height;
};

class BoundedFile : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedFile, DecodesOnlyWhatItsHeaderDescribes) {
  const BoundedCase& c = GetParam();
  Sandbox sandbox;
  const std::string input = sandbox.write(c.file_name, c.build());
  const std::string out = sandbox.folder("out");
  commands::CommandDispatcher dispatcher(2);

  reset_peak_memory();
  const commands::Reply inspected =
      commands::call_command(dispatcher, "inspect_image", json{{"path", input}});
  ASSERT_EQ(inspected.kind, ReplyKind::success) << inspected.body;
  const json info = json::parse(inspected.body);
  EXPECT_EQ(info["width"], c.width);
  EXPECT_EQ(info["height"], c.height);
  const commands::Reply converted =
      commands::call_command(dispatcher, "convert_image", convert_args(input, out, "png"));
  ASSERT_EQ(converted.kind, ReplyKind::success) << converted.body;
  EXPECT_LT(peak_resident_mib(), REFUSAL_PEAK_MIB);
  EXPECT_EQ(sandbox.tree(), (std::set<std::string>{c.file_name, "out", "out/bounded-pictaro.png"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoundedFile,
    ::testing::Values(
        BoundedCase{"png_idat_inflating_to_256mib", "bounded.png",
                    [] { return png_file(16, 16, 8, 0, zlib_zeros(std::uint64_t{256} << 20)); }, 16,
                    16},
        BoundedCase{"tiff_strip_inflating_to_256mib", "bounded.tif",
                    [] { return tiff_file(16, 16, 8, zlib_zeros(std::uint64_t{256} << 20)); }, 16,
                    16},
        BoundedCase{"gif_frame_larger_than_its_screen", "bounded.gif",
                    [] { return gif_file(4, 3, 1, 1, 64, 64, 64 * 64); }, 4, 3}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pictaro::hardening
