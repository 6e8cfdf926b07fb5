// GIF through giflib: the first frame, placed on the logical screen; whatever the frame leaves
// uncovered stays transparent black, and its transparent entry is transparent in its colour.
// giflib reports errors as codes and never prints or aborts.

#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "imaging/formats.h"

namespace pictaro::imaging::detail {
namespace {

struct GifInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

int read_gif_input(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  if (count <= 0) return 0;
  const std::size_t available =
      std::min<std::size_t>(std::size_t(count), input->size - input->position);
  if (available > 0) std::memcpy(out, input->data + input->position, available);
  input->position += available;
  return int(available);
}

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return std::string("invalid GIF file: ") + (text ? text : "unknown error");
}

struct GifGuard {
  GifFileType* gif = nullptr;
  ~GifGuard() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

// The transparent colour index of a graphic control extension, or -1.
int transparent_index(const GifByteType* block) {
  if (!block || block[0] < 4) return -1;
  return (block[1] & 0x01) ? block[4] : -1;
}

}  // namespace

Result<ImageSize> gif_size(ByteSource& source) {
  std::uint8_t head[10];
  if (source.read_at(0, head) != sizeof head) return fail("GIF file is too short for its header");
  if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)
    return fail("not a GIF file");
  return ImageSize{load_le16(head + 6), load_le16(head + 8)};
}

Result<Image> decode_gif(std::span<const std::uint8_t> bytes) {
  GifInput input{bytes.data(), bytes.size(), 0};
  int error = 0;
  GifGuard guard;
  guard.gif = DGifOpen(&input, read_gif_input, &error);
  if (!guard.gif) return fail(gif_error(error));
  GifFileType* gif = guard.gif;

  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return fail("invalid GIF file: it holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail(gif_error(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_index(block);
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(gif_error(gif->Error));
      }
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(gif_error(gif->Error));
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!colours) return fail("invalid GIF file: the picture has no colour table");
  if (frame.Width <= 0 || frame.Height <= 0) return fail("invalid GIF file: the picture is empty");
  // Every row of the frame is decoded, even those the screen clips away: a frame far larger
  // than any picture we would accept is refused before its data is read.
  if (auto allowed =
          check_decode_allocation(std::uint32_t(frame.Width), std::uint32_t(frame.Height),
                                  ChannelLayout::rgba, SampleType::u8);
      !allowed) {
    return fail(allowed.error());
  }

  // A screen of zero size is taken to be the frame's extent, as browsers do.
  std::uint32_t width = std::uint32_t(gif->SWidth);
  std::uint32_t height = std::uint32_t(gif->SHeight);
  if (width == 0 || height == 0) {
    width = std::uint32_t(frame.Left + frame.Width);
    height = std::uint32_t(frame.Top + frame.Height);
  }
  if (auto allowed = check_decode_allocation(width, height, ChannelLayout::rgba, SampleType::u8);
      !allowed) {
    return fail(allowed.error());
  }
  Image image(width, height, ChannelLayout::rgba, SampleType::u8);
  std::vector<GifByteType> line(std::size_t(frame.Width));

  // Interlaced frames store rows in four passes.
  constexpr int PASS_START[] = {0, 4, 2, 1};
  constexpr int PASS_STEP[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? PASS_START[pass] : 0;
    const int step = frame.Interlace ? PASS_STEP[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR)
        return fail(gif_error(gif->Error));
      const std::int64_t y = std::int64_t{frame.Top} + row;
      if (y < 0 || y >= std::int64_t{height}) continue;
      std::uint8_t* out = image.row<std::uint8_t>(std::uint32_t(y)).data();
      for (int column = 0; column < frame.Width; ++column) {
        const std::int64_t x = std::int64_t{frame.Left} + column;
        const int index = line[std::size_t(column)];
        if (x < 0 || x >= std::int64_t{width}) continue;
        std::uint8_t* pixel = out + std::size_t(x) * 4;
        if (index < colours->ColorCount) {
          const GifColorType& colour = colours->Colors[index];
          pixel[0] = colour.Red;
          pixel[1] = colour.Green;
          pixel[2] = colour.Blue;
        }  // an index past the table reads as black
        // The transparent entry keeps its colour, as every other decoder keeps the colour under
        // alpha 0: a GIF whose transparent entry is white must not turn black in a JPEG.
        pixel[3] = index == transparent ? 0 : 255;
      }
    }
  }
  return image;
}

}  // namespace pictaro::imaging::detail
