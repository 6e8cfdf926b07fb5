// The PNG writer behind exports and previews. Each row gets the filter whose output has the
// smallest sum of magnitudes (the usual rule, which libpng applies too), and the rows are deflated
// by zlib at level 1 with run-length matching, as libpng was asked to do before. The difference
// is in the filtering: libpng filters byte by byte with a branch per byte, which took a fifth of a
// 16-megapixel WebP to PNG conversion. Applying a filter, unlike undoing one, needs nothing
// computed in the same row, so the loops below are plain ones the compiler vectorises.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/formats.h"
#include "imaging/png_paeth.h"

namespace pictaro::imaging::detail {
namespace {

constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Compressed data goes out in image-data chunks of at most this many bytes.
constexpr std::size_t CHUNK_BYTES = std::size_t{256} * 1024;

void put_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

bool write_chunk(ByteSink& sink, const char (&type)[5], std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 8> head{};
  put_be32(head.data(), static_cast<std::uint32_t>(data.size()));
  std::memcpy(head.data() + 4, type, 4);
  uLong crc = crc32(0L, head.data() + 4, 4);
  if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());
  std::array<std::uint8_t, 4> tail{};
  put_be32(tail.data(), static_cast<std::uint32_t>(crc));
  return sink.write(head) && (data.empty() || sink.write(data)) && sink.write(tail);
}

// The filter types, numbered as in the file.
enum class Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

constexpr std::size_t slot(Filter filter) { return static_cast<std::size_t>(filter); }

// out[i] = raw[i] minus the filter's prediction; nothing is left of the first pixel.
template <Filter FILTER>
void apply_filter(const std::uint8_t* __restrict raw, const std::uint8_t* __restrict above,
                  std::uint8_t* __restrict out, std::size_t count, std::size_t pixel_bytes) {
  const std::size_t first = std::min(pixel_bytes, count);
  for (std::size_t i = 0; i < first; ++i) {
    int prediction = 0;
    if constexpr (FILTER == Filter::up || FILTER == Filter::paeth) prediction = above[i];
    if constexpr (FILTER == Filter::average) prediction = above[i] >> 1;
    out[i] = static_cast<std::uint8_t>(raw[i] - prediction);
  }
  for (std::size_t i = first; i < count; ++i) {
    int prediction = 0;
    if constexpr (FILTER == Filter::sub) prediction = raw[i - pixel_bytes];
    if constexpr (FILTER == Filter::up) prediction = above[i];
    if constexpr (FILTER == Filter::average) prediction = (raw[i - pixel_bytes] + above[i]) >> 1;
    if constexpr (FILTER == Filter::paeth)
      prediction = paeth(raw[i - pixel_bytes], above[i], above[i - pixel_bytes]);
    out[i] = static_cast<std::uint8_t>(raw[i] - prediction);
  }
}

// The bytes read as signed numbers, summed by magnitude: small sums deflate well.
std::uint64_t magnitude(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
  return sum;
}

// Filters one row into each candidate (filter byte first) and returns the best one.
class RowFilter {
 public:
  RowFilter(std::size_t row_bytes, std::size_t pixel_bytes)
      : row_bytes_(row_bytes), pixel_bytes_(pixel_bytes) {
    for (std::size_t f = 0; f < candidates_.size(); ++f) {
      candidates_[f].resize(row_bytes + 1);
      candidates_[f][0] = static_cast<std::uint8_t>(f);
    }
  }

  std::span<const std::uint8_t> filter(const std::uint8_t* raw, const std::uint8_t* above) {
    std::memcpy(candidates_[slot(Filter::none)].data() + 1, raw, row_bytes_);
    apply_filter<Filter::sub>(raw, above, candidates_[slot(Filter::sub)].data() + 1, row_bytes_,
                              pixel_bytes_);
    apply_filter<Filter::up>(raw, above, candidates_[slot(Filter::up)].data() + 1, row_bytes_,
                             pixel_bytes_);
    apply_filter<Filter::average>(raw, above, candidates_[slot(Filter::average)].data() + 1,
                                  row_bytes_, pixel_bytes_);
    apply_filter<Filter::paeth>(raw, above, candidates_[slot(Filter::paeth)].data() + 1, row_bytes_,
                                pixel_bytes_);
    std::size_t best = 0;
    std::uint64_t best_sum = magnitude(candidates_[0].data() + 1, row_bytes_);
    for (std::size_t f = 1; f < candidates_.size(); ++f) {
      const std::uint64_t sum = magnitude(candidates_[f].data() + 1, row_bytes_);
      if (sum < best_sum) {
        best = f;
        best_sum = sum;
      }
    }
    return candidates_[best];
  }

