// Our own BMP reader: 1, 4, 8, 16, 24 and 32 bits per pixel, RLE4 and RLE8, bit-field masks
// (alpha included), bottom-up and top-down rows, and the core, info, V2/V3, V4 and V5 headers.
// Every offset and size from the file is checked against the data before it is used.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "imaging/bmp_format.h"
#include "imaging/color_profile.h"
#include "imaging/formats.h"

namespace pictaro::imaging::detail {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// One channel's bit field: the value is (pixel & mask) >> shift, scaled from 0..max to 0..255.
struct BitField {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint32_t max = 0;

  std::uint8_t extract(std::uint32_t pixel) const {
    if (mask == 0) return 0;
    const std::uint32_t value = (pixel & mask) >> shift;
    if (max == 255) return static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + max / 2) / max);
  }
};

struct BmpHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  unsigned bits_per_pixel = 0;
  std::uint32_t compression = BMP_RGB;
  std::uint32_t header_size = 0;
  std::uint64_t pixel_offset = 0;
  std::uint64_t palette_offset = 0;
  unsigned palette_entry_size = 4;
  std::uint32_t palette_count = 0;
  std::array<std::uint32_t, 4> masks = {};  // red, green, blue, alpha
  // A V5 header's embedded colour profile, as an offset from the start of the file.
  std::uint64_t profile_offset = 0;
  std::uint32_t profile_size = 0;
};

// The bytes a header can span: file header, V5 header and three trailing masks.
constexpr std::size_t HEADER_PROBE = BMP_FILE_HEADER_SIZE + BMP_V5_HEADER_SIZE + 16;

Result<BmpHeader> parse_header(std::span<const std::uint8_t> head) {
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') return fail("not a BMP file");
  if (head.size() < BMP_FILE_HEADER_SIZE + 4) return fail("BMP file is too short for its header");
  BmpHeader header;
  header.pixel_offset = load_le32(head.data() + 10);
  header.header_size = load_le32(head.data() + 14);
  const std::uint8_t* dib = head.data() + BMP_FILE_HEADER_SIZE;
  const std::size_t available = head.size() - BMP_FILE_HEADER_SIZE;

  if (header.header_size == BMP_CORE_HEADER_SIZE) {
    if (available < BMP_CORE_HEADER_SIZE) return fail("BMP file is too short for its header");
    header.width = load_le16(dib + 4);
    header.height = load_le16(dib + 6);
    header.bits_per_pixel = load_le16(dib + 10);
    if (header.bits_per_pixel != 1 && header.bits_per_pixel != 4 && header.bits_per_pixel != 8 &&
        header.bits_per_pixel != 24) {
      return fail("BMP core header with an unsupported bit depth of " +
                  std::to_string(header.bits_per_pixel));
    }
    header.palette_offset = BMP_FILE_HEADER_SIZE + BMP_CORE_HEADER_SIZE;
    header.palette_entry_size = 3;
    if (header.bits_per_pixel <= 8) header.palette_count = 1u << header.bits_per_pixel;
    return header;
  }

  const bool known = header.header_size == BMP_INFO_HEADER_SIZE || header.header_size == 52 ||
                     header.header_size == 56 || header.header_size == BMP_V4_HEADER_SIZE ||
                     header.header_size == BMP_V5_HEADER_SIZE;
  if (!known)
    return fail("BMP header of " + std::to_string(header.header_size) + " bytes is not supported");
  if (available < BMP_INFO_HEADER_SIZE) return fail("BMP file is too short for its header");
  const auto width = static_cast<std::int32_t>(load_le32(dib + 4));
  const auto height = static_cast<std::int32_t>(load_le32(dib + 8));
  header.bits_per_pixel = load_le16(dib + 14);
  header.compression = load_le32(dib + 16);
  const std::uint32_t colours_used = load_le32(dib + 32);
  // An empty picture still has a readable header: the caller refuses it by its size.
  if (width < 0) return fail("BMP header gives a negative width");
  header.width = static_cast<std::uint32_t>(width);
  header.top_down = height < 0;
  header.height =
      static_cast<std::uint32_t>(height < 0 ? -std::int64_t{height} : std::int64_t{height});

  const unsigned bpp = header.bits_per_pixel;
  switch (header.compression) {
    case BMP_RGB:
      if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return fail("BMP bit depth of " + std::to_string(bpp) + " is not supported");
      }
      break;
    case BMP_RLE8:
    case BMP_RLE4:
      if (bpp != (header.compression == BMP_RLE8 ? 8u : 4u)) {
        return fail("BMP run-length data does not match its bit depth");
      }
      if (header.top_down) return fail("BMP run-length data cannot be stored top-down");
      break;
    case BMP_BITFIELDS:
    case BMP_ALPHABITFIELDS:
      if (bpp != 16 && bpp != 32) return fail("BMP bit fields need 16 or 32 bits per pixel");
      break;
    case BMP_JPEG:
    case BMP_PNG:
      return fail("BMP files that wrap JPEG or PNG data are not supported");
    default:
      return fail("BMP compression method " + std::to_string(header.compression) + " is unknown");
  }

  // Masks live in the larger headers, or just after a plain info header.
  std::size_t trailing_masks = 0;
  if (header.compression == BMP_BITFIELDS || header.compression == BMP_ALPHABITFIELDS) {
    const unsigned count =
        header.compression == BMP_ALPHABITFIELDS || header.header_size >= 56 ? 4 : 3;
    if (header.header_size == BMP_INFO_HEADER_SIZE) trailing_masks = std::size_t{count} * 4;
    if (available < BMP_INFO_HEADER_SIZE + count * 4)
      return fail("BMP file is too short for its bit masks");
    for (unsigned i = 0; i < count; ++i) header.masks[i] = load_le32(dib + 40 + 4 * std::size_t{i});
  } else if (bpp == 16) {
    header.masks = {0x7c00, 0x03e0, 0x001f, 0};
  } else if (bpp == 32) {
    header.masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0};
  }
  header.palette_offset = BMP_FILE_HEADER_SIZE + header.header_size + trailing_masks;
  if (header.header_size == BMP_V5_HEADER_SIZE && available >= BMP_V5_HEADER_SIZE &&
      load_le32(dib + 56) == BMP_PROFILE_EMBEDDED) {
    header.profile_offset = BMP_FILE_HEADER_SIZE + std::uint64_t{load_le32(dib + 112)};
    header.profile_size = load_le32(dib + 116);
  }
  if (bpp <= 8) {
    header.palette_count =
        colours_used == 0 ? (1u << bpp) : std::min<std::uint32_t>(colours_used, 256);
  }
  return header;
}

