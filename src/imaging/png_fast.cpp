// The common kinds of PNG decoded with libdeflate, which inflates about twice as fast as zlib
// (neither libpng nor libspng can use it: they inflate as the data streams in, and libdeflate
// wants the whole stream at once, which we have). Inflating was half of a 16-megapixel PNG to
// JPEG conversion.
//
// This path only takes files it can decode exactly as libpng does: grey, grey with alpha, RGB
// and RGBA at 8 or 16 bits, and grey at 1, 2 or 4 bits; not interlaced; no palette, no
// transparency chunk, no colour-space chunk; every chunk's checksum right; one unbroken run of
// image data that inflates to exactly the picture. Anything else, damaged files included, goes
// to libpng, which decides and words the error.

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/job_control.h"
#include "imaging/formats.h"
#include "imaging/png_paeth.h"

namespace pictaro::imaging::detail {
namespace {

constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t MAX_SIDE = 0x7fffffff;
// libpng refuses chunks other than image data longer than this (its default allocation limit
// for one chunk); such files go to it.
constexpr std::uint32_t MAX_OTHER_CHUNK = 8'000'000;

bool is_type(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool letters_only(const std::uint8_t* type) {
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>(type[i] & 0xdf);
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// Ancillary chunks that change how the pixels decode or what their values mean. libpng reads
// them (or will), so files that carry one take its path.
bool changes_the_pixels(const std::uint8_t* type) {
  for (const char* name : {"tRNS", "iCCP", "sRGB", "gAMA", "cHRM", "sBIT", "eXIf", "sPLT"}) {
    if (is_type(type, name)) return true;
  }
  return false;
}

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  unsigned channels = 0;
  ChannelLayout layout = ChannelLayout::grey;
};

std::optional<Layout> read_ihdr(const std::uint8_t* data) {
  Layout header;
  header.width = load_be32(data);
  header.height = load_be32(data + 4);
  header.depth = data[8];
  const int colour = data[9];
  // Compression, filter method and interlacing must all be the plain kind.
  if (data[10] != 0 || data[11] != 0 || data[12] != 0) return std::nullopt;
  if (header.width == 0 || header.height == 0 || header.width > MAX_SIDE ||
      header.height > MAX_SIDE) {
    return std::nullopt;
  }
  switch (colour) {
    case 0:
      header.channels = 1;
      header.layout = ChannelLayout::grey;
      if (header.depth != 1 && header.depth != 2 && header.depth != 4 && header.depth != 8 &&
          header.depth != 16) {
        return std::nullopt;
      }
      return header;
    case 2:
      header.channels = 3;
      header.layout = ChannelLayout::rgb;
      break;
    case 4:
      header.channels = 2;
      header.layout = ChannelLayout::grey_alpha;
      break;
    case 6:
      header.channels = 4;
      header.layout = ChannelLayout::rgba;
      break;
    default:
      return std::nullopt;
  }
  if (header.depth != 8 && header.depth != 16) return std::nullopt;
  return header;
}

// The longest image data chunk libpng accepts for this picture: the filtered rows plus the
// most that zlib's framing can add to them.
std::uint64_t longest_idat(const Layout& header) {
  constexpr std::uint64_t LIMIT = 0x7fffffff;
  std::uint64_t row_factor =
      std::uint64_t{header.width} * header.channels * (header.depth > 8 ? 2 : 1) + 1;
  if (header.height > 0xffffffffull / row_factor) return LIMIT;
  std::uint64_t limit = std::uint64_t{header.height} * row_factor;
  row_factor = std::min<std::uint64_t>(row_factor, 32566);
  limit += 6 + 5 * (limit / row_factor + 1);
  return std::min(limit, LIMIT);
}

struct DecompressorRelease {
  void operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
  }
};

// Undoes one row's filter from `in` (the filtered bytes) into `out`, given the row above it
// (already unfiltered; all zero above the first row). The first pixel has no left neighbour and
// is done apart, so the loops over the rest carry no test for it.
template <unsigned BPP>
bool unfilter_row(int filter, const std::uint8_t* __restrict in,
                  const std::uint8_t* __restrict above, std::uint8_t* __restrict out,
                  std::size_t count) {
  const std::size_t first = std::min<std::size_t>(BPP, count);
  switch (filter) {
    case 0:
      std::memcpy(out, in, count);
      return true;
    case 1: {
      // The left pixel stays in registers, as for Paeth below.
      unsigned left[BPP] = {};
      for (std::size_t i = 0; i + BPP <= count; i += BPP) {
        for (unsigned k = 0; k < BPP; ++k) {
          left[k] = (in[i + k] + left[k]) & 0xff;
          out[i + k] = static_cast<std::uint8_t>(left[k]);
        }
      }
      return true;
    }
    case 2:
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] + above[i]);
      return true;
    case 3: {
      unsigned left[BPP] = {};
      for (std::size_t i = 0; i + BPP <= count; i += BPP) {
        for (unsigned k = 0; k < BPP; ++k) {
          left[k] = (in[i + k] + ((left[k] + above[i + k]) >> 1)) & 0xff;
          out[i + k] = static_cast<std::uint8_t>(left[k]);
        }
      }
      return true;
    }
    case 4: {
      // With no left neighbour the predictor is the byte above. After that the left and
      // upper-left pixels stay in registers: reading them back from `out` put a store and a
      // load into every step of the chain from one pixel to the next.
      int left[BPP] = {};
      int upper_left[BPP] = {};
      for (std::size_t k = 0; k < first; ++k) {
        out[k] = static_cast<std::uint8_t>(in[k] + above[k]);
        left[k] = out[k];
        upper_left[k] = above[k];
      }
      for (std::size_t i = first; i + BPP <= count; i += BPP) {
        for (unsigned k = 0; k < BPP; ++k) {
          const int up = above[i + k];
          const int value = (in[i + k] + paeth(left[k], up, upper_left[k])) & 0xff;
          out[i + k] = static_cast<std::uint8_t>(value);
          left[k] = value;
          upper_left[k] = up;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

using RowUnfilter = bool (*)(int, const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                             std::size_t);

RowUnfilter unfilter_for(unsigned bytes_per_pixel) {
  switch (bytes_per_pixel) {
    case 1:
      return unfilter_row<1>;
    case 2:
      return unfilter_row<2>;
    case 3:
      return unfilter_row<3>;
    case 4:
      return unfilter_row<4>;
    case 6:
      return unfilter_row<6>;
    default:
      return unfilter_row<8>;
  }
}

// Grey below 8 bits spread over 0..255 as libpng does (1 bit: 0 and 255; 2 bits: steps of 85;
// 4 bits: steps of 17), most significant pixel first. Works backwards so that the wider row
// can replace the packed one in the same buffer. The depth is a constant of each instance, so
// copying a packed byte's pixels from the table is one fixed-size move and not a library call.
template <unsigned DEPTH>
void expand_low_depth(std::uint8_t* samples, std::uint32_t width, std::uint32_t height,
                      std::size_t packed_row) {
  constexpr unsigned PER_BYTE = 8 / DEPTH;
  constexpr unsigned SCALE = 255 / ((1u << DEPTH) - 1);
  constexpr unsigned MASK = (1u << DEPTH) - 1;
  // Each packed byte's pixels at once from a table of their wide bytes; only a row's last,
  // partly used byte goes pixel by pixel (writing all of it would run into the next row).
  std::uint8_t table[256][PER_BYTE] = {};
  for (unsigned value = 0; value < 256; ++value) {
    for (unsigned i = 0; i < PER_BYTE; ++i) {
      table[value][i] =
          static_cast<std::uint8_t>(((value >> (8 - DEPTH * (i + 1))) & MASK) * SCALE);
    }
  }
  const std::uint32_t whole_bytes = width / PER_BYTE;
  for (std::uint32_t y = height; y-- > 0;) {
    const std::uint8_t* packed = samples + std::size_t{y} * packed_row;
    std::uint8_t* wide = samples + std::size_t{y} * width;
    for (std::uint32_t x = width; x-- > std::size_t{whole_bytes} * PER_BYTE;) {
      const unsigned shift = 8 - DEPTH * (x % PER_BYTE + 1);
      wide[x] = static_cast<std::uint8_t>(((packed[x / PER_BYTE] >> shift) & MASK) * SCALE);
    }
    for (std::uint32_t j = whole_bytes; j-- > 0;)
      std::memcpy(wide + std::size_t{j} * PER_BYTE, table[packed[j]], PER_BYTE);
  }
}

void expand_low_depth(std::uint8_t* samples, const Layout& header, std::size_t packed_row) {
  switch (header.depth) {
    case 1:
      return expand_low_depth<1>(samples, header.width, header.height, packed_row);
    case 2:
      return expand_low_depth<2>(samples, header.width, header.height, packed_row);
    default:
      return expand_low_depth<4>(samples, header.width, header.height, packed_row);
  }
}

}  // namespace

std::optional<Image> decode_png_fast(std::span<const std::uint8_t> bytes,
                                     const JobControl* control) {
  if (bytes.size() < 8 + 25 || std::memcmp(bytes.data(), SIGNATURE, 8) != 0) return std::nullopt;

  std::optional<Layout> header;
  std::vector<std::span<const std::uint8_t>> idat;
  bool idat_ended = false;
  bool ended = false;
  std::uint64_t compressed = 0;
  std::size_t at = 8;
  while (!ended) {
    if (bytes.size() - at < 12) return std::nullopt;
    const std::uint32_t length = load_be32(bytes.data() + at);
    const std::uint8_t* type = bytes.data() + at + 4;
    if (length > 0x7fffffff || bytes.size() - at - 12 < length || !letters_only(type))
      return std::nullopt;
    const std::uint8_t* data = type + 4;
    const std::uint32_t crc = load_be32(data + length);
    if (libdeflate_crc32(0, type, std::size_t{length} + 4) != crc) return std::nullopt;
    at += std::size_t{length} + 12;

    const bool is_idat = is_type(type, "IDAT");
    if (!header) {
      if (!is_type(type, "IHDR") || length != 13) return std::nullopt;
      header = read_ihdr(data);
      if (!header) return std::nullopt;
      continue;
    }
    if (is_idat) {
      if (idat_ended || length > longest_idat(*header)) return std::nullopt;
      idat.emplace_back(data, length);
      compressed += length;
      continue;
    }
    if (!idat.empty()) idat_ended = true;
    if (is_type(type, "IEND")) {
      if (length != 0) return std::nullopt;
      ended = true;
      continue;
    }
    // Any other critical chunk (a palette, a second header) and anything that alters pixels.
    if ((type[0] & 0x20) == 0 || changes_the_pixels(type) || length > MAX_OTHER_CHUNK)
      return std::nullopt;
  }
  if (idat.empty()) return std::nullopt;
  // A zlib header that asks for a window smaller than 32 KiB: zlib holds the data to it and
  // libdeflate does not, so libpng must see the file.
  if ((idat.front().empty() ? 0 : idat.front()[0] >> 4) != 7) return std::nullopt;

  const Layout& shape = *header;
  const SampleType type = shape.depth == 16 ? SampleType::u16 : SampleType::u8;
  if (!check_decode_allocation(shape.width, shape.height, shape.layout, type)) return std::nullopt;
  const unsigned bits_per_pixel = shape.channels * static_cast<unsigned>(shape.depth);
  const std::size_t row_bytes = (std::size_t{shape.width} * bits_per_pixel + 7) / 8;
  const std::size_t filtered_bytes = (row_bytes + 1) * shape.height;
  const std::size_t sample_bytes =
      std::size_t{shape.width} * shape.channels * (shape.depth == 16 ? 2 : 1) * shape.height;

  // The image data is inflated into the picture's own buffer, made long enough for the filter
  // bytes; rows are then unfiltered in place, each one moving to its final place a few bytes
  // before where it was inflated.
  const std::size_t buffer_bytes = std::max(filtered_bytes, sample_bytes);
  PixelVector<std::uint8_t> bytes8;
  PixelVector<std::uint16_t> bytes16;
  std::uint8_t* buffer = nullptr;
  if (type == SampleType::u16) {
    bytes16.resize((buffer_bytes + 1) / 2);
    buffer = reinterpret_cast<std::uint8_t*>(bytes16.data());
  } else {
    bytes8.resize(buffer_bytes);
    buffer = bytes8.data();
  }

  PixelVector<std::uint8_t> joined;
  std::span<const std::uint8_t> stream = idat.front();
  if (idat.size() > 1) {
    joined.reserve(compressed);
    for (const auto& part : idat) joined.insert(joined.end(), part.begin(), part.end());
    stream = joined;
  }
  std::unique_ptr<libdeflate_decompressor, DecompressorRelease> inflater(
      libdeflate_alloc_decompressor());
  if (!inflater) return std::nullopt;
  std::size_t consumed = 0;
  std::size_t produced = 0;
  const libdeflate_result inflated = libdeflate_zlib_decompress_ex(
      inflater.get(), stream.data(), stream.size(), buffer, filtered_bytes, &consumed, &produced);
  if (inflated != LIBDEFLATE_SUCCESS || consumed != stream.size() || produced != filtered_bytes)
    return std::nullopt;
  joined = PixelVector<std::uint8_t>();

  const RowUnfilter unfilter = unfilter_for(std::max(1u, bits_per_pixel / 8));
  std::vector<std::uint8_t> row(row_bytes);
  const std::vector<std::uint8_t> zero_row(row_bytes, 0);
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    if (is_cancelled(control)) return std::nullopt;
    const std::uint8_t* filtered = buffer + std::size_t{y} * (row_bytes + 1);
    const int filter = filtered[0];
    std::memcpy(row.data(), filtered + 1, row_bytes);
    std::uint8_t* out = buffer + std::size_t{y} * row_bytes;
    const std::uint8_t* above = y == 0 ? zero_row.data() : out - row_bytes;
    if (!unfilter(filter, row.data(), above, out, row_bytes)) return std::nullopt;
  }

  if (shape.depth < 8) {
    expand_low_depth(buffer, shape, row_bytes);
  } else if (shape.depth == 16 && std::endian::native == std::endian::little) {
    for (std::size_t i = 0; i < sample_bytes / 2; ++i) bytes16[i] = std::byteswap(bytes16[i]);
  }
  if (type == SampleType::u16) {
    bytes16.resize(sample_bytes / 2);
    return Image(shape.width, shape.height, shape.layout, std::move(bytes16));
  }
  bytes8.resize(sample_bytes);
  return Image(shape.width, shape.height, shape.layout, std::move(bytes8));
}

}  // namespace pictaro::imaging::detail