 private:
  std::size_t row_bytes_;
  std::size_t pixel_bytes_;
  std::array<std::vector<std::uint8_t>, 5> candidates_;
};

struct DeflateEnd {
  z_stream* stream;
  ~DeflateEnd() { deflateEnd(stream); }
};

}  // namespace

Status write_png(const Image& image, ByteSink& sink, const ExifXmp& metadata) {
  const bool wide = image.sample_type() == SampleType::u16;
  const std::size_t sample_bytes = wide ? 2 : 1;
  const std::size_t pixel_bytes = image.channels() * sample_bytes;
  const std::size_t row_bytes = image.row_samples() * sample_bytes;
  const auto write_failed = [] { return fail("PNG encoding failed: cannot write the PNG data"); };

  std::array<std::uint8_t, 13> header{};
  put_be32(header.data(), image.width());
  put_be32(header.data() + 4, image.height());
  header[8] = wide ? 16 : 8;
  header[9] = png_colour_type(image.layout());
  // Compression method, filter method and interlacing: deflate, adaptive, none.
  if (!sink.write(SIGNATURE) || !write_chunk(sink, "IHDR", header)) return write_failed();
  if (!metadata.exif.empty() && !write_chunk(sink, "eXIf", metadata.exif)) return write_failed();
  if (!metadata.xmp.empty()) {
    // Keyword, then no compression, no language and no translated keyword, then the text.
    std::vector<std::uint8_t> text(PNG_XMP_KEYWORD, PNG_XMP_KEYWORD + std::strlen(PNG_XMP_KEYWORD));
    text.insert(text.end(), {0, 0, 0, 0, 0});
    text.insert(text.end(), metadata.xmp.begin(), metadata.xmp.end());
    if (!write_chunk(sink, "iTXt", text)) return write_failed();
  }

  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
    return fail("PNG encoding failed: cannot start the compressor");
  const DeflateEnd end{&stream};

  // Sixteen-bit samples are stored most significant byte first; they are swapped into a row of
  // their own, the previous one kept for the filter. Eight-bit rows are filtered where they are.
  std::vector<std::uint8_t> swapped(wide ? 2 * row_bytes : 0);
  std::vector<std::uint8_t> zero_row(row_bytes, 0);
  RowFilter filters(row_bytes, pixel_bytes);
  std::vector<std::uint8_t> compressed(CHUNK_BYTES);
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(compressed.size());
  const std::uint8_t* above = zero_row.data();
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* raw = nullptr;
    if (wide) {
      std::uint8_t* row = swapped.data() + (y % 2) * row_bytes;
      const std::uint16_t* samples =
          image.samples<std::uint16_t>().data() + y * image.row_samples();
      for (std::size_t i = 0; i < image.row_samples(); ++i) {
        row[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
        row[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
      }
      raw = row;
    } else {
      raw = image.samples<std::uint8_t>().data() + y * row_bytes;
    }
    const std::span<const std::uint8_t> filtered = filters.filter(raw, above);
    above = raw;

    const bool last = y + 1 == image.height();
    // zlib takes its input as non-const but does not write to it.
    stream.next_in = const_cast<std::uint8_t*>(filtered.data());
    stream.avail_in = static_cast<uInt>(filtered.size());
    // A row longer than zlib's 32-bit counts would need splitting; no admitted picture has one.
    for (;;) {
      const int status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) return fail("PNG encoding failed: the compressor failed");
      const bool full = stream.avail_out == 0;
      const bool done = last && status == Z_STREAM_END;
      if (full || done) {
        const std::size_t produced = compressed.size() - stream.avail_out;
        if (produced > 0 && !write_chunk(sink, "IDAT", {compressed.data(), produced}))
          return write_failed();
        stream.next_out = compressed.data();
        stream.avail_out = static_cast<uInt>(compressed.size());
      }
      if (done || (!last && stream.avail_in == 0 && !full)) break;
    }
  }
  if (!write_chunk(sink, "IEND", {})) return write_failed();
  return {};
}

}  // namespace pictaro::imaging::detail