Result<BitField> make_field(std::uint32_t mask) {
  BitField field;
  field.mask = mask;
  if (mask == 0) return field;
  field.shift = static_cast<unsigned>(std::countr_zero(mask));
  const std::uint32_t value = mask >> field.shift;
  if ((value & (value + 1)) != 0) return fail("BMP bit mask is not one run of bits");
  field.max = value;
  return field;
}

// A read of bytes the source's size says are there that comes back short is a read error (or
// a file cut while it was being read), not a truncated picture: say so rather than decode zeros.
constexpr const char* READ_FAILED = "cannot read the whole file";

// The bytes at `offset` up to `count` of them, as many as the source holds.
Result<std::vector<std::uint8_t>> read_available(ByteSource& source, std::uint64_t offset,
                                                 std::uint64_t count) {
  const std::uint64_t size = source.size();
  const std::uint64_t available = offset < size ? std::min(count, size - offset) : 0;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(available);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to read the file");
  }
  if (available > 0 && source.read_at(offset, bytes) != available) return fail(READ_FAILED);
  return bytes;
}

// Palette entries are stored blue, green, red (and a reserved byte in the newer headers).
Result<std::vector<Rgb>> read_palette(ByteSource& source, const BmpHeader& header) {
  const std::uint64_t entry = header.palette_entry_size;
  auto bytes = read_available(source, header.palette_offset, header.palette_count * entry);
  if (!bytes) return fail(bytes.error());
  std::vector<Rgb> palette;
  // An entry cut by the end of the file is left out with those after it.
  for (std::uint64_t at = 0; at + entry <= bytes->size(); at += entry) {
    palette.push_back({(*bytes)[at + 2], (*bytes)[at + 1], (*bytes)[at]});
  }
  // Indices beyond the palette read as black, as other readers do.
  palette.resize(std::size_t{1} << header.bits_per_pixel, Rgb{0, 0, 0});
  return palette;
}

bool is_grey(const std::vector<Rgb>& palette, std::uint32_t used) {
  for (std::uint32_t i = 0; i < used && i < palette.size(); ++i) {
    if (palette[i].r != palette[i].g || palette[i].g != palette[i].b) return false;
  }
  return true;
}

