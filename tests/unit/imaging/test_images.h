#pragma once

// Small pictures and helpers shared by the image library's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "imaging/codecs.h"
#include "imaging/image.h"

namespace pictaro::imaging::testing {

// A picture whose every sample differs from its neighbours, so that swapped channels, flipped
// rows or lost bits all show. Floating-point pictures stay inside 0..1.
Image pattern_image(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                    SampleType type);

// Exact comparison of shape and samples.
bool same_pixels(const Image& a, const Image& b);

// Whether the header probe reads a `width` x `height` picture from the file in memory; a
// failure says what it read instead, or why it read nothing.
::testing::AssertionResult probes_as(std::span<const std::uint8_t> bytes, ImageFormat format,
                                     std::uint32_t width, std::uint32_t height);

// A short human-readable name for test parameter labels, e.g. "rgba_u16".
std::string layout_name(ChannelLayout layout, SampleType type);

// Encodes with the given encoder into memory.
std::vector<std::uint8_t> png_bytes(const Image& image, PngSpeed speed = PngSpeed::default_level);

}  // namespace pictaro::imaging::testing

namespace pictaro::imaging::testing {

// Hand-built PNG files, for layouts our encoder never writes and for damaged files.
struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
};
PngChunk png_ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, int color_type);
// Packed rows (without filter bytes), compressed into one IDAT chunk with filter 0 on every row.
PngChunk png_idat(const std::vector<std::vector<std::uint8_t>>& rows);
std::vector<std::uint8_t> png_file(const std::vector<PngChunk>& chunks);

}  // namespace pictaro::imaging::testing

namespace pictaro::imaging::testing {

// A TIFF-structured Exif block (as PNG's eXIf and WebP's EXIF hold it) whose first directory has
// one entry: tag 274, Orientation, of the given type (3 is SHORT, the right one) and value.
std::vector<std::uint8_t> exif_block(std::uint32_t orientation, bool big_endian = true,
                                     std::uint16_t type = 3);

// The file with one more block, where its format keeps metadata: a PNG chunk right after IHDR,
// a JPEG segment right after SOI, a WebP chunk added by libwebp's muxer.
std::vector<std::uint8_t> with_png_chunk(const std::vector<std::uint8_t>& png,
                                         const PngChunk& chunk);
std::vector<std::uint8_t> with_jpeg_segment(const std::vector<std::uint8_t>& jpeg,
                                            std::uint8_t marker,
                                            const std::vector<std::uint8_t>& payload);
std::vector<std::uint8_t> with_webp_chunk(const std::vector<std::uint8_t>& webp, const char* fourcc,
                                          const std::vector<std::uint8_t>& payload);

// The stored picture as its Exif orientation says to show it, placing each stored pixel where
// the orientation's definition puts the stored rows (top, bottom, left or right side of the
// upright picture) and columns.
Image upright_reference(const Image& stored, int orientation);

}  // namespace pictaro::imaging::testing
