#pragma once

// Internal to the image library: the parts of the BMP format that reader and writer share.

#include <cstdint>

namespace pictaro::imaging::detail {

constexpr std::uint32_t BMP_FILE_HEADER_SIZE = 14;
constexpr std::uint32_t BMP_CORE_HEADER_SIZE = 12;
constexpr std::uint32_t BMP_INFO_HEADER_SIZE = 40;
constexpr std::uint32_t BMP_V4_HEADER_SIZE = 108;
constexpr std::uint32_t BMP_V5_HEADER_SIZE = 124;

// Compression values of the info header.
constexpr std::uint32_t BMP_RGB = 0;
constexpr std::uint32_t BMP_RLE8 = 1;
constexpr std::uint32_t BMP_RLE4 = 2;
constexpr std::uint32_t BMP_BITFIELDS = 3;
constexpr std::uint32_t BMP_JPEG = 4;
constexpr std::uint32_t BMP_PNG = 5;
constexpr std::uint32_t BMP_ALPHABITFIELDS = 6;

// The colour space type of a V5 header whose profile is stored in the file ('MBED').
constexpr std::uint32_t BMP_PROFILE_EMBEDDED = 0x4d424544;

// Rows are padded to whole 32-bit words.
constexpr std::uint64_t bmp_row_stride(std::uint64_t width, unsigned bits_per_pixel) {
  return (width * bits_per_pixel + 31) / 32 * 4;
}

}  // namespace pictaro::imaging::detail