// Paletted pixels, once they are indices, become grey when the palette is all grey and RGB
// otherwise; pixels that run-length data never set become transparent.
Result<Image> from_indices(const BmpHeader& header, const std::vector<Rgb>& palette,
                           const std::vector<std::uint8_t>& indices,
                           const std::vector<std::uint8_t>* written) {
  const bool grey = is_grey(palette, std::max<std::uint32_t>(header.palette_count, 1));
  const bool holes = written && std::find(written->begin(), written->end(), 0) != written->end();
  const ChannelLayout layout = grey ? (holes ? ChannelLayout::grey_alpha : ChannelLayout::grey)
                                    : (holes ? ChannelLayout::rgba : ChannelLayout::rgb);
  Image image(header.width, header.height, layout, SampleType::u8);
  std::uint8_t* out = image.samples<std::uint8_t>().data();
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const Rgb& colour = palette[indices[i]];
    const bool set = !holes || (*written)[i];
    if (grey) {
      *out++ = set ? colour.r : 0;
    } else {
      *out++ = set ? colour.r : 0;
      *out++ = set ? colour.g : 0;
      *out++ = set ? colour.b : 0;
    }
    if (holes) *out++ = set ? 255 : 0;
  }
  return image;
}

// `bytes` are the file's bytes from the pixel offset to its end.
Result<Image> decode_rle(std::span<const std::uint8_t> bytes, const BmpHeader& header,
                         const std::vector<Rgb>& palette) {
  const std::size_t width = header.width;
  const std::size_t height = header.height;
  std::vector<std::uint8_t> indices(width * height);
  std::vector<std::uint8_t> written(width * height);
  const bool four_bit = header.compression == BMP_RLE4;
  std::size_t x = 0, y = 0;  // y counts from the bottom row
  std::uint64_t at = 0;
  const auto put = [&](std::uint8_t index) {
    if (x < width && y < height) {
      const std::size_t i = (height - 1 - y) * width + x;
      indices[i] = index;
      written[i] = 1;
    }
    ++x;
  };
  for (;;) {
    if (y >= height) break;
    if (at + 2 > bytes.size())
      return fail("BMP run-length data ends before the end-of-picture code");
    const std::uint8_t count = bytes[at];
    const std::uint8_t value = bytes[at + 1];
    at += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) {
        put(four_bit ? std::uint8_t(i % 2 == 0 ? value >> 4 : value & 15) : value);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // move right and up
      if (at + 2 > bytes.size()) return fail("BMP run-length data ends inside a move code");
      x += bytes[at];
      y += bytes[at + 1];
      at += 2;
    } else {  // a literal run of `value` pixels, padded to a whole 16-bit word
      const std::uint64_t length = four_bit ? (value + 1u) / 2 : value;
      if (at + length > bytes.size()) return fail("BMP run-length data ends inside a literal run");
      for (unsigned i = 0; i < value; ++i) {
        const std::uint8_t byte = bytes[at + (four_bit ? i / 2 : i)];
        put(four_bit ? std::uint8_t(i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
      }
      at += length + (length & 1);
    }
  }
  return from_indices(header, palette, indices, &written);
}

// Row by row from the source, so that a file is never held whole beside its picture.
Result<Image> decode_uncompressed(ByteSource& source, const BmpHeader& header,
                                  const std::vector<Rgb>& palette) {
  const unsigned bpp = header.bits_per_pixel;
  const std::uint64_t stride = bmp_row_stride(header.width, bpp);
  const std::uint64_t row_bytes = (std::uint64_t{header.width} * bpp + 7) / 8;
  const std::uint64_t size = source.size();
  // The last row may lack its padding; anything shorter is a truncated file.
  if (header.pixel_offset > size || size - header.pixel_offset < row_bytes ||
      (size - header.pixel_offset - row_bytes) / stride < header.height - 1) {
    return fail("BMP pixel data is truncated");
  }
  std::vector<std::uint8_t> row_buffer(row_bytes);
  // The stored bytes of picture row y (counted from the top), or null when they cannot be read.
  const auto source_row = [&](std::uint32_t y) -> const std::uint8_t* {
    const std::uint32_t stored = header.top_down ? y : header.height - 1 - y;
    const std::size_t got = source.read_at(header.pixel_offset + stored * stride, row_buffer);
    return got == row_bytes ? row_buffer.data() : nullptr;
  };

  if (bpp <= 8) {
    std::vector<std::uint8_t> indices(std::size_t{header.width} * header.height);
    const unsigned per_byte = 8 / bpp;
    const unsigned mask = (1u << bpp) - 1;
    for (std::uint32_t y = 0; y < header.height; ++y) {
      const std::uint8_t* row = source_row(y);
      if (row == nullptr) return fail(READ_FAILED);
      std::uint8_t* out = indices.data() + std::size_t{y} * header.width;
      for (std::uint32_t x = 0; x < header.width; ++x) {
        const unsigned shift = 8 - bpp * (x % per_byte + 1);
        out[x] = static_cast<std::uint8_t>((row[x / per_byte] >> shift) & mask);
      }
    }
    return from_indices(header, palette, indices, nullptr);
  }

  if (bpp == 24) {
    Image image(header.width, header.height, ChannelLayout::rgb, SampleType::u8);
    for (std::uint32_t y = 0; y < header.height; ++y) {
      const std::uint8_t* row = source_row(y);
      if (row == nullptr) return fail(READ_FAILED);
      std::uint8_t* out = image.row<std::uint8_t>(y).data();
      for (std::uint32_t x = 0; x < header.width; ++x, row += 3, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
      }
    }
    return image;
  }

  std::array<BitField, 4> fields;
  for (unsigned i = 0; i < 4; ++i) {
    auto field = make_field(header.masks[i]);
    if (!field) return fail(field.error());
    fields[i] = *field;
  }
  const bool alpha = fields[3].mask != 0;
  Image image(header.width, header.height, alpha ? ChannelLayout::rgba : ChannelLayout::rgb,
              SampleType::u8);
  const unsigned channels = alpha ? 4 : 3;
  for (std::uint32_t y = 0; y < header.height; ++y) {
    const std::uint8_t* row = source_row(y);
    if (row == nullptr) return fail(READ_FAILED);
    std::uint8_t* out = image.row<std::uint8_t>(y).data();
    for (std::uint32_t x = 0; x < header.width; ++x, out += channels) {
      const std::uint32_t pixel =
          bpp == 16 ? load_le16(row + 2 * std::size_t{x}) : load_le32(row + 4 * std::size_t{x});
      for (unsigned c = 0; c < channels; ++c) out[c] = fields[c].extract(pixel);
    }
  }
  return image;
}

}  // namespace

