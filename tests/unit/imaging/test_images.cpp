/*
 * Implements the shared test helpers. It builds patterned pictures and compares pictures and
 * probed sizes. It writes PNG files chunk by chunk, with zlib's deflate and CRC-32. It builds a
 * one-entry Exif block and splices an extra block into PNG, JPEG or WebP bytes. It also computes
 * where each stored pixel should land for an Exif orientation. The PNG builders work as a chain:
 * `png_ihdr` and `png_idat` make chunks, and `png_file` adds the signature, lengths and CRCs.
 * `with_png_chunk` reuses `png_file` to encode one chunk and then drops its signature.
 */
#include "test_images.h"

#include <webp/mux.h>
#include <zlib.h>

#include <cstring>

namespace pictaro::imaging::testing {

// Each sample is built from x * 37 + y * 101 + c * 59 + (x * y) % 13, so horizontal and vertical
// neighbours and the channels of one pixel differ. The (x * y) term keeps the pattern from being a
// plain linear ramp. For example, x = 1, y = 0, c = 0 gives 37, which is stored as u8 37, as u16
// 37 * 257 + 1 = 9510, or as f32 37 / 999. Taking the value modulo 1000 and dividing by 999 keeps
// floats within 0..1.
Image pattern_image(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                    SampleType type) {
  Image image(width, height, layout, type);
  const unsigned channels = image.channels();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (unsigned c = 0; c < channels; ++c) {
        // Interleaved, row-major index; widening `y` to size_t before multiplying keeps the
        // product out of 32-bit arithmetic for large pictures.
        const std::size_t i = (std::size_t{y} * width + x) * channels + c;
        const std::uint32_t value = x * 37 + y * 101 + c * 59 + (x * y) % 13;
        switch (type) {
          case SampleType::u8:
            image.samples<std::uint8_t>()[i] = std::uint8_t(value);
            break;
          case SampleType::u16:
            image.samples<std::uint16_t>()[i] = std::uint16_t(value * 257 + c * 3 + 1);
            break;
          case SampleType::f32:
            image.samples<float>()[i] = float(value % 1000) / 999.0f;
            break;
        }
      }
    }
  }
  return image;
}

::testing::AssertionResult probes_as(std::span<const std::uint8_t> bytes, ImageFormat format,
                                     std::uint32_t width, std::uint32_t height) {
  // Only the header probe runs here, not a full decode, so this checks the size path on its own.
  const auto size = read_image_size_memory(bytes, format);
  if (!size) return ::testing::AssertionFailure() << "the probe failed: " << size.error();
  if (size->width != width || size->height != height) {
    return ::testing::AssertionFailure() << "the probe read " << size->width << " x "
                                         << size->height << ", not " << width << " x " << height;
  }
  return ::testing::AssertionSuccess();
}

// Returns false on any difference in size, layout or sample type before looking at samples, so the
// sample spans compared below always have equal lengths.
bool same_pixels(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.layout() != b.layout() ||
      a.sample_type() != b.sample_type()) {
    return false;
  }
  switch (a.sample_type()) {
    case SampleType::u8: {
      auto x = a.samples<std::uint8_t>(), y = b.samples<std::uint8_t>();
      return std::equal(x.begin(), x.end(), y.begin());
    }
    case SampleType::u16: {
      auto x = a.samples<std::uint16_t>(), y = b.samples<std::uint16_t>();
      return std::equal(x.begin(), x.end(), y.begin());
    }
    case SampleType::f32: {
      auto x = a.samples<float>(), y = b.samples<float>();
      // Floats are compared byte for byte rather than by value, so 0.0 and -0.0 count as different
      // and a NaN matches only the same bit pattern.
      return std::memcmp(x.data(), y.data(), x.size_bytes()) == 0;
    }
  }
  // Reached only for a sample type outside the three handled above.
  return false;
}

std::string layout_name(ChannelLayout layout, SampleType type) {
  std::string name;
  switch (layout) {
    case ChannelLayout::grey:
      name = "grey";
      break;
    case ChannelLayout::grey_alpha:
      name = "grey_alpha";
      break;
    case ChannelLayout::rgb:
      name = "rgb";
      break;
    case ChannelLayout::rgba:
      name = "rgba";
      break;
  }
  switch (type) {
    case SampleType::u8:
      return name + "_u8";
    case SampleType::u16:
      return name + "_u16";
    case SampleType::f32:
      return name + "_f32";
  }
  return name;
}

