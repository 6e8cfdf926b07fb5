// GIF through giflib: the first frame, placed on the logical screen; whatever the frame leaves
// uncovered stays transparent black, and its transparent entry is transparent in its colour.
// giflib reports errors as codes and never prints or aborts. It is opened when the first GIF
// file is decoded; the size of one is read from its header without it.

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/shared_library.h"
#include "imaging/formats.h"

namespace pictaro::imaging::detail {
namespace {

static_assert(GIFLIB_MAJOR == 5, "libgif.so.7 is giflib 5");

// The giflib functions the decoder calls.
#define GIF_FUNCTIONS(F)                      \
  F(open, DGifOpen)                           \
  F(close_file, DGifCloseFile)                \
  F(get_record_type, DGifGetRecordType)       \
  F(get_extension, DGifGetExtension)          \
  F(get_extension_next, DGifGetExtensionNext) \
  F(get_image_desc, DGifGetImageDesc)         \
  F(get_line, DGifGetLine)                    \
  F(error_string, GifErrorString)
PICTARO_LIBRARY_FUNCTIONS(Gif, GIF_FUNCTIONS);

const Result<Gif>& gif_library() { return library_functions<Gif, GIF_LIBRARY>(); }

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

std::string gif_error(const Gif& giflib, int code) {
  const char* text = giflib.error_string(code);
  return std::string("invalid GIF file: ") + (text ? text : "unknown error");
}

struct GifCloser {
  decltype(&DGifCloseFile) close_file;
  void operator()(GifFileType* gif) const {
    int error = 0;
    close_file(gif, &error);
  }
};

// The transparent colour index of a graphic control extension, or -1.
int transparent_index(const GifByteType* block) {
  if (!block || block[0] < 4) return -1;
  return (block[1] & 0x01) ? block[4] : -1;
}

}  // namespace

ImageResult<ImageSize> gif_size(ByteSource& source) {
  std::uint8_t head[10];
  if (source.read_at(0, head) != sizeof head) return fail("GIF file is too short for its header");
  if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)
    return fail("not a GIF file");
  return ImageSize{load_le16(head + 6), load_le16(head + 8)};
}

ImageResult<Image> decode_gif(std::span<const std::uint8_t> bytes) {
  const Result<Gif>& library = gif_library();
  if (!library) return missing_library(library.error());
  const Gif& giflib = *library;
  GifInput input{bytes.data(), bytes.size(), 0};
  int error = 0;
  const std::unique_ptr<GifFileType, GifCloser> guard(giflib.open(&input, read_gif_input, &error),
                                                      GifCloser{giflib.close_file});
  if (!guard) return fail(gif_error(giflib, error));
  GifFileType* gif = guard.get();

  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (giflib.get_record_type(gif, &record) == GIF_ERROR)
      return fail(gif_error(giflib, gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return fail("invalid GIF file: it holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (giflib.get_extension(gif, &code, &block) == GIF_ERROR)
        return fail(gif_error(giflib, gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_index(block);
      while (block) {
        if (giflib.get_extension_next(gif, &block) == GIF_ERROR)
          return fail(gif_error(giflib, gif->Error));
      }
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (giflib.get_image_desc(gif) == GIF_ERROR) return fail(gif_error(giflib, gif->Error));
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
      if (giflib.get_line(gif, line.data(), frame.Width) == GIF_ERROR)
        return fail(gif_error(giflib, gif->Error));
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
