/*
 * Tests the GIF decoder against files built in memory with giflib's encoder. make_gif writes a
 * logical screen with a global colour table and any number of frames; each frame can have a
 * transparent index, a local colour table and interlacing. write_to_bytes collects the encoder
 * output into the vector passed as user data. The read cases expect only the first frame, composed
 * onto an RGBA screen the size of the logical screen. The broken cases check which error kind
 * damaged or oversized files produce.
 */
#include <gif_lib.h>

#include <gtest/gtest.h>

#include <cstring>

#include "broken_files.h"
#include "imaging/codecs.h"

namespace pictaro::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BrokenFileTest;

// The defaults describe a 1 x 1 opaque frame at the screen origin; a transparent value of -1 means
// no graphics control block is written.
struct GifFrame {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  int transparent = -1;
  Bytes indices;  // rows in the order they are stored
  std::vector<GifColorType> local_colours;
};

// Output callback for EGifOpen: UserData holds the Bytes given there, and returning count tells
// giflib that every byte was taken.
int write_to_bytes(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

// A GIF written with giflib's own encoder.
Bytes make_gif(int screen_width, int screen_height, const std::vector<GifColorType>& colours,
               const std::vector<GifFrame>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_to_bytes, &error);
  // Selects the 89a version, which the graphics control extension used for transparency needs.
  EGifSetGifVersion(gif, true);
  // The colour tables used here have 4 and 2 entries; GifMakeMapObject accepts only powers of two.
  ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
  EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, map);
  GifFreeMapObject(map);
  for (const GifFrame& frame : frames) {
    if (frame.transparent >= 0) {
      // Disposal, the user-input flag and the delay stay at their defaults; only the transparent
      // index matters to the decoder here.
      GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparent};
      GifByteType block[4];
      EGifGCBToExtension(&control, block);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    ColorMapObject* local =
        frame.local_colours.empty()
            ? nullptr
            : GifMakeMapObject(int(frame.local_colours.size()), frame.local_colours.data());
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                     local);
    if (local) GifFreeMapObject(local);
    Bytes row;
    for (int y = 0; y < frame.height; ++y) {
      // indices holds width entries per row, so row y is the slice [y * width, (y + 1) * width);
      // it must hold width * height entries in all.
      row.assign(frame.indices.begin() + y * frame.width,
                 frame.indices.begin() + (y + 1) * frame.width);
      EGifPutLine(gif, row.data(), frame.width);
    }
  }
  EGifCloseFile(gif, &error);
  return out;
}

// Global table: index 0 is black, 1 red, 2 green and 3 blue.
const std::vector<GifColorType> COLOURS = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

struct GifCase {
  const char* name;
  Bytes file;
  std::uint32_t width, height;
  Bytes rgba;
};

class GifReadTest : public ::testing::TestWithParam<GifCase> {};

// The decoded picture must be RGBA at the screen size, not the frame size, and the same bytes must
// also probe as a GIF of that size.
TEST_P(GifReadTest, ComposesTheFirstFrameOnTheScreen) {
  const GifCase& c = GetParam();
  EXPECT_EQ(sniff_format(c.file), ImageFormat::gif);
  const auto decoded = decode_image_memory(c.file, ImageFormat::gif);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->layout(), ChannelLayout::rgba);
  EXPECT_EQ(decoded->width(), c.width);
  EXPECT_EQ(decoded->height(), c.height);
  const auto s = decoded->samples<std::uint8_t>();
  EXPECT_EQ(Bytes(s.begin(), s.end()), c.rgba);
  EXPECT_TRUE(testing::probes_as(c.file, ImageFormat::gif, c.width, c.height));
}

constexpr std::uint8_t O = 0;  // a transparent byte, for readability

// First case traced: screen pixel (1, 1) takes index 1, giving 255, 0, 0, 255, and (2, 1) takes
// index 3, giving blue with alpha 0. In the interlaced case the six stored indices land on rows 0,
// 4, 2, 1, 3, 5 in that order, so index 0 (black) ends on row 1 and the output reads red, black,
// blue, red, green, green. In the clipped case the frame's second column falls off the 2-wide
// screen, which leaves only green at x = 1.
INSTANTIATE_TEST_SUITE_P(
    Frames, GifReadTest,
    ::testing::Values(
        // A 2 x 2 frame at (1, 1) on a 3 x 3 screen; index 3 (blue) is transparent and keeps its
        // colour under alpha 0, while the screen the frame leaves uncovered is transparent black.
        GifCase{"frame_on_screen_with_transparency",
                make_gif(3, 3, COLOURS,
                         {{.left = 1,
                           .top = 1,
                           .width = 2,
                           .height = 2,
                           .transparent = 3,
                           .indices = {1, 3, 2, 1}}}),
                3,
                3,
                {O, O,   O, O, O,   O, O, O, O, O, O, O,   O, O,   O,   O, 255, 0,
                 0, 255, 0, 0, 255, O, O, O, O, O, 0, 255, 0, 255, 255, 0, 0,   255}},
        GifCase{"only_the_first_frame",
                make_gif(2, 1, COLOURS,
                         {{.width = 2, .indices = {1, 2}}, {.width = 2, .indices = {3, 3}}}),
                2,
                1,
                {255, 0, 0, 255, 0, 255, 0, 255}},
        GifCase{
            "local_colour_table_wins",
            make_gif(1, 1, COLOURS, {{.indices = {1}, .local_colours = {{9, 9, 9}, {7, 8, 9}}}}),
            1,
            1,
            {7, 8, 9, 255}},
        GifCase{"frame_clipped_to_screen",
                make_gif(2, 1, COLOURS, {{.left = 1, .width = 2, .indices = {2, 3}}}),
                2,
                1,
                {O, O, O, O, 0, 255, 0, 255}},
        // Rows stored in the four interlace passes: 0, 4 | (none) | 2 | 1, 3, 5.
        GifCase{"interlaced_rows",
                make_gif(
                    1, 6, COLOURS,
                    {{.width = 1, .height = 6, .interlaced = true, .indices = {1, 2, 3, 0, 1, 2}}}),
                1,
                6,
                {255, 0, 0, 255, 0, 0,   0, 255, 0, 0,   255, 255,
                 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0,   255}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 40 x 40 frame of varied indices, cut to half its length, so the header stays whole and the
// pixel data ends early.
Bytes cut_gif() {
  Bytes indices(40 * 40);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = std::uint8_t((i * 7 + i / 40) % 4);
  Bytes file = make_gif(40, 40, COLOURS, {{.width = 40, .height = 40, .indices = indices}});
  file.resize(file.size() / 2);
  return file;
}

// Empty input, another format's signature, truncated pixels and a screen with no frame must all be
// undecodable. Only the oversized screen must be too_large, even though its single frame is 1 x 1.
INSTANTIATE_TEST_SUITE_P(
    Gif, BrokenFileTest,
    ::testing::ValuesIn(testing::broken_files(
        ImageFormat::gif,
        {{"empty", {}, ImageErrorKind::undecodable},
         {"png_signature",
          {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0, 0},
          ImageErrorKind::undecodable},
         {"cut_in_pixels", cut_gif(), ImageErrorKind::undecodable},
         {"no_picture", make_gif(4, 4, COLOURS, {}), ImageErrorKind::undecodable},
         // A 65535 x 65535 screen needs 17 GB as RGBA.
         {"over_allocation_limit", make_gif(65535, 65535, COLOURS, {{.indices = {1}}}),
          ImageErrorKind::too_large}})),
    testing::broken_file_name);

}  // namespace
}  // namespace pictaro::imaging