// Returns an empty vector if encoding fails, so a caller checking the bytes sees the failure as an
// empty file.
std::vector<std::uint8_t> png_bytes(const Image& image, PngSpeed speed) {
  MemorySink sink;
  if (!encode_png(image, sink, speed)) return {};
  return std::move(sink.data);
}

}  // namespace pictaro::imaging::testing

namespace pictaro::imaging::testing {

namespace {
// Appends the four bytes most significant first, as PNG requires; 0x01020304 becomes 01 02 03 04.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}
}  // namespace

// The 13-byte IHDR body: width, height, bit depth and colour type, followed by compression, filter
// and interlace methods, all 0.
PngChunk png_ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, int color_type) {
  PngChunk chunk{"IHDR", {}};
  put_be32(chunk.data, width);
  put_be32(chunk.data, height);
  chunk.data.insert(chunk.data.end(), {std::uint8_t(bit_depth), std::uint8_t(color_type), 0, 0, 0});
  return chunk;
}

// Each row is prefixed by filter type 0 (None), and the whole stream is deflated in zlib format.
// `compressBound` sizes the buffer for the worst case, and `compress` then updates `size` to the
// length it actually wrote.
PngChunk png_idat(const std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> raw;
  for (const auto& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uLongf size = compressBound(raw.size());
  PngChunk chunk{"IDAT", std::vector<std::uint8_t>(size)};
  compress(chunk.data.data(), &size, raw.data(), raw.size());
  chunk.data.resize(size);
  return chunk;
}

// Starts with the 8-byte PNG signature. Each chunk is written as a big-endian length, the type,
// the data and a CRC-32. `type_at` marks where the CRC's range starts, because the CRC covers the
// type and data but not the length.
std::vector<std::uint8_t> png_file(const std::vector<PngChunk>& chunks) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const auto& chunk : chunks) {
    put_be32(out, std::uint32_t(chunk.data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    put_be32(out, std::uint32_t(crc32(0, out.data() + type_at, uInt(out.size() - type_at))));
  }
  return out;
}

}  // namespace pictaro::imaging::testing

namespace pictaro::imaging::testing {

// Lays out a TIFF header: the byte order mark ("MM" or "II"), the number 42, and offset 8 of the
// first directory. Then comes a directory holding one 12-byte entry (tag, type, count 1, value
// field) and a zero next-directory offset. That makes 8 + 2 + 12 + 4 = 26 bytes in all.
std::vector<std::uint8_t> exif_block(std::uint32_t orientation, bool big_endian,
                                     std::uint16_t type) {
  std::vector<std::uint8_t> out;
  // Writes the low `bytes` bytes of `value` in the block's byte order, for example 274 as 01 12
  // big-endian or 12 01 little-endian.
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (big_endian ? bytes - 1 - i : i);
      out.push_back(std::uint8_t(value >> shift));
    }
  };
  out.push_back(big_endian ? 'M' : 'I');
  out.push_back(big_endian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);  // the first directory follows the header
  put(1, 2);  // one entry
  put(274, 2);
  put(type, 2);
  put(1, 4);
  // A SHORT value fills the first two bytes of the four-byte value field, with padding after it in
  // either byte order. Any other type gets the whole field.
  if (type == 3) {
    put(orientation, 2);
    put(0, 2);
  } else {
    put(orientation, 4);
  }
  put(0, 4);  // no further directory
  return out;
}

namespace {

// The three parts one after the other, copied into a buffer of the final size.
std::vector<std::uint8_t> joined(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                 std::span<const std::uint8_t> c) {
  std::vector<std::uint8_t> out(a.size() + b.size() + c.size());
  std::memcpy(out.data(), a.data(), a.size());
  if (!b.empty()) std::memcpy(out.data() + a.size(), b.data(), b.size());
  if (!c.empty()) std::memcpy(out.data() + a.size() + b.size(), c.data(), c.size());
  return out;
}

}  // namespace

