/*
 * Builds picture files byte by byte for the hardening tests: PNG, a bare JPEG frame header, a WebP
 * VP8X header, BMP, GIF and TIFF, with any dimensions, including out-of-range ones, and with pixel
 * data of any length. Small big- and little-endian writers append to a Bytes buffer. PNG chunks
 * take their CRC from zlib, GIF pixel codes go through GifCodeWriter, and TIFF is written by
 * libtiff to a temporary file and read back. No size is checked, so a header and its data can
 * disagree on purpose. zlib_zeros, cut, noise and checkerboard supply the data and images the
 * tests feed in.
 */
#include "hostile_pictures.h"

#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pictaro::hardening {
namespace {

// Most significant byte first: 0x01020304 becomes 01 02 03 04.
void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}
void put_be16(Bytes& out, std::uint16_t value) {
  out.push_back(std::uint8_t(value >> 8));
  out.push_back(std::uint8_t(value));
}
// Least significant byte first: 0x1234 becomes 34 12.
void put_le16(Bytes& out, std::uint16_t value) {
  out.push_back(std::uint8_t(value));
  out.push_back(std::uint8_t(value >> 8));
}
void put_le32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}
// No terminating NUL is written.
void put_text(Bytes& out, const char* text) {
  for (; *text; ++text) out.push_back(std::uint8_t(*text));
}

// The length field counts only the data. The CRC covers the type and the data but not the length,
// which is why start is taken after the length.
void png_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_be32(out, std::uint32_t(data.size()));
  const std::size_t start = out.size();
  put_text(out, type);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Writes GIF codes of a fixed width, least significant bit first, in sub-blocks of 255.
class GifCodeWriter {
 public:
  // New bits go above the pending ones, and whole bytes leave from the bottom. code is not masked,
  // so it must fit in bits. For example, codes 4, 0 and 4 of three bits each make 0x104; byte 0x04
  // is emitted and one bit stays pending.
  void put(unsigned code, unsigned bits) {
    accumulator_ |= std::uint64_t{code} << used_;
    used_ += bits;
    while (used_ >= 8) {
      bytes_.push_back(std::uint8_t(accumulator_));
      accumulator_ >>= 8;
      used_ -= 8;
    }
  }
  // A partial last byte keeps zero high bits. Each sub-block is preceded by its length, and a
  // zero-length block ends the data: 600 bytes become blocks of 255, 255 and 90, then 0.
  void finish_into(Bytes& out) {
    if (used_ > 0) bytes_.push_back(std::uint8_t(accumulator_));
    for (std::size_t at = 0; at < bytes_.size(); at += 255) {
      const std::size_t length = std::min<std::size_t>(255, bytes_.size() - at);
      out.push_back(std::uint8_t(length));
      out.insert(out.end(), bytes_.begin() + std::ptrdiff_t(at),
                 bytes_.begin() + std::ptrdiff_t(at + length));
    }
    out.push_back(0);
  }

 private:
  Bytes bytes_;
  std::uint64_t accumulator_ = 0;
  // The number of pending bits in accumulator_. It is below 8 after every put.
  unsigned used_ = 0;
};

}  // namespace

// The same 1 MiB of zeros is fed in again and again, so memory does not grow with count: 256 MiB
// takes 256 passes. Only the compressed output is kept.
Bytes zlib_zeros(std::uint64_t count) {
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  std::uint8_t buffer[1 << 16];
  std::uint64_t left = count;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t take = std::min<std::uint64_t>(left, zeros.size());
    left -= take;
    // With count 0 the first pass already finishes, which gives a complete stream that holds no
    // data.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = uInt(take);
    // A completely filled output buffer may mean more output is waiting, so draining goes on until
    // deflate leaves room.
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

// The last three header bytes set compression, filter and interlace to 0. The bit depth and colour
// type are written unchecked, so invalid ones such as 9 go through. All the data goes into one
// IDAT chunk.
Bytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
               std::uint8_t colour_type, const Bytes& idat) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {bit_depth, colour_type, 0, 0, 0});
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", idat);
  png_chunk(out, "IEND", {});
  return out;
}

// Start of image, then a baseline frame header with 8-bit precision and three components, each
// sampled 1x1 with quantization table 0. End of image follows directly, with no tables or scan, so
// only the size can be read. The length 17 is 2 + 1 + 2 + 2 + 1 + 3 × 3.
Bytes jpeg_frame_header(std::uint16_t width, std::uint16_t height) {
  Bytes out = {0xff, 0xd8, 0xff, 0xc0};
  put_be16(out, 17);  // length: precision, size, three components
  out.push_back(8);
  put_be16(out, height);
  put_be16(out, width);
  out.push_back(3);
  for (std::uint8_t component = 1; component <= 3; ++component)
    out.insert(out.end(), {component, 0x11, 0});
  out.insert(out.end(), {0xff, 0xd9});
  return out;
}