ImageResult<ImageSize> bmp_size(ByteSource& source) {
  std::uint8_t head[HEADER_PROBE];
  const std::size_t got = source.read_at(0, head);
  auto header = parse_header(std::span<const std::uint8_t>(head, got));
  if (!header) return fail(header.error());
  return ImageSize{header->width, header->height};
}

ImageResult<Image> decode_bmp(ByteSource& source) {
  std::uint8_t head[HEADER_PROBE];
  const std::size_t wanted = std::min<std::uint64_t>(source.size(), HEADER_PROBE);
  if (source.read_at(0, std::span<std::uint8_t>(head, wanted)) != wanted) return fail(READ_FAILED);
  auto header = parse_header(std::span<const std::uint8_t>(head, wanted));
  if (!header) return fail(header.error());
  if (auto empty = check_nonempty(header->width, header->height, "BMP"); !empty)
    return fail(empty.error());
  // Paletted and run-length pictures also hold a byte of index per pixel while decoding.
  const ChannelLayout widest = header->bits_per_pixel <= 8 || header->masks[3] != 0
                                   ? ChannelLayout::rgba
                                   : ChannelLayout::rgb;
  if (auto allowed = check_decode_allocation(header->width, header->height, widest, SampleType::u8);
      !allowed) {
    return fail(allowed.error());
  }
  std::vector<Rgb> palette;
  if (header->bits_per_pixel <= 8) {
    auto read = read_palette(source, *header);
    if (!read) return fail(read.error());
    palette = std::move(*read);
  }
  Result<Image> image;
  if (header->compression == BMP_RLE4 || header->compression == BMP_RLE8) {
    // Run-length data is read whole: it is no larger than the file, and its rows have no
    // fixed places to read them from.
    auto data =
        read_available(source, header->pixel_offset, std::numeric_limits<std::uint64_t>::max());
    if (!data) return fail(data.error());
    image = decode_rle(*data, *header, palette);
  } else {
    image = decode_uncompressed(source, *header, palette);
  }
  // A profile that lies outside the file is ignored, as a missing one would be.
  const std::uint64_t size = source.size();
  if (image && header->profile_size > 0 && header->profile_offset <= size &&
      header->profile_size <= size - header->profile_offset) {
    auto profile = read_available(source, header->profile_offset, header->profile_size);
    if (!profile) return fail(profile.error());
    Result<std::vector<std::uint8_t>> kept = profile_to_keep(*profile, image->layout());
    if (!kept) return fail(kept.error());
    image->set_icc_profile(std::move(*kept));
  }
  return image;
}

}  // namespace pictaro::imaging::detail
