#pragma once

// Builders of damaged and hostile picture files, byte by byte where a well-behaved encoder
// would refuse to write them, and of sound pictures that are hard on writers.

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace pictaro::hardening {

using Bytes = std::vector<std::uint8_t>;

// A zlib stream that inflates to `count` zero bytes (about a thousandth of that in size).
Bytes zlib_zeros(std::uint64_t count);

// PNG with the given header and one IDAT chunk holding `idat` as it is; CRCs are correct.
Bytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
               std::uint8_t colour_type, const Bytes& idat);

// JPEG markers up to a baseline frame header of the given size, and nothing after it.
Bytes jpeg_frame_header(std::uint16_t width, std::uint16_t height);

// Extended WebP header claiming a canvas, with no picture data.
Bytes webp_canvas_header(std::uint32_t width, std::uint32_t height);

// BMP with an info header (24 bits per pixel) and the given pixel bytes after it.
Bytes bmp_file(std::int32_t width, std::int32_t height, const Bytes& pixels);

// GIF with a two-colour screen and one frame whose first `coded_pixels` pixels are coded
// (alternating colours); a frame coded in full decodes, one coded in part is cut short.
Bytes gif_file(std::uint16_t screen_width, std::uint16_t screen_height, std::uint16_t left,
               std::uint16_t top, std::uint16_t frame_width, std::uint16_t frame_height,
               std::uint64_t coded_pixels);

// Grey 8-bit TIFF written by libtiff, one strip holding `strip` as it is, with the given
// compression tag (1 none, 8 deflate).
Bytes tiff_file(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                const Bytes& strip);

// The first `count` bytes (all of them when shorter).
Bytes cut(const Bytes& bytes, std::size_t count);

// RGB noise, every sample different: no encoder makes it small, so each file takes many writes.
imaging::Image noise(std::uint32_t side);

// Black and white RGB squares of `square` pixels: one outline each, so a traced document is long.
imaging::Image checkerboard(std::uint32_t side, std::uint32_t square);

}  // namespace pictaro::hardening