// The RIFF size counts "WEBP", the chunk header and the 10-byte payload. VP8X holds width − 1 and
// height − 1 in 24 bits each: 100000 becomes 99999 = 0x01869F, written as 9F 86 01.
Bytes webp_canvas_header(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  put_text(out, "RIFF");
  put_le32(out, 4 + 8 + 10);
  put_text(out, "WEBPVP8X");
  put_le32(out, 10);
  out.insert(out.end(), {0, 0, 0, 0});
  for (std::uint32_t value : {width - 1, height - 1}) {
    out.insert(out.end(),
               {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16)});
  }
  return out;
}

// A 14-byte file header, then a 40-byte info header, so the pixels start at 54. Negative sizes are
// stored in two's complement, so INT32_MIN becomes 00 00 00 80. The caller supplies the pixel
// bytes, row padding included.
Bytes bmp_file(std::int32_t width, std::int32_t height, const Bytes& pixels) {
  Bytes out;
  put_text(out, "BM");
  put_le32(out, std::uint32_t(14 + 40 + pixels.size()));
  put_le32(out, 0);
  put_le32(out, 14 + 40);
  put_le32(out, 40);
  put_le32(out, std::uint32_t(width));
  put_le32(out, std::uint32_t(height));
  put_le16(out, 1);                              // planes
  put_le16(out, 24);                             // bits per pixel
  for (int i = 0; i < 6; ++i) put_le32(out, 0);  // no compression, sizes, resolution, palette
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes gif_file(std::uint16_t screen_width, std::uint16_t screen_height, std::uint16_t left,
               std::uint16_t top, std::uint16_t frame_width, std::uint16_t frame_height,
               std::uint64_t coded_pixels) {
  Bytes out;
  put_text(out, "GIF89a");
  put_le16(out, screen_width);
  put_le16(out, screen_height);
  // The colour-table flag is set with a size field of 0, which means a table of two entries.
  out.insert(out.end(), {0x80, 0, 0});              // a global table of two colours
  out.insert(out.end(), {0, 0, 0, 255, 255, 255});  // black, white
  out.push_back(0x2c);
  put_le16(out, left);
  put_le16(out, top);
  put_le16(out, frame_width);
  put_le16(out, frame_height);
  out.push_back(0);  // no local table, not interlaced
  // Minimum code size 2: clear is 4, end is 5. A clear before every pixel keeps every code
  // three bits wide, since the dictionary never grows.
  out.push_back(2);
  GifCodeWriter codes;
  const std::uint64_t total = std::uint64_t{frame_width} * frame_height;
  // Each pixel is coded as a clear followed by index 0 or 1 in turn, six bits per pixel. Coding
  // stops at the frame's pixel count even when coded_pixels asks for more.
  for (std::uint64_t i = 0; i < std::min(coded_pixels, total); ++i) {
    codes.put(4, 3);
    codes.put(unsigned(i % 2), 3);
  }
  // The end code is written only when every pixel is coded. For example, 16 × 16 with 240 coded
  // pixels ends with no end code, and its data stops short.
  if (coded_pixels >= total) codes.put(5, 3);
  codes.finish_into(out);
  // 0x3b is the GIF trailer byte.
  out.push_back(0x3b);
  return out;
}

Bytes tiff_file(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                const Bytes& strip) {
  // The file name includes the process id, so test processes running at the same time do not share
  // a file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("pictaro-tiff-" + std::to_string(::getpid()) + ".tif"))
                               .string();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) throw std::runtime_error("TIFFOpen");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  // The strip is written raw, exactly as given, in one strip that covers every row. The
  // compression tag only tells a reader how to read it.
  TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(strip.data()), tmsize_t(strip.size()));
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// A count beyond the size keeps every byte.
Bytes cut(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(count, bytes.size())));
}

// A linear congruential generator with a fixed seed, keeping the top byte of each state, so every
// run gives the same picture.
imaging::Image noise(std::uint32_t side) {
  imaging::Image image(side, side, imaging::ChannelLayout::rgb, imaging::SampleType::u8);
  std::uint32_t state = 12345;
  for (auto& sample : image.samples<std::uint8_t>()) {
    state = state * 1664525u + 1013904223u;
    sample = std::uint8_t(state >> 24);
  }
  return image;
}

// Each square's colour comes from the parity of its column and row index. square must be non-zero.
imaging::Image checkerboard(std::uint32_t side, std::uint32_t square) {
  imaging::Image image(side, side, imaging::ChannelLayout::rgb, imaging::SampleType::u8);
  for (std::uint32_t y = 0; y < side; ++y) {
    auto row = image.row<std::uint8_t>(y);
    for (std::uint32_t x = 0; x < side; ++x) {
      const std::uint8_t value = ((x / square + y / square) % 2) ? 255 : 0;
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
    }
  }
  return image;
}

}  // namespace pictaro::hardening
