// The libdeflate path for PNG must give exactly libpng's pixels for every file it takes, and must
// leave every file it cannot decode exactly as libpng does (damaged ones included) to libpng.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "imaging/formats.h"
#include "test_images.h"

namespace pictaro::imaging {
namespace {

using testing::png_file;
using testing::png_ihdr;
using testing::PngChunk;

// Rows filtered with the given filter type (cycled over the rows), compressed into one stream.
std::vector<std::uint8_t> filtered_stream(const std::vector<std::vector<std::uint8_t>>& rows,
                                          unsigned bpp, const std::vector<int>& filters,
                                          int level = 6) {
  // The filtered data: each row is one filter-type byte followed by the row's filtered bytes.
  std::vector<std::uint8_t> raw;
  // The row above the first row is all zeros, as PNG defines, so the up-based predictors see b = c
  // = 0 there.
  std::vector<std::uint8_t> above(rows.empty() ? 0 : rows[0].size(), 0);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const auto& row = rows[y];
    // Filters are used in turn, one per row; with EVERY_FILTER, row 7 gets 7 % 5 = 2, which is Up.
    const int filter = filters[y % filters.size()];
    raw.push_back(std::uint8_t(filter));
    for (std::size_t i = 0; i < row.size(); ++i) {
      // `a` is the byte one whole pixel (`bpp` bytes) to the left, and is 0 for the first pixel of
      // the row.
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = above[i];
      const int c = i >= bpp ? above[i - bpp] : 0;
      int predicted = 0;
      if (filter == 1) predicted = a;
      if (filter == 2) predicted = b;
      // Integer division floors the average, as PNG's Average filter does.
      if (filter == 3) predicted = (a + b) / 2;
      if (filter == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Paeth breaks ties in the order a, then b, then c; few_value_rows makes such ties
        // frequent.
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      // The uint8_t cast wraps the difference modulo 256, as PNG filtering does.
      raw.push_back(std::uint8_t(row[i] - predicted));
    }
    // Prediction uses the unfiltered row above, not its filtered bytes.
    above = row;
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> stream(size);
  // compress2 rewrites `size` to the compressed length; the resize below trims the buffer to it.
  compress2(stream.data(), &size, raw.data(), uLong(raw.size()), level);
  stream.resize(size);
  return stream;
}

// Packed rows of a picture with every sample different from its neighbours.
std::vector<std::vector<std::uint8_t>> pattern_rows(std::uint32_t width, std::uint32_t height,
                                                    unsigned bits_per_pixel) {
  std::vector<std::vector<std::uint8_t>> rows(height);
  // Rows are rounded up to whole bytes: 77 pixels at 1 bit need 10 bytes, which leaves 3 spare
  // bits.
  const std::size_t row_bytes = (std::size_t{width} * bits_per_pixel + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row_bytes; ++i)
      rows[y].push_back(std::uint8_t(i * 37 + y * 101 + (i * y) % 13));
    // Bits past the last pixel of a low-depth row are padding.
    if (const unsigned spare = unsigned(row_bytes * 8 - std::size_t{width} * bits_per_pixel);
        spare != 0) {
      // Pixels are packed from the most significant bit, so the low `spare` bits are padding and
      // are cleared. With 3 spare bits the mask is 0xf8.
      rows[y].back() = std::uint8_t(rows[y].back() & (0xff << spare));
    }
  }
  return rows;
}

struct Kind {
  // `depth` is bits per sample, `colour` is the PNG colour type (0 grey, 2 RGB, 4 grey with alpha,
  // 6 RGBA), and `channels` must agree with the colour type.
  std::uint32_t width, height;
  int depth, colour;
  unsigned channels;
};

// Rows of a few distinct values in a scrambled order: the predictors' ties (equal distances
// to two neighbours) are frequent, where a wrong tie rule shows.
std::vector<std::vector<std::uint8_t>> few_value_rows(std::uint32_t width, std::uint32_t height,
                                                      unsigned bytes_per_pixel) {
  std::vector<std::vector<std::uint8_t>> rows(
      height, std::vector<std::uint8_t>(std::size_t{width} * bytes_per_pixel));
  // A fixed-seed linear congruential generator, so every run builds the same file; each byte is
  // one of 0 to 3.
  std::uint32_t state = 12345;
  for (auto& row : rows) {
    for (auto& value : row) {
      state = state * 1103515245u + 12345u;
      value = std::uint8_t((state >> 16) % 4);
    }
  }
  return rows;
}

std::vector<PngChunk> picture_chunks(const Kind& k, const std::vector<int>& filters) {
  // Filters step by whole bytes per pixel, and at least 1 for depths below 8: RGB at 16 bits is 48
  // bits, a step of 6.
  const unsigned bits = unsigned(k.depth) * k.channels;
  const auto stream =
      filtered_stream(pattern_rows(k.width, k.height, bits), std::max(1u, bits / 8), filters);
  // IHDR sits at index 1-less-than IDAT (index 0), which with_chunk_before_idat and the index [1]
  // used further down rely on.
  return {png_ihdr(k.width, k.height, k.depth, k.colour), {"IDAT", stream}, {"IEND", {}}};
}

// The same stream cut into image data chunks of at most `piece` bytes.
std::vector<PngChunk> split_idat(std::vector<PngChunk> chunks, std::size_t piece) {
  std::vector<PngChunk> out;
  for (auto& chunk : chunks) {
    if (chunk.type != "IDAT") {
      out.push_back(std::move(chunk));
      continue;
    }
    // A 7-byte piece size gives many IDAT chunks, so deflate's data runs across chunk borders.
    for (std::size_t at = 0; at < chunk.data.size(); at += piece) {
      const std::size_t end = std::min(chunk.data.size(), at + piece);
      out.push_back({"IDAT", std::vector<std::uint8_t>(chunk.data.begin() + long(at),
                                                       chunk.data.begin() + long(end))});
    }
  }
  return out;
}

std::vector<PngChunk> with_chunk_before_idat(std::vector<PngChunk> chunks, PngChunk extra) {
  // Inserting at index 1 puts the extra chunk straight after IHDR. A second call places its chunk
  // ahead of the first one's.
  chunks.insert(chunks.begin() + 1, std::move(extra));
  return chunks;
}

const Kind RGB8{37, 23, 8, 2, 3};
const std::vector<int> EVERY_FILTER = {0, 1, 2, 3, 4};

// A PNG file each suite below is given, made when its case runs.
struct FileCase {
  const char* name;
  // The file is built only when its case runs.
  std::function<std::vector<std::uint8_t>()> file;
};

class PngFastTaken : public ::testing::TestWithParam<FileCase> {};

TEST_P(PngFastTaken, GivesLibpngsPixels) {
  const auto bytes = GetParam().file();
  // The fast path answers with an empty optional where it declines a file, and libpng's result is
  // the reference.
  const std::optional<Image> fast = detail::decode_png_fast(bytes);
  const ImageResult<Image> reference = detail::decode_png_with_libpng(bytes);
  ASSERT_TRUE(reference) << reference.error();
  ASSERT_TRUE(fast.has_value()) << "the fast path should take this file";
  EXPECT_TRUE(testing::same_pixels(*fast, *reference));
}

std::function<std::vector<std::uint8_t>()> kind(Kind k, std::vector<int> filters = EVERY_FILTER) {
  return [k, filters] { return png_file(picture_chunks(k, filters)); };
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngFastTaken,
    ::testing::Values(
        FileCase{"grey8_every_filter", kind({29, 17, 8, 0, 1})},
        FileCase{"grey16_every_filter", kind({29, 17, 16, 0, 1})},
        FileCase{"grey_alpha8", kind({31, 9, 8, 4, 2})},
        FileCase{"grey_alpha16", kind({31, 9, 16, 4, 2})},
        FileCase{"rgb8_every_filter", kind(RGB8)},
        FileCase{"rgb16_every_filter", kind({13, 11, 16, 2, 3})},
        FileCase{"rgba8_paeth_only", kind({41, 19, 8, 6, 4}, {4})},
        FileCase{"rgba16_sub_and_average", kind({41, 19, 16, 6, 4}, {1, 3})},
        FileCase{"one_bit_grey_every_filter", kind({77, 13, 1, 0, 1})},
        FileCase{"two_bit_grey", kind({19, 7, 2, 0, 1})},
        FileCase{"four_bit_grey", kind({21, 7, 4, 0, 1})},
        FileCase{"one_pixel", kind({1, 1, 8, 2, 3})},
        FileCase{"predictor_ties",
                  [] {
                    // 45 x 30 RGB made mostly of Average and Paeth rows, which are the filters
                    // where ties matter.
                    const auto stream = filtered_stream(few_value_rows(45, 30, 3), 3, {3, 4, 4, 1, 4});
                    return png_file({png_ihdr(45, 30, 8, 2), {"IDAT", stream}, {"IEND", {}}});
                  }},
        FileCase{"one_column_every_filter", kind({1, 40, 8, 6, 4})},
        FileCase{"data_in_many_chunks", [] { return png_file(split_idat(picture_chunks(RGB8, EVERY_FILTER), 7)); }},
        FileCase{"text_and_resolution_chunks",
                  [] {
                    auto chunks = with_chunk_before_idat(picture_chunks(RGB8, EVERY_FILTER), {"tEXt", {'a', 0, 'b'}});
                    // The pHYs data is 2835 pixels per metre on each axis (0x0b13) with the unit
                    // byte 1, which means metres. It ends up before the tEXt chunk.
                    return png_file(with_chunk_before_idat(std::move(chunks), {"pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1}}));
                  }},
        FileCase{"bytes_after_the_end",
                  [] {
                    auto bytes = png_file(picture_chunks(RGB8, EVERY_FILTER));
                    // Bytes after IEND must be ignored and must not make the fast path decline the
                    // file.
                    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
                    return bytes;
                  }},
        // Large enough that libpng keeps zlib's full window (it narrows it for small pictures,
        // which the fast path leaves to libpng).
        FileCase{"written_by_our_fast_encoder",
                  [] { return testing::png_bytes(testing::pattern_image(150, 90, ChannelLayout::rgba, SampleType::u16), PngSpeed::fast); }},
        FileCase{"written_by_our_default_encoder",
                  [] { return testing::png_bytes(testing::pattern_image(170, 130, ChannelLayout::rgb, SampleType::u8)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Files the fast path leaves to libpng: kinds it does not decode, and every damage.
class PngFastLeaves : public ::testing::TestWithParam<FileCase> {};

TEST_P(PngFastLeaves, ToLibpngWhoseAnswerStands) {
  const auto bytes = GetParam().file();
  // The fast path must decline the file, and decode_png's answer must match libpng's, down to the
  // error kind and message.
  EXPECT_FALSE(detail::decode_png_fast(bytes).has_value());
  const ImageResult<Image> decoded = detail::decode_png(bytes);
  const ImageResult<Image> reference = detail::decode_png_with_libpng(bytes);
  ASSERT_EQ(decoded.has_value(), reference.has_value());
  if (decoded) {
    EXPECT_TRUE(testing::same_pixels(*decoded, *reference));
  } else {
    EXPECT_EQ(decoded.error().kind, reference.error().kind);
    EXPECT_EQ(decoded.error().message, reference.error().message);
  }
}

// `damaged(1)` hits the last byte of IEND's checksum. `damaged(30)` lands 14 bytes before the IDAT
// checksum, inside the compressed data, past the 12-byte IEND chunk and the 4-byte IDAT CRC.
std::vector<std::uint8_t> damaged(std::size_t offset_from_end) {
  auto bytes = png_file(picture_chunks(RGB8, EVERY_FILTER));
  bytes[bytes.size() - offset_from_end] ^= 0x10;
  return bytes;
}

std::vector<std::uint8_t> interlaced() {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* sink = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        sink->insert(sink->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, 9, 9, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // For Adam7, libpng asks for all nine rows in each of its seven passes and takes each pass's
  // pixels from them.
  const int passes = png_set_interlace_handling(png);
  std::vector<std::uint8_t> row(9);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 9; ++x) row[x] = std::uint8_t(x * 20 + y);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> small_window() {
  // The same pixels with a zlib header that claims a 256-byte window.
  auto chunks = picture_chunks(RGB8, EVERY_FILTER);
  auto& stream = chunks[1].data;
  // Keeps FLEVEL, the top two bits of the FLG byte. CMF 0x08 means deflate with CINFO 0, a window
  // of 2^8 = 256 bytes.
  const int level = stream[1] & 0xc0;
  stream[0] = 0x08;
  // FCHECK makes CMF x 256 + FLG a multiple of 31. With FLEVEL 0x80: 0x0880 = 2176, 2176 % 31 = 6,
  // so the check is 25 and FLG is 0x99.
  stream[1] = std::uint8_t(level + (31 - (0x08 * 256 + level) % 31) % 31);
  return png_file(chunks);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngFastLeaves,
    ::testing::Values(
        FileCase{"palette",
                 [] {
                   // Colour type 3 uses a palette, here with two RGB entries; the fast path does
                   // not decode it.
                   return png_file({png_ihdr(2, 1, 8, 3),
                                    {"PLTE", {1, 2, 3, 4, 5, 6}},
                                    testing::png_idat({{0, 1}}),
                                    {"IEND", {}}});
                 }},
        FileCase{"transparency_chunk",
                 [] {
                   // For RGB, tRNS is three 16-bit samples, a colour key that would make matching
                   // pixels transparent.
                   return png_file(with_chunk_before_idat(picture_chunks(RGB8, {0}),
                                                          {"tRNS", {0, 1, 0, 2, 0, 3}}));
                 }},
        FileCase{"gamma_chunk",
                 [] {
                   // 0xb18f is 45455, a gamma of 0.45455; libpng applies such chunks, so the fast
                   // path leaves the file to it.
                   return png_file(with_chunk_before_idat(picture_chunks(RGB8, {0}),
                                                          {"gAMA", {0, 0, 0xb1, 0x8f}}));
                 }},
        FileCase{"interlaced", interlaced}, FileCase{"small_zlib_window", small_window},
        FileCase{"damaged_ancillary_checksum",
                 [] {
                   auto bytes = png_file(
                       with_chunk_before_idat(picture_chunks(RGB8, {0}), {"tEXt", {'a', 0, 'b'}}));
                   bytes[33 + 8 + 3 + 3] ^= 1;  // the last byte of the tEXt checksum
                   return bytes;
                 }},
        FileCase{"damaged_image_data", [] { return damaged(30); }},
        FileCase{"damaged_end_checksum", [] { return damaged(1); }},
        FileCase{"missing_end",
                 [] {
                   auto b = png_file(picture_chunks(RGB8, {0}));
                   // The last 12 bytes are the whole IEND chunk: a 4-byte length, a 4-byte type,
                   // no data and a 4-byte CRC.
                   b.resize(b.size() - 12);
                   return b;
                 }},
        FileCase{
            "too_little_data",
            [] {
              // The header claims 24 rows, but the stream holds RGB8's 23.
              return png_file({png_ihdr(37, 24, 8, 2), picture_chunks(RGB8, {0})[1], {"IEND", {}}});
            }},
        FileCase{
            "too_much_data",
            [] {
              // Here the header claims 22 rows, and the stream holds one row more than that.
              return png_file({png_ihdr(37, 22, 8, 2), picture_chunks(RGB8, {0})[1], {"IEND", {}}});
            }},
        FileCase{"unknown_filter_type", [] { return png_file(picture_chunks(RGB8, {5})); }},
        FileCase{"data_interrupted_by_a_chunk",
                 [] {
                   auto chunks = split_idat(picture_chunks(RGB8, EVERY_FILTER), 50);
                   // Index 2 falls after IHDR and the first IDAT piece, so the tEXt chunk splits
                   // the image data.
                   chunks.insert(chunks.begin() + 2, {"tEXt", {'a', 0, 'b'}});
                   return png_file(chunks);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pictaro::imaging