// `AFTER_IHDR` is the 8-byte signature plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4
// CRC), so `png` must begin with IHDR. The new chunk is encoded with `png_file`, and `subspan(8)`
// drops that file's own signature before it is spliced in.
std::vector<std::uint8_t> with_png_chunk(const std::vector<std::uint8_t>& png,
                                         const PngChunk& chunk) {
  constexpr std::size_t AFTER_IHDR = 8 + 25;
  const std::vector<std::uint8_t> encoded = png_file({chunk});
  const std::span<const std::uint8_t> file(png);
  return joined(file.first(AFTER_IHDR), std::span(encoded).subspan(8), file.subspan(AFTER_IHDR));
}

// The big-endian length counts its own two bytes plus the payload but not the marker. A 30-byte
// payload gives a length of 32, written 00 20. The segment goes straight after the 2-byte SOI
// marker.
std::vector<std::uint8_t> with_jpeg_segment(const std::vector<std::uint8_t>& jpeg,
                                            std::uint8_t marker,
                                            const std::vector<std::uint8_t>& payload) {
  const std::size_t length = payload.size() + 2;
  std::vector<std::uint8_t> segment(4 + payload.size());
  segment[0] = 0xff;
  segment[1] = marker;
  segment[2] = std::uint8_t(length >> 8);
  segment[3] = std::uint8_t(length);
  if (!payload.empty()) std::memcpy(segment.data() + 4, payload.data(), payload.size());
  const std::span<const std::uint8_t> file(jpeg);
  return joined(file.first(2), segment, file.subspan(2));
}

std::vector<std::uint8_t> with_webp_chunk(const std::vector<std::uint8_t>& webp, const char* fourcc,
                                          const std::vector<std::uint8_t>& payload) {
  // With `copy_data` 0 the muxer refers to `webp` and `payload` rather than copying them, and both
  // stay alive until `WebPMuxDelete`. The assembled output belongs to the caller, so it is copied
  // out and released with `WebPDataClear`.
  const WebPData image{webp.data(), webp.size()};
  WebPMux* mux = WebPMuxCreate(&image, 0);
  const WebPData chunk{payload.data(), payload.size()};
  WebPMuxSetChunk(mux, fourcc, &chunk, 0);
  WebPData assembled;
  WebPDataInit(&assembled);
  WebPMuxAssemble(mux, &assembled);
  std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

// Orientations 5 to 8 swap width and height. `pixel` is bytes per pixel, taken from the buffer
// size, so the copy works for every layout and sample type. Values outside 2 to 8 leave pixels in
// place. For example, with orientation 6 and a 3 x 2 stored picture, stored (0, 0) goes to x = 2 -
// 1 - 0 = 1, y = 0, the top-right of the 2-wide upright picture.
Image upright_reference(const Image& stored, int orientation) {
  const std::uint32_t w = stored.width(), h = stored.height();
  const bool turned = orientation >= 5;
  Image upright(turned ? h : w, turned ? w : h, stored.layout(), stored.sample_type());
  upright.set_icc_profile(stored.icc_profile());
  const std::size_t pixel = stored.bytes().size() / (std::size_t{w} * h);
  for (std::uint32_t sy = 0; sy < h; ++sy) {
    for (std::uint32_t sx = 0; sx < w; ++sx) {
      // Stored row 0 is the upright top (1-4), left (5, 8) or right side (6, 7); stored column 0
      // is the upright left (1, 4) or right (2, 3), and for the turned ones the top (5, 6) or
      // bottom (7, 8).
      std::uint32_t x = sx, y = sy;
      switch (orientation) {
        case 2:
          x = w - 1 - sx;
          break;
        case 3:
          x = w - 1 - sx;
          y = h - 1 - sy;
          break;
        case 4:
          y = h - 1 - sy;
          break;
        case 5:
          x = sy;
          y = sx;
          break;
        case 6:
          x = h - 1 - sy;
          y = sx;
          break;
        case 7:
          x = h - 1 - sy;
          y = w - 1 - sx;
          break;
        case 8:
          x = sy;
          y = w - 1 - sx;
          break;
        default:
          break;
      }
      // The destination row stride is `upright.width()`, which is the stored height when the
      // picture is turned.
      std::memcpy(upright.bytes().data() + (std::size_t{y} * upright.width() + x) * pixel,
                  stored.bytes().data() + (std::size_t{sy} * w + sx) * pixel, pixel);
    }
  }
  return upright;
}

}  // namespace pictaro::imaging::testing
